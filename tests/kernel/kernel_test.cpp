// The kernel pass on the fake clock: inactivity, minute charging, sysop
// keys, the caller's side and the re-entry guard, in milliseconds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/kernel/kbd.h"
#include "kit/kernel/sig.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_process.h"
#include "tests/support/fake_wait.h"
#include "tests/support/kernel_fixture.h"

using ::testing::ExitedWithCode;
using fake::kernel_messages;

namespace {

void advance_s(int seconds) { fake::clock_advance_ms(static_cast<uint64_t>(seconds) * 1000u); }

// Everything waiting in the queue, as characters.
std::string drain_queue() {
    std::string s;
    InputEvent e;
    while (queue_has_event(kit_state.input_queue)) {
        queue_pop(kit_state.input_queue, &e, 0);
        s += e.key;
    }
    return s;
}

struct Recorder {
    int chats = 0;
    int passes_in_chat = 0;
    int kernel_hooks = 0;
    int custom_fn = 0;
    std::vector<int> status_events;
    std::vector<int> status_lines;
} rec;

void count_hook() { rec.kernel_hooks++; }
void fake_chat() {
    rec.chats++;
    int before = rec.kernel_hooks;
    door_kernel();  // chat's own passes are real passes
    rec.passes_in_chat += rec.kernel_hooks - before;
}
void fake_status_handler(uint8_t event) { rec.status_events.push_back(event); }
void fake_set_status_line(uint8_t page) { rec.status_lines.push_back(page); }
void custom_fn() { rec.custom_fn++; }

struct KernelPass : KernelTest {
    void SetUp() override {
        KernelTest::SetUp();
        rec = Recorder{};
        door_control.hook_kernel = count_hook;
        kern_links.chat_run = fake_chat;
        kern_links.set_status_line = fake_set_status_line;
        kit_state.status_handler = fake_status_handler;
        DoorControl& dc = door_control;
        dc.key_hangup = 0x2300;
        dc.key_drop_to_bbs = 0x2000;
        dc.key_chat = 0x2E00;
        dc.key_sysop_next = 0x3100;
        dc.key_lockout = 0x2600;
        dc.key_keyboard_off = 0x2500;
        dc.key_time_up = 0x4800;
        dc.key_time_down = 0x5000;
        dc.key_status[0] = 0x3B00;
        dc.key_status[7] = 0x4300;
        dc.key_status[8] = 0x4400;
        door_kernel();  // the first pass starts the idle period
        rec.kernel_hooks = 0;
    }
};

const char* const kUp = "\x1b[A";
const char* const kDown = "\x1b[B";

}  // namespace

TEST_F(KernelPass, InactivityWarnsAfter190IdleSecondsAndEndsAfter200) {
    advance_s(190);
    door_kernel();
    EXPECT_TRUE(kernel_messages().empty());
    advance_s(1);
    door_kernel();
    ASSERT_EQ(kernel_messages().size(), 1u);
    EXPECT_EQ(kernel_messages()[0], door_control.prompt_inactivity_warning);
    advance_s(9);  // exactly 200 idle seconds: not yet
    door_kernel();
    EXPECT_EQ(kernel_messages().size(), 1u);  // the warning comes once
    EXPECT_EXIT(
        {
            advance_s(1);
            door_kernel();
        },
        ExitedWithCode(4), "");
}

TEST_F(KernelPass, WaitingForAKeyEndsWithTheInactivityTimeoutInFakeTime) {
    door_control.hook_status_message = [](const char* text) { fprintf(stderr, "%s", text); };
    EXPECT_EXIT(door_get_key(1), ExitedWithCode(4), "Inactivity timeout in 10 seconds(.|\n|\r)*Maximum user inactivity");
}

// Idle, the door blocks until the next thing is due instead of ticking:
// the warning and the time-out still come at their exact seconds.
TEST_F(KernelPass, AnIdleDoorWaitsUntilItsNextDeadlineOnly) {
    door_control.hook_kernel = nullptr;  // an application's hook is called every tick
    door_control.hook_status_message = [](const char* text) {
        fprintf(stderr, "[%s at %llu ms after %llu waits]", text, static_cast<unsigned long long>(host.clock->millis()),
                static_cast<unsigned long long>(fake::wait_count()));
    };
    EXPECT_EXIT(door_get_key(1), ExitedWithCode(4),
                "Inactivity timeout in 10 seconds(.|\n|\r)* at 191000 ms after [1-9] waits(.|\n|\r)*"
                "Maximum user inactivity(.|\n|\r)* at 201000 ms after [1-9][0-9]? waits");
}

