// The kernel poll: carrier, received bytes, sysop keys, status line, time
// charging and inactivity, and the way out of a session.
#include "kit/kernel/kernel.h"

#include <cstdio>
#include <cstdlib>

#include "kit/base/control.h"
#include "kit/base/input_queue.h"
#include "kit/base/keydec.h"
#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/kernel/file_error.h"
#include "kit/kernel/kbd.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/sig.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

KernelLinks kern_links;

// The kernel's private state.
static struct KernelState {
    bool started;                     // kern_init has run
    bool busy;                        // a pass is running (also set for good at exit)
    bool exited;                      // kern_exit_reason has run
    int64_t status_next_update;       // next periodic status-line update
    bool status_enabled_seen;         // status_enabled as the previous pass saw it
    int64_t next_minute_time;         // when the next minute of time_left is charged
    uint16_t deferred_sysop_request;  // bit 0: chat key pressed while a sysop hook ran
    bool inactivity_warned;           // the warning was shown in this idle period
    uint16_t inactivity_timeout_seen; // inactivity_timeout as the previous check saw it
    bool in_sysop_shell;              // the sysop's shell is running
    char display_stop_key;            // 's' or 'p' noted for display-file output
    char message[256];                // the formatted time warning
    int64_t notice_until;             // a notice covers the status line until then (0: none)
    KeyDecoder caller_decoder{KEYDEC_CALLER};  // the caller's escape sequences
    Timer caller_escape;              // runs while the caller's decoder waits for more
    DecodedKey caller_keys[2 * KEYDEC_KEYS_PER_STEP];  // decoded, waiting for room in the queue
    uint8_t caller_key_count;
} kern;

// Puts the kernel state and the links back to program start.
void kern_reset() {
    kern = KernelState{};
    kern_links = KernelLinks{};
}

// Calendar seconds now.
static int64_t kern_now() {
    return host.clock->now();
}

// Writes text for the caller and the local screen through the door's output.
static void show_text(const char* text) {
    if (kern_links.show_text) kern_links.show_text(text);
}

// Shows a kit message through the application's hook, else to both sides.
static void kern_show(const char* text) {
    if (text == nullptr) return;
    if (door_control.hook_status_message) door_control.hook_status_message(text);
    else show_text(text);
}

