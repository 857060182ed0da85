// Giving up the processor and sleeping.
//
// Principles of operation
// - `mt_yield` is the kit's one blocking wait: it sends the caller's
//   collected output and the local screen's pending repaint, then waits in
//   the host's poll on the caller's connection and the local keyboard for at
//   most one clock tick, returning as soon as input arrives. Every wait of the kit ends here; nothing spins.
// - Waits that know their end (`mt_yield_until`: a timer, a key with or
//   without a time limit) block until then or until the kernel's next
//   deadline (`mt_set_kernel_due`: a status update, a minute to charge, an
//   inactivity warning, or a tick when the kernel must look regularly), so an
//   idle door wakes only when something is due. Such a wait does not sleep
//   while decoded keys that the following pass would take wait in the
//   keyboard buffer (a sysop console's keys, handed over by its watcher).
// - Input that nobody takes would make the poll return at once again and
//   again (a key that arrives during `door_sleep`, which runs no kernel
//   pass, or a connection that has hung up). A descriptor that was reported
//   ready is therefore left out of the following waits until the kernel has
//   taken the input (`mt_input_taken`); meanwhile those waits last their
//   full tick.
// - `mt_detect` finds no DOS multitasker on this platform: the yield is the
//   poll whatever the multitasker variable says.
// - A service with descriptors of its own (the sysop console sockets)
//   registers an `MtWatcher`: each wait asks it which descriptors to watch
//   beside the connection and the keyboard, and lets it serve the ready
//   ones right after the poll; a deadline it has ends the wait too.
#pragma once

#include <tessaline/session.h>

#include <cstdint>

namespace tessaline::detail {

struct WaitFd;

// A service whose descriptors the kit's wait watches too.
struct MtWatcher {
    // Fills at most `cap` descriptors to watch; returns their count.
    int (*fds)(WaitFd* out, int cap);
    // Serves the descriptors of the last wait that were found ready.
    void (*ready)(const WaitFd* fds, int count);
    // host.clock->millis() by which a wait must end so that the service
    // can act on a deadline of its own (0: none); may be null.
    uint64_t (*due)(){};
};

// The multitasker found at start-up.
enum Multitasker : uint16_t {
    MT_NONE = 0,
    MT_DESQVIEW = 1,
    MT_WINDOWS = 2,
    MT_OS2 = 3,
};

// Sets the multitasker variable; called once by door_init.
void mt_detect();
// The multitasker variable.
Multitasker mt_multitasker();
// Sends the caller's collected output and repaints the local screen, as
// every wait does before it blocks.
void mt_flush_output();
// Blocks for at most one clock tick, or until input arrives.
void mt_yield();
// As mt_yield, but also returns as soon as the caller's connection can take
// more output (for writers waiting for room).
void mt_yield_output();
// Blocks until host.clock->millis() reaches `until`, input arrives, or, when
// the caller runs a kernel pass after the wait (`kernel_runs`), the kernel's
// next deadline comes (a past or unknown one counts as a tick); with
// `kernel_runs` it does not block at all while keys wait in the keyboard
// buffer for that pass.
void mt_yield_until(uint64_t until, bool kernel_runs);
// As mt_yield_until with a kernel pass after it, but also ends as soon as
// `fd` is readable (a lock request answered); true when it is.
bool mt_yield_until_readable(int fd, uint64_t until);
// One wait in the platform's poll until host.clock->millis() reaches
// `until` or `fd` (-1: none) is readable (a signal may end it sooner),
// watching nothing of the session's (no connection, keyboard, flush or
// kernel deadline): the wait of a thread other than the session's, or one
// without a running session. True when `fd` was readable.
bool mt_wait_alone(int fd, uint64_t until);
// Records when the kernel next has something to do (host.clock->millis()).
void mt_set_kernel_due(uint64_t when);
// Tells the wait that the kernel has read everything waiting on the
// connection and/or the keyboard, so those descriptors are watched again.
void mt_input_taken(bool link, bool console);
// Makes every following wait watch `watcher`'s descriptors too (null: none).
void mt_watch(const MtWatcher* watcher);

// Puts the wait's state back to program start.
void mt_reset();

}  // namespace tessaline::detail