TEST_F(KernelPass, KeystrokeAfterTheWarningStartsANewIdlePeriod) {
    advance_s(191);
    door_kernel();
    ASSERT_EQ(kernel_messages().size(), 1u);
    advance_s(4);
    fake::kernel_type_local("x");  // local keys count as activity too
    door_kernel();
    advance_s(190);  // 190 s after the key: no warning, and the flag was cleared
    door_kernel();
    EXPECT_EQ(kernel_messages().size(), 1u);
    advance_s(1);
    door_kernel();
    EXPECT_EQ(kernel_messages().size(), 2u);  // a later idle period warns again
}

TEST_F(KernelPass, KeysTypedWhileTheKeyboardIsOffDoNotCountAsActivity) {
    fake::kernel_go_remote();
    door_control.user_keyboard_on = false;
    for (int i = 0; i < 4; i++) {
        advance_s(50);
        fake::link_feed("x");
        door_kernel();
    }
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
    EXPECT_EXIT(
        {
            advance_s(1);
            door_kernel();
        },
        ExitedWithCode(4), "");
}

TEST_F(KernelPass, MinutesAreChargedEverySixtySecondsWithWarningsInTheLastThree) {
    door_control.inactivity_timeout = 0;
    door_control.time_left = 4;
    advance_s(59);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 4);
    std::vector<std::string> want;
    for (int left = 3; left >= 1; left--) {
        advance_s(left == 3 ? 1 : 60);
        door_kernel();
        EXPECT_EQ(door_control.time_left, left);
        want.push_back("\n\rWARNING: You only have " + std::to_string(left) +
                       " minute(s) remaining for this session.\n\r\n\r");
    }
    EXPECT_EQ(kernel_messages(), want);
    EXPECT_EXIT(
        {
            advance_s(60);
            door_kernel();
        },
        ExitedWithCode(3), "");
}

TEST_F(KernelPass, TimeLimitSwitchedOffChargesButNeitherWarnsNorEnds) {
    door_control.inactivity_timeout = 0;
    door_control.disable_flags = DISABLE_TIME_LIMIT;
    door_control.time_left = 1;
    advance_s(60);
    door_kernel();
    advance_s(60);
    door_kernel();
    EXPECT_EQ(door_control.time_left, -1);
    EXPECT_TRUE(kernel_messages().empty());
}

TEST_F(KernelPass, AWarningTextWithOtherConversionsIsShownWithoutReadingArguments) {
    door_control.inactivity_timeout = 0;
    door_control.time_left = 3;
    door_control.prompt_time_warning = "%s %n %d%% left %d";
    advance_s(60);
    door_kernel();
    ASSERT_EQ(kernel_messages().size(), 1u);
    EXPECT_EQ(kernel_messages()[0], "%s %n 2% left %d");
}

TEST_F(KernelPass, UpStopsAt1440AndDownAtZero) {
    door_control.time_left = 1440;
    fake::kernel_type_local(kUp);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 1440);
    fake::kernel_type_local(kDown);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 1439);
    door_control.disable_flags = DISABLE_TIME_LIMIT;
    door_control.time_left = 0;
    fake::kernel_type_local(kDown);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 0);
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));  // sysop keys are not queued
}

TEST_F(KernelPass, DownAtOneMinuteEndsTheCallInTheSamePass) {
    door_control.time_left = 1;
    fake::kernel_type_local(kDown);
    EXPECT_EXIT(door_kernel(), ExitedWithCode(3), "");
}

TEST_F(KernelPass, SysopKeysMatchWholeKeyWords) {
    fake::kernel_type_local("\x1b" "c");  // Alt-C
    door_kernel();
    EXPECT_EQ(rec.chats, 1);
    EXPECT_EQ(rec.passes_in_chat, 1);  // the busy flag was cleared for chat
    fake::kernel_type_local("c");  // the letter c (0x2E63) is an ordinary key
    door_kernel();
    EXPECT_EQ(rec.chats, 1);
    EXPECT_EQ(drain_queue(), "c");
}

