// The end of a session is final: once door_exit has returned
// (`exit_returns`), no call starts the kit again. Each gives its failure
// value with DOOR_ERROR_SESSION_ENDED, the log takes a line only while it
// is still open, waits after the end still sleep, and door_new_session is
// the one call that starts a second session.
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/log/log.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_wait.h"
#include "tests/support/fakes.h"

namespace {

int starts = 0;  // door_init's runs, seen through the personality hook it calls first
void count_start() {
    ++starts;
}

class SessionEnd : public KitTest {
protected:
    fixture::TempDir cwd;
    char old_cwd[4096]{};

    void SetUp() override {
        KitTest::SetUp();
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(cwd.path.c_str()), 0);
        starts = 0;
        door_control.personality_hook = count_start;
        door_control.log_open_hook = tessaline::detail::log_open;
        door_control.exit_returns = true;
        door_control.force_local = true;
        door_control.disable_flags = DISABLE_LOCAL_LOGIN;
        str_copy(door_control.user_name, "Jane Caller");
    }
    void TearDown() override {
        if (chdir(old_cwd) != 0) ADD_FAILURE() << "chdir back failed";
    }
    // A session started and ended by the door.
    void run_one_session() {
        door_init();
        ASSERT_EQ(starts, 1);
        door_exit(0, false);
        ASSERT_FALSE(kit_state.kit_initialised);
    }
    int log_count(const std::string& text) {
        const std::string log = fixture::read_file(cwd / "DOOR.LOG");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
};

TEST_F(SessionEnd, EveryCallAfterTheEndIsRefusedAndStartsNothing) {
    run_one_session();
    char line[8] = "x";
    uint8_t pausing = 1;
    struct Case {
        const char* call;
        std::function<bool()> refused;  // true when the call gave its failure value
    };
    const std::vector<Case> cases = {
        {"door_init", [] { door_init(); return true; }},
        {"door_kernel", [] { door_kernel(); return true; }},
        {"door_disp_str", [] { door_disp_str("late"); return true; }},
        {"door_printf", [] { door_printf("late %d", 1); return true; }},
        {"door_putch", [] { door_putch('x'); return true; }},
        {"door_set_attrib", [] { door_set_attrib(0x1F); return true; }},
        {"door_clr_scr", [] { door_clr_scr(); return true; }},
        {"door_carrier", [] { return door_carrier() == 0; }},
        {"door_get_key", [] { return door_get_key(1) == 0; }},
        {"door_wait_key", [] { return door_wait_key(1000) == 0; }},
        {"door_get_answer", [] { return door_get_answer("yn") == 0; }},
        {"door_input_str", [&] { door_input_str(line, 5, ' ', '~'); return line[0] == '\0'; }},
        {"door_page_pause", [&] { return door_page_pause(&pausing) == 1; }},
        {"door_send_file", [] { return !door_send_file("MENU"); }},
        {"door_hotkey_menu", [] { return door_hotkey_menu("MENU", "AB", true) == 0; }},
        {"door_set_personality", [] { return !door_set_personality("WILDCAT"); }},
        {"door_set_status_line", [] { door_set_status_line(1); return true; }},
        {"door_chat", [] { door_chat(); return !door_control.chat_active; }},
        {"door_spawn", [] { return door_spawn("true") == 0; }},
        {"door_spawnvpe", [] { return door_spawnvpe(0, "true", nullptr, nullptr) == -1; }},
        {"door_log_write", [] { return !door_log_write("a destructor's line"); }},
        {"door_exit", [] { door_exit(3, false); return door_exit_errorlevel() == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        door_control.last_error = DOOR_ERROR_NONE;
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(door_control.last_error, DOOR_ERROR_SESSION_ENDED);
        EXPECT_EQ(door_last_error(), DOOR_ERROR_SESSION_ENDED);
        EXPECT_FALSE(kit_state.kit_initialised);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(log_count("entering door"), 1);
    EXPECT_EQ(log_count("a destructor's line"), 0);
    EXPECT_EQ(fake::link_sent(), "");
}

// A refused wait still gives up the processor, so a loop around it sleeps:
// door_sleep sleeps as asked, a key wait for a tick.
TEST_F(SessionEnd, WaitsAfterTheEndStillSleep) {
    run_one_session();
    uint64_t before = host.clock->millis();
    door_sleep(500);
    EXPECT_GE(host.clock->millis() - before, 500u);
    before = host.clock->millis();
    EXPECT_EQ(door_get_key(1), 0);
    EXPECT_GE(host.clock->millis() - before, uint64_t{TIMER_TICK_MS});
    EXPECT_EQ(starts, 1);
}

// The log is closed with the session: a line after the end is refused. A
// log that an exit left open (its closing taken away) still takes one.
TEST_F(SessionEnd, TheLogTakesALineAfterTheEndOnlyWhileItIsOpen) {
    run_one_session();
    EXPECT_FALSE(door_log_write("after the close"));
    EXPECT_EQ(log_count("after the close"), 0);

    door_new_session();
    ASSERT_TRUE(kit_state.kit_initialised);
    kit_state.log_close = nullptr;  // door_exit leaves the log open
    door_exit(0, false);
    door_control.last_error = DOOR_ERROR_NONE;
    EXPECT_TRUE(door_log_write("while still open"));
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_NONE);
    EXPECT_EQ(log_count("while still open"), 1);
    EXPECT_EQ(starts, 2);
    tessaline::detail::log_reset();
}

// door_new_session starts the kit again (the drop file or local mode read
// afresh); the calls of the new session work; while one runs it does nothing.
TEST_F(SessionEnd, ASecondSessionIsAskedForWithOneCall) {
    run_one_session();
    door_new_session();
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(kit_state.kit_initialised);
    door_new_session();
    EXPECT_EQ(starts, 2);
    door_control.last_error = DOOR_ERROR_NONE;
    door_disp_str("second");
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_NONE);
    EXPECT_NE(fake::screen_text(tessaline::detail::scr_image()).find("second"), std::string::npos);
    door_exit(0, false);
    EXPECT_EQ(log_count("entering door"), 2);
}

}  // namespace
