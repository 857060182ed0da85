// The kernel poll: the supervision pass every wait runs.
//
// Principles of operation
// - `door_kernel` has no thread of its own: every key wait, the page rings,
//   chat, the port's idle callback and output (every 250 ms) call it. One
//   pass, in order: the caller's side (carrier, received bytes into the
//   input queue), the sysop's keys on the local keyboard, the status line
//   (every 3 seconds or on request), then time and inactivity.
// - A busy flag makes nested calls (output or the port's idle callback
//   inside a pass) return at once. When a rule ends the session the pass
//   leaves through `kern_exit_reason`, which calls door_exit and never
//   returns (unless `exit_returns` is set; the flag then stays set and no
//   further pass runs).
// - The caller's bytes pass the key decoder (kit/base/keydec.h, the
//   caller's profile): a cursor, editing or function key's escape sequence
//   is queued as the extended key the sysop's keyboard gives for it (NUL,
//   then the scan code), any other sequence is dropped whole, and a lone ESC
//   is queued once the escape timeout has run out. A caller's key is never
//   dispatched as a sysop key.
// - Sysop key slots hold whole BIOS key words (Alt-C 0x2E00 is not the
//   letter c 0x2E63); a slot holding 0 has no key and matches nothing.
// - Actions of modules above the kernel (sysop chat, the sysop's shell,
//   switching the status page) go through `kern_links`; a null entry means
//   that module is not linked in and the key does nothing.
#pragma once

#include <tessaline/session.h>

#include <cstdint>

namespace tessaline::detail {

// Entry points of the modules above the kernel; null = not linked in.
struct KernelLinks {
    void (*chat_run)();                     // sysop chat, returns when it ends
    int (*spawn)(const char* program);      // runs the sysop's shell program
    void (*set_status_line)(uint8_t page);  // shows status page 0..7, 8 = none
    void (*show_text)(const char* text);    // writes text for the caller and the local screen
};
extern KernelLinks kern_links;

// Sets the kernel's clocks and flags for a new session (start-up completion).
void kern_init();
// Queues a BIOS key word from the local keyboard (extended keys as NUL + scan code).
void kern_push_local_key(uint16_t key);
// Queues one character; the caller's keys are dropped while their keyboard is off.
void kern_push_key(char ch, uint8_t from_remote);
// Forgets what the caller's line has half sent (an unfinished escape
// sequence) and the caller's decoded keys that wait for room in the queue.
void kern_forget_caller_keys();
// True when decoded keys wait that the next pass would dispatch: a wait
// followed by a pass must not sleep then.
bool kern_keys_waiting();
// Time-limit and inactivity supervision of one pass.
void kern_check_time();
// Ends the session for `reason` through door_exit.
void kern_exit_reason(ExitReason reason);
// Errorlevel of an exit reason (the errorlevel table when switched on).
int kern_exit_errorlevel(ExitReason reason);
// Whether an exit reason hangs up the line.
bool kern_exit_hangs_up(ExitReason reason);
// Covers the status line's first row with a notice for `seconds`.
void kern_status_notice(const char* text, int seconds);
// Adds a custom sysop key (at most 16).
void kern_add_custom_key(uint16_t key);
// Removes a custom sysop key (the last entry takes its place).
void kern_remove_custom_key(uint16_t key);
// 's' or 'p' when a stop or pause key was queued since the last take; clears it.
char kern_take_display_stop_key();
// Whether the sysop's shell is running (its time is not charged).
bool kern_in_sysop_shell();
// When the next minute of time_left is charged (calendar seconds).
int64_t kern_next_minute_time();
void kern_set_next_minute_time(int64_t when);
// Puts the kernel's private state back to program start.
void kern_reset();

}  // namespace tessaline::detail