TEST_F(KernelPass, ExtendedLocalKeysAreQueuedAsTwoEventsAndNoteStopAndPause) {
    door_control.key_time_down = 0;
    fake::kernel_type_local(kDown);
    door_kernel();
    EXPECT_EQ(drain_queue(), std::string("\0P", 2));
    EXPECT_EQ(kern_take_display_stop_key(), 'p');
    EXPECT_EQ(kern_take_display_stop_key(), 0);
    fake::kernel_type_local("\x1b[3~");  // Delete
    door_kernel();
    EXPECT_EQ(drain_queue(), std::string("\0S", 2));
    EXPECT_EQ(kern_take_display_stop_key(), 's');
}

TEST_F(KernelPass, LocalKeysReachTheHookAndCanBeKeptOutOfTheQueue) {
    door_control.hook_local_key = [](uint16_t key) { rec.status_lines.push_back(key); };
    fake::kernel_type_local("a");
    door_control.disable_flags = DISABLE_LOCAL_KEYS;
    door_kernel();
    EXPECT_EQ(rec.status_lines, std::vector<int>{0x1E61});
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
    fake::kernel_type_local("b");
    door_control.disable_flags = DISABLE_LOCAL_KEYBOARD;
    door_kernel();
    EXPECT_EQ(rec.status_lines.size(), 1u);  // the keyboard was not read at all
}

TEST_F(KernelPass, EscEndsARunningChatAndIsOtherwiseAnOrdinaryKey) {
    door_control.chat_active = true;
    fake::kernel_type_local("\x1b");
    door_kernel();  // a lone Esc waits for its timeout
    EXPECT_TRUE(door_control.chat_active);
    fake::clock_advance_ms(KBD_ESCAPE_MS + 110);
    door_kernel();
    EXPECT_FALSE(door_control.chat_active);
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
    fake::kernel_type_local("\x1b");
    door_kernel();
    fake::clock_advance_ms(KBD_ESCAPE_MS + 110);
    door_kernel();
    EXPECT_EQ(drain_queue(), "\x1b");
}

TEST_F(KernelPass, ChatKeyDuringASysopHookIsDeferredAndASecondPressCancelsIt) {
    kit_state.in_sysop_hook = true;
    fake::kernel_type_local("\x1b" "c");
    door_kernel();
    EXPECT_EQ(rec.chats, 0);
    kit_state.in_sysop_hook = false;
    door_kernel();
    EXPECT_EQ(rec.chats, 1);

    kit_state.in_sysop_hook = true;
    fake::kernel_type_local("\x1b" "c\x1b" "c");
    door_kernel();
    kit_state.in_sysop_hook = false;
    door_kernel();
    EXPECT_EQ(rec.chats, 1);
}

TEST_F(KernelPass, ChatKeyEndsARunningChat) {
    door_control.chat_active = true;
    fake::kernel_type_local("\x1b" "c");
    door_kernel();
    EXPECT_FALSE(door_control.chat_active);
    EXPECT_EQ(rec.chats, 0);
}

TEST_F(KernelPass, NoMinuteIsChargedDuringChat) {
    door_control.inactivity_timeout = 0;
    kern_links.chat_run = [] {
        door_control.chat_active = true;
        for (int i = 0; i < 5; i++) {
            advance_s(30);
            door_kernel();
        }
        door_control.chat_active = false;
    };
    advance_s(50);
    fake::kernel_type_local("\x1b" "c");
    door_kernel();  // chat runs from 50 s to 200 s
    EXPECT_EQ(door_control.time_left, 60);
    advance_s(59);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 60);
    advance_s(1);  // 60 s after the last pass made during chat
    door_kernel();
    EXPECT_EQ(door_control.time_left, 59);
}

TEST_F(KernelPass, SysopKeysChangeTheCallAndShowAtOnce) {
    door_control.sysop_next = false;
    fake::kernel_type_local("\x1bn");
    door_kernel();
    EXPECT_TRUE(door_control.sysop_next);
    fake::kernel_type_local("\x1bk");
    door_kernel();
    EXPECT_FALSE(door_control.user_keyboard_on);
    EXPECT_TRUE(rec.status_events.empty());  // no status page shown
    kit_state.status_page = 0;
    fake::kernel_type_local("\x1bk");
    door_kernel();
    EXPECT_TRUE(door_control.user_keyboard_on);
    EXPECT_EQ(rec.status_events, std::vector<int>{10});
}