// Writes `format` with its first %d (or %i) replaced by `value` and %% by %;
// any other conversion is copied as it stands, so a replaced prompt can
// never read arguments that are not there.
static void kern_format_number(char* out, size_t size, const char* format, int value) {
    size_t n = 0;
    bool used = false;
    for (const char* p = format; *p && n + 1 < size; p++) {
        if (p[0] == '%' && p[1] == '%') {
            out[n++] = '%';
            p++;
        } else if (p[0] == '%' && (p[1] == 'd' || p[1] == 'i') && !used) {
            char digits[16];
            int len = snprintf(digits, sizeof digits, "%d", value);
            for (int i = 0; i < len && n + 1 < size; i++) out[n++] = digits[i];
            used = true;
            p++;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

// Switches the status line to page n when the status module is linked in.
static void kern_set_status_line(uint8_t page) {
    if (kern_links.set_status_line) kern_links.set_status_line(page);
}

// Logs standard event n when a log is open.
static void kern_log(int event) {
    if (kit_state.log_event) kit_state.log_event(event);
}

// Runs a sysop hook with in_sysop_hook set around it.
static void kern_run_sysop_hook(DoorHook hook) {
    if (hook == nullptr) return;
    kit_state.in_sysop_hook = true;
    hook();
    kit_state.in_sysop_hook = false;
}

// Starts the status and minute clocks from now, status line enabled.
void kern_init() {
    int64_t now = kern_now();
    kern.started = true;
    kern.status_next_update = now + 3;
    kern.next_minute_time = now + 60;
    door_control.status_enabled = true;
    kern.status_enabled_seen = true;
    kern.deferred_sysop_request = 0;
    kern.busy = false;
    kern.exited = false;  // a kit started again after a door_exit that returned
}

// The table entry when the table is switched on, else reason - 1.
int kern_exit_errorlevel(ExitReason reason) {
    if (door_control.custom_errorlevels[0] != 0 && reason >= 1 && reason <= 7)
        return door_control.custom_errorlevels[reason];
    return reason - 1;
}

// Hang-up for the sysop's hang-up and for inactivity.
bool kern_exit_hangs_up(ExitReason reason) {
    return reason == EXIT_HANGUP || reason == EXIT_INACTIVITY;
}

// Marks the kernel busy for good and shuts the door with the reason's errorlevel.
void kern_exit_reason(ExitReason reason) {
    kern.busy = true;
    kern.exited = true;
    kit_state.last_exit_reason = static_cast<uint8_t>(reason - 1);
    kit_seam.exit_for(reason, kern_exit_errorlevel(reason), kern_exit_hangs_up(reason));
}

// Queues one event; notes stop and pause keys for display-file output
// (a scan code too: Down's is 'P', Delete's 'S').
static void kern_queue_event(InputKind kind, char ch, uint8_t from_remote) {
    InputEvent e{kind, from_remote, ch};
    queue_push(kit_state.input_queue, &e);
    switch (ch) {
    case 0x03: case 0x0B: case 0x18: case 'S': case 's':
        kern.display_stop_key = 's';
        break;
    case 'P': case 'p':
        kern.display_stop_key = 'p';
        break;
    default:
        break;
    }
}

// Queues one key; the caller's keys are dropped while their keyboard is off.
void kern_push_key(char ch, uint8_t from_remote) {
    if (from_remote && !door_control.user_keyboard_on) return;
    if (from_remote) kit_state.caller_last_key = host.clock->now();
    kern_queue_event(INPUT_KEY, ch, from_remote);
}

// Queues a local key word: extended keys as NUL and then the scan code.
void kern_push_local_key(uint16_t key) {
    if (door_control.disable_flags & DISABLE_LOCAL_KEYS) return;
    uint8_t low = key & 0xFF;
    if (low == 0) {
        kern_push_key(0, 0);
        kern_queue_event(INPUT_SCAN_CODE, static_cast<char>(key >> 8), 0);
    } else {
        kern_push_key(static_cast<char>(low), 0);
    }
}

// Queues a key the caller's terminal sent: a character as itself, an
// extended key (a cursor or function key's sequence) as NUL and its scan
// code, as the sysop's keyboard gives it. It goes into the queue only,
// never to the sysop's key table, and its scan code is no stop or pause
// key for display files. False when the queue lacks room for it.
static bool kern_push_caller_key(DecodedKey key) {
    InputQueue* q = kit_state.input_queue;
    const bool extended = (key.word & 0xFF) == 0 && key.word != 0;
    if (door_control.user_keyboard_on && queue_room(q) < (extended ? 2 : 1)) return false;
    if (!extended) {
        kern_push_key(static_cast<char>(key.word & 0xFF), 1);
    } else if (door_control.user_keyboard_on) {
        kit_state.caller_last_key = host.clock->now();
        const InputEvent nul{INPUT_KEY, 1, 0};
        const InputEvent scan{INPUT_SCAN_CODE, 1, static_cast<char>(key.word >> 8)};
        queue_push(q, &nul);
        queue_push(q, &scan);
    }
    return true;
}

// Queues the caller's decoded keys that wait for room; false when some still wait.
static bool kern_flush_caller_keys() {
    int done = 0;
    while (done < kern.caller_key_count && kern_push_caller_key(kern.caller_keys[done])) done++;
    for (int i = done; i < kern.caller_key_count; i++) kern.caller_keys[i - done] = kern.caller_keys[i];
    kern.caller_key_count = static_cast<uint8_t>(kern.caller_key_count - done);
    return kern.caller_key_count == 0;
}

// Adds keys the caller's decoder finished to those waiting for the queue.
static void kern_hold_caller_keys(const DecodedKey* keys, int n) {
    for (int i = 0; i < n; i++) kern.caller_keys[kern.caller_key_count++] = keys[i];
}

// Forgets a half-received sequence of the caller and decoded keys not yet queued.
void kern_forget_caller_keys() {
    kern.caller_decoder = KeyDecoder{KEYDEC_CALLER};
    kern.caller_key_count = 0;
}

// The sysop's shell: hooks and prompts around the spawned command processor.
static void kern_shell_action() {
    if (kit_state.in_sysop_hook) return;
    kern_log(6);
    kern_run_sysop_hook(door_control.hook_before_shell);
    if (door_control.prompt_before_shell) show_text(door_control.prompt_before_shell);
    const char* program = getenv("COMSPEC");
    if (program == nullptr || program[0] == '\0') program = getenv("SHELL");
    if (program == nullptr || program[0] == '\0') program = "/bin/sh";
    kern.in_sysop_shell = true;
    if (kern_links.spawn) kern_links.spawn(program);
    kern.in_sysop_shell = false;
    if (door_control.prompt_after_shell) show_text(door_control.prompt_after_shell);
    kern_run_sysop_hook(door_control.hook_after_shell);
    kern_log(7);
}

// The chat key: deferred while a sysop hook runs, ends a running chat, or
// runs chat with the busy flag cleared so chat's own passes are real.
static void kern_chat_action() {
    if (kit_state.in_sysop_hook && !door_control.chat_active) {
        kern.deferred_sysop_request ^= 1;
    } else if (door_control.chat_active) {
        door_control.chat_active = false;
    } else if (kern_links.chat_run) {
        kern.busy = false;
        kern_links.chat_run();
        kern.busy = true;
    }
}

// True when `key` is the non-empty slot value `slot`.
static bool kern_is(uint16_t key, uint16_t slot) {
    return slot != 0 && key == slot;
}

// What a dispatched key asks of the rest of the pass.
enum KernNext { KERN_NEXT_KEY, KERN_STATUS_NOW, KERN_STOP };

// Acts on one local key word by the dispatch table; the first matching row acts.
static KernNext kern_dispatch(uint16_t key) {
    DoorControl& dc = door_control;
    if (kern_is(key, dc.key_hangup)) {
        kern_exit_reason(EXIT_HANGUP);
        return KERN_STOP;
    } else if (kern_is(key, dc.key_drop_to_bbs)) {
        kern_exit_reason(EXIT_TO_BBS);
        return KERN_STOP;
    } else if (kern_is(key, dc.key_shell)) {
        kern_shell_action();
        return KERN_NEXT_KEY;
    } else if (kern_is(key, dc.key_chat)) {
        kern_chat_action();
        return KERN_NEXT_KEY;
    } else if (kern_is(key, dc.key_sysop_next)) {
        dc.sysop_next = !dc.sysop_next;
        return KERN_STATUS_NOW;
    } else if ((key & 0xFF) == 0x1B && dc.chat_active) {
        dc.chat_active = false;
        return KERN_NEXT_KEY;
    } else if (kern_is(key, dc.key_lockout)) {
        dc.security_level = 0;
        kern_exit_reason(EXIT_HANGUP);
        return KERN_STOP;
    } else if (kern_is(key, dc.key_keyboard_off)) {
        dc.user_keyboard_on = !dc.user_keyboard_on;
        return KERN_STATUS_NOW;
    } else if (kern_is(key, dc.key_time_up)) {
        if (dc.time_left < 1440) dc.time_left++;
        return KERN_STATUS_NOW;
    } else if (kern_is(key, dc.key_time_down)) {
        if (dc.time_left > 0) dc.time_left--;
        return KERN_STATUS_NOW;
    } else {
        for (uint8_t i = 0; i < 9; i++) {
            if (!kern_is(key, dc.key_status[i])) continue;
            if (i != kit_state.status_page && dc.status_enabled) kern_set_status_line(i);
            return KERN_NEXT_KEY;
        }
        for (int i = 0; i < dc.custom_key_count && i < CUSTOM_KEY_MAX; i++) {
            if (!kern_is(key, dc.custom_keys[i])) continue;
            dc.last_custom_key = key;
            if (kit_state.status_handler) kit_state.status_handler(21);
            if (dc.custom_key_fns[i]) dc.custom_key_fns[i]();
            return KERN_NEXT_KEY;
        }
    }
    if (dc.hook_local_key) dc.hook_local_key(key);
    kern_push_local_key(key);
    return KERN_NEXT_KEY;
}

// The caller's side: carrier, then received bytes through the caller's key
// decoder into the queue, as many as it has room for; the rest wait in the
// port and the system's buffer. An escape sequence left unfinished by the
// bytes of this pass starts (or restarts) the escape timeout; once it has
// run out, what is pending is forced out (a lone ESC is ESC).
static void kern_remote_side() {
    ComPort* port = kit_state.port;
    if (port == nullptr) return;
    uint8_t present = 0;
    com_carrier(port, &present);
    if (sig_caller_gone()) present = 0;  // SIGHUP, SIGPIPE: the caller is gone
    if (!present && !(door_control.disable_flags & DISABLE_CARRIER_CHECK)) {
        kern_exit_reason(EXIT_CARRIER_LOST);
        return;
    }
    uint8_t byte;
    bool held = false;
    bool fed = false;
    for (;;) {
        if (!kern_flush_caller_keys() ||
            (door_control.user_keyboard_on && queue_room(kit_state.input_queue) == 0)) {
            // Keys that wait for room are the caller's activity all the same.
            int16_t waiting = 0;
            if (com_rx_available(port, &waiting) == COM_OK && waiting != 0) queue_touch(kit_state.input_queue);
            held = true;
            break;
        }
        if (com_receive(port, &byte, false) != COM_OK) break;
        DecodedKey keys[KEYDEC_KEYS_PER_STEP];
        kern_hold_caller_keys(keys, keydec_feed(&kern.caller_decoder, byte, keys));
        fed = true;
    }
    if (keydec_pending(&kern.caller_decoder)) {
        if (fed) {
            timer_start(&kern.caller_escape, KEYDEC_ESCAPE_MS);
        } else if (!held && timer_elapsed(&kern.caller_escape)) {
            DecodedKey keys[KEYDEC_KEYS_PER_STEP];
            kern_hold_caller_keys(keys, keydec_force(&kern.caller_decoder, keys));
            if (!kern_flush_caller_keys()) held = true;
        }
    }
    // A hung-up connection stays readable for ever, and so does one whose
    // bytes wait for room in the queue: it is watched again only once it
    // was read dry while the caller is there, so waits do not spin.
    if (present && !held) mt_input_taken(true, false);
}

// A local session has no caller's line: the sysop's terminal hanging up
// (SIGHUP) or ending its input ends the call as a lost carrier would.
static bool kern_local_terminal_gone() {
    return kbd_console_gone() || sig_caller_gone();
}

// The local keyboard loop: every key waiting is dispatched in this pass
// (a status change is drawn once after them); returns how the pass goes on.
static KernNext kern_local_keys() {
    KernNext result = KERN_NEXT_KEY;
    for (;;) {
        if ((kern.deferred_sysop_request & 1) && !kit_state.in_sysop_hook) {
            kern.deferred_sysop_request &= static_cast<uint16_t>(~1u);
            kern_chat_action();
        }
        if ((door_control.disable_flags & DISABLE_LOCAL_KEYBOARD) || door_control.silent_mode) return result;
        bool waiting = kbd_key_waiting();
        // Keys wait in the keyboard buffer (and the terminal) until the
        // queue has room for an extended key's two events.
        bool queue_full = queue_room(kit_state.input_queue) < 2;
        mt_input_taken(false, !kbd_console_gone() && !kbd_console_held() && !queue_full);
        if (!waiting || queue_full) return result;
        KernNext next = kern_dispatch(kbd_read_key());
        if (next == KERN_STOP) return next;
        if (next == KERN_STATUS_NOW) result = next;
    }
}

// Whether keys wait in the keyboard buffer that a pass would take now (not
// from inside a pass, nor while the queue lacks room for them).
bool kern_keys_waiting() {
    const DoorControl& dc = door_control;
    if (kern.busy || !kit_state.kit_initialised) return false;
    if (kern.caller_key_count > 0 && queue_room(kit_state.input_queue) >= 2) return true;
    if ((dc.disable_flags & DISABLE_LOCAL_KEYBOARD) || dc.silent_mode) return false;
    return queue_room(kit_state.input_queue) >= 2 && kbd_keys_buffered();
}

// Status-line upkeep before the periodic update: enable changes and full
// redraws; true when the update is due.
static bool kern_status_due() {
    if (kern.notice_until != 0 && kern_now() >= kern.notice_until) {
        kern.notice_until = 0;
        door_control.status_refresh = true;  // the status line comes back whole
    }
    if (door_control.status_enabled != kern.status_enabled_seen) {
        kern_set_status_line(0);
        kern.status_enabled_seen = door_control.status_enabled;
    }
    if (door_control.status_refresh) {
        kern_set_status_line(kit_state.status_page);
        door_control.status_refresh = false;
    }
    return kern_now() > kern.status_next_update || kit_state.status_update_now;
}

// The periodic status update, drawn on the whole screen with the cursor hidden.
static void kern_status_update() {
    kern.status_next_update = kern_now() + 3;
    kit_state.status_update_now = false;
    if (!door_control.status_enabled || kit_state.status_page == 8 || kit_state.status_handler == nullptr)
        return;
    scr_save_state();
    scr_window(1, 1, 80, 25);
    scr_cursor(false);
    kit_state.status_handler(static_cast<uint8_t>(kit_state.status_page + 10));
    scr_restore_state();
    scr_cursor(true);
}

// Inactivity warning and time-out, minute charging, time warnings, time-up.
void kern_check_time() {
    DoorControl& dc = door_control;
    InputQueue* q = kit_state.input_queue;
    int64_t now = kern_now();
    if (dc.inactivity_timeout != kern.inactivity_timeout_seen) {
        if (kern.inactivity_timeout_seen == 0) queue_touch(q);  // a fresh idle period
        kern.inactivity_timeout_seen = dc.inactivity_timeout;
    }
    if (q != nullptr) {
        int64_t last = queue_last_activity(q);
        bool supervised = dc.inactivity_timeout != 0 && !dc.inactivity_suspended;
        if (last + dc.inactivity_timeout < now) {
            if (supervised) {
                kern_show(dc.prompt_inactivity_timeout);
                kern_exit_reason(EXIT_INACTIVITY);
                return;
            }
        } else if (last + dc.inactivity_timeout < now + dc.inactivity_warning) {
            if (!kern.inactivity_warned && supervised) {
                kern_show(dc.prompt_inactivity_warning);
                kern.inactivity_warned = true;
            }
        } else {
            kern.inactivity_warned = false;
        }
    }
    if (dc.chat_active) kern.next_minute_time = kern_now() + 60;  // chat is not charged
    bool limited = !(dc.disable_flags & DISABLE_TIME_LIMIT);
    if (now >= kern.next_minute_time) {
        kern.next_minute_time += 60;
        kit_state.status_update_now = true;
        dc.time_left--;
        if (dc.time_left >= 1 && dc.time_left <= 3 && limited && dc.prompt_time_warning) {
            kern_format_number(kern.message, sizeof kern.message, dc.prompt_time_warning, dc.time_left);
            kern_show(kern.message);
        }
    }
    if (dc.time_left <= 0 && limited) {
        kern_show(dc.prompt_time_up);
        kern_exit_reason(EXIT_TIME_EXPIRED);
    }
}

// The platform clock's millisecond at which calendar second `second` has
// begun; with a real calendar clock a few milliseconds later, so that the
// seconds counter read by the pass has surely moved on.
static uint64_t kern_millis_at_second(int64_t second) {
    const ClockOps* clock = host.clock;
    uint64_t millis = clock->millis();
    int64_t now_ms = clock->now_ms ? clock->now_ms() : clock->now() * 1000 + static_cast<int64_t>(millis % 1000);
    int64_t ahead = second * 1000 - now_ms;
    if (ahead < 0) ahead = 0;
    return millis + static_cast<uint64_t>(ahead) + (clock->now_ms ? 10u : 0u);
}

// When the next pass has something to do: the next status update (while a
// status line is shown), minute charge or inactivity warning or time-out,
// else a tick from now when something must be looked at regularly (modem
// carrier, the application's kernel hook, a half-typed key sequence).
static uint64_t kern_next_due() {
    DoorControl& dc = door_control;
    bool carrier_looked_at = dc.baud != 0 && kit_state.port != nullptr &&
                             !(dc.disable_flags & DISABLE_CARRIER_CHECK) && !com_hangup_wakes(kit_state.port);
    if (carrier_looked_at || dc.hook_kernel || kbd_sequence_pending() || keydec_pending(&kern.caller_decoder) ||
        kern.caller_key_count > 0 || kit_state.status_update_now ||
        dc.status_refresh || kern.deferred_sysop_request)
        return host.clock->millis() + TIMER_TICK_MS;
    int64_t second = kern.next_minute_time;  // charged once now >= it
    auto sooner = [&second](int64_t s) { if (s < second) second = s; };
    if (dc.status_enabled && kit_state.status_page != 8 && kit_state.status_handler != nullptr)
        sooner(kern.status_next_update + 1);  // updated once now > it
    InputQueue* q = kit_state.input_queue;
    if (q != nullptr && dc.inactivity_timeout != 0 && !dc.inactivity_suspended) {
        int64_t last = queue_last_activity(q);
        if (!kern.inactivity_warned) sooner(last + dc.inactivity_timeout - dc.inactivity_warning + 1);
        sooner(last + dc.inactivity_timeout + 1);
    }
    return kern_millis_at_second(second);
}

// One supervision pass.
extern "C" TESSALINE_API void door_kernel() {
    if (!kit_start()) return;
    if (kern.busy) return;
    if (!kern.started) kern_init();  // start-up completion has not set the clocks yet
    kern.busy = true;
    sig_check_terminate();  // SIGTERM, SIGINT: the program ends through its exit handler
    file_error_show_pending();  // files the door's other threads could not open or write
    if (door_control.hook_kernel) door_control.hook_kernel();
    if (door_control.baud != 0) {
        kern_remote_side();
        if (kern.exited) return;
    }
    KernNext next = kern_local_keys();
    if (kern.exited) return;
    if (door_control.baud == 0 && kern_local_terminal_gone()) {
        kern_exit_reason(EXIT_CARRIER_LOST);
        return;
    }
    if (next == KERN_STATUS_NOW || kern_status_due()) kern_status_update();
    kern_check_time();
    if (kern.exited) return;
    timer_start(&kit_state.kernel_timer, 250);
    mt_set_kernel_due(kern_next_due());
    kern.busy = false;
}

// Shows a notice on the status line's first row (black on light grey) for
// `seconds`; the next pass after that draws the status line again.
void kern_status_notice(const char* text, int seconds) {
    char row[81];
    snprintf(row, sizeof row, "%-80.80s", text);
    scr_save_state();
    scr_window(1, 1, 80, 25);
    scr_set_attrib(0x70);
    scr_gotoxy(1, 24);
    scr_puts(row);
    scr_restore_state();
    kern.notice_until = kern_now() + seconds;
}

// Appends a custom key while fewer than 16 are held.
void kern_add_custom_key(uint16_t key) {
    if (door_control.custom_key_count >= CUSTOM_KEY_MAX) return;
    door_control.custom_keys[door_control.custom_key_count++] = key;
}

// Drops the first entry equal to the key; the last entry fills its place.
void kern_remove_custom_key(uint16_t key) {
    DoorControl& dc = door_control;
    for (int i = 0; i < dc.custom_key_count && i < CUSTOM_KEY_MAX; i++) {
        if (dc.custom_keys[i] != key) continue;
        int last = dc.custom_key_count - 1;
        if (i != last) dc.custom_keys[i] = dc.custom_keys[last];
        dc.custom_key_count--;
        return;
    }
}

// Hands the noted stop or pause key to display output and forgets it.
char kern_take_display_stop_key() {
    char k = kern.display_stop_key;
    kern.display_stop_key = 0;
    return k;
}

// Whether the sysop's shell runs now.
bool kern_in_sysop_shell() {
    return kern.in_sysop_shell;
}

// When the next minute is charged.
int64_t kern_next_minute_time() {
    return kern.next_minute_time;
}

// Moves the next minute charge (spawned programs).
void kern_set_next_minute_time(int64_t when) {
    kern.next_minute_time = when;
}

}  // namespace tessaline::detail
