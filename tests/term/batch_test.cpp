// The caller's output collected between waits: a screen leaves in one write,
// in order with telnet answers and the console's copy, and what is
// collected goes out before every wait, a program run, a hang-up and the end.
#include <functional>
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "kit/line/connect.h"
#include "kit/platform/host.h"
#include "tests/support/fake_wait.h"

#include "tests/term/term_fixture.h"

namespace {

// What the caller had been sent when something happened.
struct Seen {
    std::vector<std::string> at_wait;    // at each wait of the kit
    std::vector<std::string> at_mirror;  // at each copy of the screen for the console
    std::string at_run;                  // when a program was started
    std::string at_lock_wait;            // when a held file was queued for
} seen;

// A wait that notes what the caller has, moves the clock and lets a key in.
int noting_wait(const int*, int, int, int timeout_ms) {
    seen.at_wait.push_back(fake::link_written());
    fake::clock_advance_ms(static_cast<uint64_t>(timeout_ms));
    if (seen.at_wait.size() == 1) fake::link_feed("x\r");
    return 0;
}
const WaitOps noting_wait_ops{noting_wait};

void noting_mirror(const uint8_t*, int, int, bool) { seen.at_mirror.push_back(fake::link_written()); }

long noting_run(const char*, char* const*, char* const*, int*) {
    seen.at_run = fake::link_written();
    return 0;
}
char* const no_environment[] = {nullptr};
char* const* empty_environment() { return no_environment; }
const SpawnOps noting_spawn_ops{noting_run, empty_environment};

// A data file another node holds for as long as it is queued for.
int held_open(const char*, bool) { return FILE_LOCK_BUSY; }
int held_open_wait(const char*, bool, int timeout_ms) {
    seen.at_lock_wait = fake::link_written();
    fake::clock_advance_ms(static_cast<uint64_t>(timeout_ms));
    return FILE_LOCK_BUSY;
}
long no_read(int, uint64_t, void*, size_t) { return -1; }
long no_write(int, uint64_t, const void*, size_t) { return -1; }
int64_t no_size(int) { return -1; }
void no_close(int) {}
const FileLockOps held_file_ops{held_open, no_read, no_write, no_size, no_close, held_open_wait};

class BatchTest : public TermTest {
protected:
    void SetUp() override {
        TermTest::SetUp();
        seen = Seen{};
        door_control.user_ansi = true;
        door_control.exit_returns = true;
        host.wait = &noting_wait_ops;
        host.spawn = &noting_spawn_ops;
        host.filelock = &held_file_ops;
        scr_set_mirror(noting_mirror);
        door_control.user_keyboard_on = true;
        ASSERT_EQ(queue_create(&kit_state.input_queue, QUEUE_DEFAULT_CAPACITY), 0);
        kern_init();
        door_disp("", 0, 0);  // the first kernel pass runs now, before any output
    }
    void TearDown() override {
        if (kit_state.input_queue != nullptr) queue_destroy(kit_state.input_queue);
        kit_state.input_queue = nullptr;
        TermTest::TearDown();
    }
};

// The chooser's screen: a clear, 17 coloured lines and the prompt.
void draw_a_screen() {
    door_clr_scr();
    door_printf("`bright red`                              Vote On A Question\n\r`dark red`");
    door_repeat('\xC4', 79);
    for (int line = 1; line <= 17; ++line)
        door_printf("\n\r`bright green`%d.`dark green` Question number %d of the list", line, line);
    door_printf("\n\r\n\r`bright white`[Page 1]  Choose a question or [N]ext page, [Q]uit.\n\r");
}

TEST_F(BatchTest, AScreenOfPrintfOutputIsOneWriteAtTheWait) {
    const uint64_t writes = fake::link_write_calls();
    draw_a_screen();
    EXPECT_EQ(fake::link_written(), "") << "nothing leaves before the wait";
    door_sleep(0);
    EXPECT_EQ(fake::link_write_calls() - writes, 1u);
    const std::string screen = fake::link_written();
    EXPECT_NE(screen.find("\x1b[2J"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[Q]uit.\n\r"), std::string::npos) << screen;
    ASSERT_EQ(seen.at_wait.size(), 1u);
    EXPECT_EQ(seen.at_wait[0], screen) << "the whole screen went before the wait blocked";
}

TEST_F(BatchTest, OutputStaysInOrderWithTelnetAnswersAndTheConsoleCopy) {
    com_free(kit_state.port);
    connect_settings.telnet = true;
    ASSERT_EQ(com_alloc(&kit_state.port), COM_OK);
    ASSERT_EQ(com_open(kit_state.port), COM_OK);
    const std::string opening = fake::link_take_sent();
    ASSERT_FALSE(opening.empty()) << "the telnet requests go out at the opening";

    door_disp_str("before");
    fake::link_feed("\xFF\xFB\x18");  // the caller offers its terminal type
    door_kernel();                    // reads it; the refusal is sent at once
    door_disp_str("after");
    door_sleep(0);
    EXPECT_EQ(fake::link_take_sent(), "before\xFF\xFE\x18" "after");
    ASSERT_FALSE(seen.at_mirror.empty());
    EXPECT_EQ(seen.at_mirror.back(), opening + "before\xFF\xFE\x18" "after")
        << "the caller has the screen by the time the console gets its copy";
}

TEST_F(BatchTest, CollectedOutputLeavesBeforeEveryWaitAndEveryEnd) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<std::string()> had;  // what the caller had when it mattered
    };
    auto first_wait = [] { return seen.at_wait.empty() ? std::string("(no wait)") : seen.at_wait[0]; };
    auto now = [] { return fake::link_written(); };
    char line[8];
    const std::vector<Case> cases = {
        {"yield", [] { door_sleep(0); }, first_wait},
        {"sleep", [] { door_sleep(500); }, first_wait},
        {"key wait", [] { door_get_key(1); }, first_wait},
        {"line input", [&line] { door_input_str(line, 5, ' ', 0x7E); }, first_wait},
        {"held file", [] { door_shared_open_wait("QUIB.QST", 100); }, [] { return seen.at_lock_wait; }},
        {"program run", [] { door_spawnvpe(0, "/bin/sh", nullptr, nullptr); }, [] { return seen.at_run; }},
        // With carrier following DTR, bytes sent after the drop are lost.
        {"hang-up", [] { door_set_dtr(0); }, now},
        {"exit with hang-up", [] { door_exit(0, true); }, now},
        {"exit", [] { door_exit(0, false); }, now},
        {"drain without waiting", [] { door_wait_drain(0); }, now},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        fake::link_carrier_follows_dtr(true);
        door_disp_str("goodbye");
        ASSERT_EQ(fake::link_written(), "") << c.name;
        c.act();
        EXPECT_EQ(c.had().substr(0, 7), "goodbye") << c.name;
    }
}

TEST_F(BatchTest, LongOutputWithoutAWaitLeavesOnceATick) {
    const uint64_t writes = fake::link_write_calls();
    const std::string line = "a line of a long listing\n\r";
    for (int i = 0; i < 40; ++i) {
        door_disp_str(line.c_str());  // line i, 10 ms after line i - 1
        const size_t whole = fake::link_written().size() / line.size();
        EXPECT_GE(whole + 5, static_cast<size_t>(i)) << "line " << i << ": a line put a tick ago has left";
        fake::clock_advance_ms(10);
    }
    EXPECT_LE(fake::link_write_calls() - writes, 10u) << "not once a line";
    std::string all;
    for (int i = 0; i < 40; ++i) all += line;
    EXPECT_EQ(fake::link_sent(), all);
}

TEST_F(BatchTest, PurgedOutputIsDroppedAndPendingCountsWhatIsCollected) {
    door_disp_str("never seen");
    com_purge_output(kit_state.port);
    door_sleep(0);
    EXPECT_EQ(fake::link_written(), "");
    door_disp_str("counted");
    int16_t pending = -1;
    com_tx_pending(kit_state.port, &pending);
    EXPECT_EQ(pending, 0) << "asking sends what is collected first";
    EXPECT_EQ(fake::link_written(), "counted");
}

}  // namespace