TEST_F(KernelPass, StatusKeysSwitchPagesOnlyWhenTheyChangeSomething) {
    kit_state.status_page = 0;
    fake::kernel_type_local("\x1bOP\x1b[20~\x1b[21~");  // F1 (shown already), F9, F10
    door_kernel();
    EXPECT_EQ(rec.status_lines, (std::vector<int>{7, 8}));
    door_control.status_enabled = false;
    door_kernel();  // the change of status_enabled is passed on once
    EXPECT_EQ(rec.status_lines, (std::vector<int>{7, 8, 0}));
    fake::kernel_type_local("\x1b[20~");
    door_kernel();
    EXPECT_EQ(rec.status_lines.size(), 3u);
}

TEST_F(KernelPass, StatusLineIsUpdatedEveryThreeSecondsAndOnRequest) {
    kit_state.status_page = 2;
    advance_s(3);
    door_kernel();
    EXPECT_TRUE(rec.status_events.empty());
    advance_s(1);
    door_kernel();
    EXPECT_EQ(rec.status_events, std::vector<int>{12});
    kit_state.status_update_now = true;
    door_kernel();
    EXPECT_EQ(rec.status_events, (std::vector<int>{12, 12}));
    door_control.status_refresh = true;
    door_kernel();
    EXPECT_EQ(rec.status_lines, std::vector<int>{2});
    EXPECT_FALSE(door_control.status_refresh);
}

TEST_F(KernelPass, CustomKeysCallTheHandlerAndTheirFunction) {
    kern_add_custom_key(0x1E00);  // Alt-A
    door_control.custom_key_fns[0] = custom_fn;
    fake::kernel_type_local("\x1b" "a");
    door_kernel();
    EXPECT_EQ(door_control.last_custom_key, 0x1E00);
    EXPECT_EQ(rec.status_events, std::vector<int>{21});
    EXPECT_EQ(rec.custom_fn, 1);
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
}

TEST_F(KernelPass, CustomKeyListKeepsSixteenAndRemovesByMovingTheLast) {
    for (uint16_t k = 1; k <= 17; k++) kern_add_custom_key(k);
    EXPECT_EQ(door_control.custom_key_count, 16);
    kern_remove_custom_key(2);
    EXPECT_EQ(door_control.custom_key_count, 15);
    EXPECT_EQ(door_control.custom_keys[1], 16);
    kern_remove_custom_key(99);
    EXPECT_EQ(door_control.custom_key_count, 15);
    kern_remove_custom_key(16);
    EXPECT_EQ(door_control.custom_key_count, 14);
    EXPECT_EQ(door_control.custom_keys[1], 15);
}

TEST_F(KernelPass, HangUpAndDropKeysEndTheCallWithTheirErrorlevels) {
    EXPECT_EXIT(
        {
            fake::kernel_type_local("\x1bh");
            door_kernel();
        },
        ExitedWithCode(2), "");
    EXPECT_EXIT(
        {
            fake::kernel_type_local("\x1b" "d");
            door_kernel();
        },
        ExitedWithCode(5), "");
}

TEST_F(KernelPass, LockOutSetsSecurityToZeroBeforeTheExit) {
    door_control.exit_returns = true;
    door_control.security_level = 100;
    fake::kernel_type_local("\x1bl");
    door_kernel();
    EXPECT_EQ(door_control.security_level, 0);
    EXPECT_EQ(kit_state.last_exit_reason, EXIT_HANGUP - 1);
    // The kernel stays busy for good: no further pass runs.
    int hooks = rec.kernel_hooks;
    kit_state.kit_initialised = true;
    door_kernel();
    EXPECT_EQ(rec.kernel_hooks, hooks);
    // A new session (start-up completion runs kern_init again) has live passes.
    kern_init();
    door_kernel();
    door_kernel();
    EXPECT_EQ(rec.kernel_hooks, hooks + 2);
}

