// The calls as a door author meets them: a null argument (and an empty
// answer list) is refused with DOOR_ERROR_BAD_ARGUMENT and the call's
// failure value, never a crash or a wait for ever; a failing spawn names
// its reason; the hooks read the context the door stored.
#include <functional>
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "tests/support/kernel_fixture.h"

namespace {

using ApiCalls = KernelTest;

TEST_F(ApiCalls, NullArgumentsAreRefusedNeverFollowed) {
    struct Case {
        const char* call;
        std::function<bool()> refused;  // true when the call gave its failure value
    };
    const std::vector<Case> cases = {
        {"str_copy to null", [] { str_copy(nullptr, "text", 8); return true; }},
        {"timer_start", [] { timer_start(nullptr, 1000); return true; }},
        {"timer_elapsed", [] { return timer_elapsed(nullptr); }},  // run out: a loop around it ends
        {"timer_wait", [] { timer_wait(nullptr); return true; }},
        {"door_log_write", [] { return !door_log_write(nullptr); }},
        {"door_spawnvpe", [] { return door_spawnvpe(0, nullptr, nullptr, nullptr) == -1; }},
        {"door_spawn", [] { return door_spawn(nullptr) == 0; }},
        {"door_get_answer, null", [] { return door_get_answer(nullptr) == 0; }},
        {"door_get_answer, empty", [] { return door_get_answer("") == 0; }},
        {"door_input_str", [] { door_input_str(nullptr, 5, ' ', '~'); return true; }},
        {"door_disp", [] { door_disp(nullptr, 4, 1); return true; }},
        {"door_disp_str", [] { door_disp_str(nullptr); return true; }},
        {"door_printf", [] { door_printf(nullptr); return true; }},
        {"door_print", [] { door_print(nullptr); return true; }},
        {"door_colour_from_name", [] { return door_colour_from_name(nullptr, '\0') == 0x07; }},
        {"door_page_pause", [] { return door_page_pause(nullptr) == 0; }},
        {"door_send_file", [] { return !door_send_file(nullptr); }},
        {"door_hotkey_menu, no name", [] { return door_hotkey_menu(nullptr, "AB", true) == 0; }},
        {"door_hotkey_menu, no keys", [] { return door_hotkey_menu("MENU", nullptr, true) == 0; }},
        {"door_set_personality", [] { return !door_set_personality(nullptr); }},
        {"door_add_personality, no name", [] { return !door_add_personality(nullptr, 1, 23, [](uint8_t) {}); }},
        {"door_add_personality, no handler", [] { return !door_add_personality("MINE", 1, 23, nullptr); }},
        {"door_parse_cmd_line", [] { door_parse_cmd_line(2, nullptr); return true; }},
        {"door_check_line", [] { door_check_line(nullptr, "text", DOOR_CHECK_OK); return true; }},
        {"door_check_shared_file", [] { return door_check_shared_file(nullptr, 16) == -1; }},
        {"door_shared_open", [] { return door_shared_open(nullptr, true) == FILE_LOCK_FAILED; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        door_control.last_error = DOOR_ERROR_NONE;
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(door_control.last_error, DOOR_ERROR_BAD_ARGUMENT);
        EXPECT_EQ(door_last_error(), DOOR_ERROR_BAD_ARGUMENT);
    }
    EXPECT_TRUE(kit_state.kit_initialised);
}

// A program that cannot be run tells why: not found, or a bad mode.
TEST_F(ApiCalls, AFailedSpawnSetsItsReason) {
    struct Case {
        int mode;
        const char* program;
        int last_error;
    };
    const Case cases[] = {
        {0, "/nonexistent/program", DOOR_ERROR_NO_FILE},
        {1, "true", DOOR_ERROR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        door_control.last_error = DOOR_ERROR_NONE;
        EXPECT_EQ(door_spawnvpe(c.mode, c.program, nullptr, nullptr), -1);
        EXPECT_EQ(door_control.last_error, c.last_error);
    }
}

// A hook finds the door's state through the context, no global of its own.
struct Tally {
    int kernel_passes = 0;
    int before_exit = 0;
};
void count_pass() {
    ++static_cast<Tally*>(door_hook_context())->kernel_passes;
}
void count_exit() {
    ++static_cast<Tally*>(door_hook_context())->before_exit;
}

TEST_F(ApiCalls, HooksReadTheContextTheDoorStored) {
    EXPECT_EQ(door_hook_context(), nullptr);
    Tally tally;
    door_set_hook_context(&tally);
    door_control.hook_kernel = count_pass;
    door_control.before_exit_hook = count_exit;
    door_control.exit_returns = true;
    door_kernel();
    door_kernel();
    door_exit(0, false);
    EXPECT_EQ(tally.kernel_passes, 2);
    EXPECT_EQ(tally.before_exit, 1);
    EXPECT_EQ(door_hook_context(), &tally);
}

}  // namespace