TEST_F(KernelPass, ExitReasonsMapToErrorlevelsAndHangUps) {
    for (int r = EXIT_ERROR; r <= EXIT_UNEXPECTED; r++) {
        ExitReason reason = static_cast<ExitReason>(r);
        EXPECT_EQ(kern_exit_errorlevel(reason), r - 1);
        EXPECT_EQ(kern_exit_hangs_up(reason), r == EXIT_HANGUP || r == EXIT_INACTIVITY);
    }
    uint8_t table[8] = {1, 10, 11, 12, 13, 14, 15, 16};
    memcpy(door_control.custom_errorlevels, table, sizeof table);
    for (int r = EXIT_ERROR; r <= EXIT_UNEXPECTED; r++)
        EXPECT_EQ(kern_exit_errorlevel(static_cast<ExitReason>(r)), 9 + r);
}

// The door learns why the kit ended the session and with which
// errorlevel: in before_exit_hook, and after door_exit returned.
TEST_F(KernelPass, TheDoorLearnsTheReasonAndErrorlevelTheKitChose) {
    static int hook_reason, hook_errorlevel;
    door_control.exit_returns = true;
    door_control.before_exit_hook = [] {
        hook_reason = door_exit_reason();
        hook_errorlevel = door_exit_errorlevel();
    };
    EXPECT_EQ(door_exit_reason(), EXIT_BY_DOOR);
    EXPECT_EQ(door_exit_errorlevel(), -1);
    struct Case {
        const char* name;
        void (*cause)();
        int reason;
        int errorlevel;
    };
    const Case cases[] = {
        {"carrier lost", [] { fake::kernel_go_remote(); fake::link_hang_up(); }, EXIT_CARRIER_LOST, 1},
        {"sysop's hang-up", [] { fake::kernel_type_local("\x1bh"); }, EXIT_HANGUP, 2},
        {"time used up", [] { door_control.time_left = 0; }, EXIT_TIME_EXPIRED, 3},
        {"back to the BBS, errorlevel table", [] {
             door_control.custom_errorlevels[0] = 1;
             door_control.custom_errorlevels[EXIT_TO_BBS] = 77;
             fake::kernel_type_local("\x1b" "d");
         }, EXIT_TO_BBS, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit_state.kit_initialised = true;  // a new session after the last one ended
        if (kit_state.input_queue == nullptr) {
            ASSERT_EQ(queue_create(&kit_state.input_queue, 128), 0);
        }
        kern_init();
        hook_reason = hook_errorlevel = -1;
        c.cause();
        door_kernel();
        EXPECT_FALSE(kit_state.kit_initialised);
        EXPECT_EQ(hook_reason, c.reason);
        EXPECT_EQ(hook_errorlevel, c.errorlevel);
        EXPECT_EQ(door_exit_reason(), c.reason);
        EXPECT_EQ(door_exit_errorlevel(), c.errorlevel);
    }
    // The door's own call.
    kit_state.kit_initialised = true;
    door_exit(300, false);
    EXPECT_EQ(hook_reason, EXIT_BY_DOOR);
    EXPECT_EQ(door_exit_reason(), EXIT_BY_DOOR);
    EXPECT_EQ(door_exit_errorlevel(), 300 & 0xFF);
}

TEST_F(KernelPass, CarrierLossEndsTheCallWithErrorlevelOne) {
    fake::kernel_go_remote();
    fake::link_feed("ab");
    door_kernel();
    EXPECT_EQ(drain_queue(), "ab");
    fake::link_hang_up();
    EXPECT_EXIT(door_kernel(), ExitedWithCode(1), "");
}

TEST_F(KernelPass, LocalModeChecksNoCarrierButStillSupervisesTime) {
    fake::link_hang_up();
    door_kernel();
    EXPECT_EQ(rec.kernel_hooks, 1);
    advance_s(60);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 59);
}

TEST_F(KernelPass, NoCarrierCheckWhenSwitchedOff) {
    fake::kernel_go_remote();
    door_control.disable_flags = DISABLE_CARRIER_CHECK;
    fake::link_hang_up();
    door_kernel();
    EXPECT_EQ(rec.kernel_hooks, 1);
}

TEST_F(KernelPass, NestedPassDoesNothingNotEvenTheTimerRestart) {
    door_control.hook_kernel = [] {
        rec.kernel_hooks++;
        Timer before = kit_state.kernel_timer;
        fake::clock_advance_ms(1000);
        door_kernel();  // output inside a pass calls the kernel: it returns at once
        EXPECT_EQ(kit_state.kernel_timer.start, before.start);
    };
    door_kernel();
    EXPECT_EQ(rec.kernel_hooks, 1);
    EXPECT_EQ(kit_state.kernel_timer.start, host.clock->ticks());
    EXPECT_EQ(kit_state.kernel_timer.length, 4);
}

// The queue holds 127 keys of type-ahead; what the caller sends beyond
// that waits unread (still counting as activity) and arrives once the
// program has taken keys: a pasted line keeps its Enter.
TEST_F(KernelPass, TypeAheadBeyondTheQueueWaitsAndIsNeverLost) {
    fake::kernel_go_remote();
    std::string typed;
    for (int i = 0; i < 200; i++) typed += static_cast<char>('!' + i % 90);
    typed += '\r';
    fake::link_feed(typed.substr(0, 127));
    door_kernel();
    advance_s(50);
    fake::link_feed(typed.substr(127));
    door_kernel();
    EXPECT_EQ(queue_last_activity(kit_state.input_queue), host.clock->now());
    std::string got = drain_queue();
    EXPECT_EQ(got, typed.substr(0, 127));
    door_kernel();
    got += drain_queue();
    EXPECT_EQ(got, typed);
}

// A paste on the sysop's keyboard longer than its 32-key buffer arrives
// whole (the rest waits in the terminal); past the queue's 127 keys it
// waits until the program has taken keys.
TEST_F(KernelPass, LocalPasteArrivesWholeWhateverItsLength) {
    std::string chat(76, ' ');
    for (size_t i = 0; i < chat.size(); i++) chat[i] = static_cast<char>('a' + i % 26);
    fake::kernel_type_local(chat + "\r");
    door_kernel();
    EXPECT_EQ(drain_queue(), chat + "\r");

    std::string longer(300, 'x');
    longer.back() = '\r';
    fake::kernel_type_local(longer);
    door_kernel();
    std::string got = drain_queue();
    EXPECT_EQ(got.size(), 126u);  // room stays for an extended key's two events
    for (int pass = 0; pass < 3; pass++) {
        door_kernel();
        got += drain_queue();
    }
    EXPECT_EQ(got, longer);
}

namespace {
int closed_reads = 0;
bool t_begin() { return true; }
void t_end() {}
void t_present(const uint8_t*, int, int, bool) {}
void t_bell() {}
void t_size(int* cols, int* rows) { *cols = 80, *rows = 25; }
long t_read_closed(uint8_t*, size_t) { return ++closed_reads, -1; }
int t_fd() { return -1; }
const ConsoleOps closed_terminal{t_begin, t_end, t_present, t_bell, t_size, t_read_closed, t_fd};
}  // namespace

// In local mode the sysop's terminal is the only side: its end of input,
// or a hang-up signal, ends the call as a lost carrier (errorlevel 1). A
// remote call goes on without it.
TEST_F(KernelPass, LocalModeEndsWhenItsTerminalGoes) {
    EXPECT_EXIT(
        {
            host.console = &closed_terminal;
            door_kernel();
        },
        ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            sig_watch(true);
            fake::signal_hangup();
            door_kernel();
        },
        ExitedWithCode(1), "");
    fake::kernel_go_remote();
    host.console = &closed_terminal;
    door_kernel();
    door_kernel();
    EXPECT_EQ(closed_reads, 1);  // not read again
    EXPECT_TRUE(kit_state.kit_initialised);
}

namespace {
std::vector<std::string> shell_trace;
}  // namespace

TEST_F(KernelPass, ShellKeyRunsTheCommandProcessorBetweenItsHooksAndPrompts) {
    shell_trace.clear();
    setenv("COMSPEC", "/bin/true", 1);
    door_control.key_shell = 0x2400;  // Alt-J
    door_control.hook_before_shell = [] { shell_trace.push_back(kit_state.in_sysop_hook ? "before(hook)" : "before"); };
    door_control.hook_after_shell = [] { shell_trace.push_back(kit_state.in_sysop_hook ? "after(hook)" : "after"); };
    kit_state.log_event = [](int n) {
        shell_trace.push_back("log " + std::to_string(n));
        return true;
    };
    kern_links.spawn = [](const char* program) {
        shell_trace.push_back(std::string("spawn ") + program + (kern_in_sysop_shell() ? " (shell)" : ""));
        return 0;
    };
    fake::kernel_type_local("\x1bj");
    door_kernel();
    EXPECT_EQ(shell_trace, (std::vector<std::string>{"log 6", "before(hook)", "spawn /bin/true (shell)",
                                                     "after(hook)", "log 7"}));
    EXPECT_FALSE(kit_state.in_sysop_hook);
    EXPECT_FALSE(kern_in_sysop_shell());
    // Pressed while a sysop hook runs, the key is ignored.
    shell_trace.clear();
    kit_state.in_sysop_hook = true;
    fake::kernel_type_local("\x1bj");
    door_kernel();
    EXPECT_TRUE(shell_trace.empty());
}

namespace {
// The status line as each update drew it: minutes left and when.
std::vector<std::pair<int, uint64_t>> drawn;
void drawing_status_handler(uint8_t event) {
    if (event == 10) drawn.emplace_back(door_control.time_left, host.clock->millis());
}
}  // namespace

// Keys that arrive together (a paste, a console's frame of keys) act in one
// pass; the status line is drawn once, with all of them counted.
TEST_F(KernelPass, KeysTypedTogetherActInOnePassAndAreShownOnce) {
    kit_state.status_page = 0;
    door_control.time_left = 45;
    fake::kernel_type_local(std::string(kUp) + kUp + kUp);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 48);
    EXPECT_EQ(rec.status_events, std::vector<int>{10});
    fake::kernel_type_local(std::string(kUp) + kUp + "\x1bh");  // Alt-H after two Ups still ends the call
    EXPECT_EXIT(door_kernel(), ExitedWithCode(2), "");
}

namespace {
// A console whose keys reach the keyboard buffer as the wait sets up (the
// way the sysop console socket hands over keys it held back).
int keys_handed = 0;
int hand_over_keys(WaitFd* out, int) {
    if (keys_handed++ == 0) {
        const KbdKey up{0x4800, 0};
        const KbdKey three[3] = {up, up, up};
        kbd_push(three, 3);
    }
    out[0] = WaitFd{99, true, false, false, false};
    return 1;
}
void served(const WaitFd*, int) {}
const MtWatcher handing_watcher{hand_over_keys, served};
int fake_wait_more(const int*, int, int, int timeout_ms, WaitFd*, int) {
    fake::clock_advance_ms(static_cast<uint64_t>(timeout_ms));
    return 0;
}
const WaitOps waits_with_more{nullptr, fake_wait_more};
}  // namespace

// A wait for a key does not sleep past keys that wait in the keyboard
// buffer: three Up keys show on the status line at once, not at the next
// status update (seconds later).
TEST_F(KernelPass, AKeyWaitDoesNotSleepPastKeysInTheKeyboardBuffer) {
    kit_state.status_page = 0;
    kit_state.status_handler = drawing_status_handler;
    door_control.hook_kernel = nullptr;  // an application's hook is called every tick
    drawn.clear();
    keys_handed = 0;
    door_control.time_left = 45;
    host.wait = &waits_with_more;
    mt_watch(&handing_watcher);
    const uint64_t start = host.clock->millis();
    InputEvent e;
    EXPECT_EQ(queue_pop(kit_state.input_queue, &e, 2000), QUEUE_TIME_OUT);
    mt_watch(nullptr);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front().first, 48);
    EXPECT_LT(drawn.front().second - start, 500u);
    // With nothing left in the buffer the wait blocks again: no spinning.
    EXPECT_GE(host.clock->millis() - start, 2000u);
}

// A wait that no pass follows (door_sleep) is not cut short by waiting keys,
// or it would spin until its end.
TEST_F(KernelPass, ASleepIsNotCutShortByKeysNobodyTakes) {
    const KbdKey a{0x1E61, 0};
    kbd_push(&a, 1);
    const uint64_t start = host.clock->millis();
    door_sleep(1000);
    EXPECT_GE(host.clock->millis() - start, 1000u);
    EXPECT_LE(fake::wait_count(), 2u);
}
