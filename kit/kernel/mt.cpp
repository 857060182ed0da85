// Multitasker detection, the poll-based yield, door_sleep and timer_wait.
#include "kit/kernel/mt.h"

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/base/session.h"
#include "kit/base/timer.h"
#include "kit/kernel/kernel.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

// Which descriptors were reported ready and have not been read since, and
// when the kernel next has something to do.
static struct MtState {
    Multitasker multitasker;
    bool link_unread;     // the connection was ready at the last wait
    bool console_unread;  // the keyboard was ready at the last wait
    const MtWatcher* watcher;  // a service with descriptors of its own, or null
    uint64_t kernel_due;  // host.clock->millis() of the kernel's next deadline; 0: unknown
} mt;

// Largest number of a watcher's descriptors in one wait.
constexpr int MT_MORE_MAX = 24;

// Forgets the multitasker and the unread descriptors.
void mt_reset() {
    mt = MtState{};
}

// No DOS multitasker exists here; the yield is the host's poll.
void mt_detect() {
    mt.multitasker = MT_NONE;
}

// The multitasker variable set by mt_detect.
Multitasker mt_multitasker() {
    return mt.multitasker;
}

// Milliseconds until `until`, the kernel's next deadline or the watcher's,
// whichever comes first; a kernel deadline that is unknown or already past
// counts as one tick away (the pass that would move it has not run).
static int mt_timeout(uint64_t until, bool kernel_runs) {
    uint64_t now = host.clock->millis();
    uint64_t kernel = mt.kernel_due > now ? mt.kernel_due : now + TIMER_TICK_MS;
    uint64_t wake = until < kernel || !kernel_runs ? until : kernel;
    // The watcher's own deadline, when it takes part in this wait.
    const uint64_t watcher_due =
        mt.watcher != nullptr && mt.watcher->due != nullptr && host.wait->wait_more != nullptr ? mt.watcher->due() : 0;
    if (watcher_due > now && watcher_due < wake) wake = watcher_due;
    if (wake <= now) return 0;
    uint64_t ms = wake - now;
    constexpr uint64_t longest = 24ull * 3600 * 1000;
    return static_cast<int>(ms < longest ? ms : longest);
}

// Waits on the connection and keyboard until `until` or, when a kernel pass
// follows, the kernel's next deadline; optionally also for output room, or
// for `also_fd` to become readable (true when it did). With `keys_end_wait`
// (a pass follows at once) keys already decoded into the keyboard buffer,
// also those a watcher has just handed over, make it only look at the
// descriptors and return.
static bool mt_wait(bool want_output, uint64_t until, bool kernel_runs = true, bool keys_end_wait = false,
                    int also_fd = -1) {
    int fds[3] = {-1, -1, -1};
    int count = 0;
    int link_fd = -1;
    int write_fd = -1;
    if (kit_state.port && kit_state.port->is_open) {
        // The port knows what to watch: the connection, or the UART's
        // wake-up (the connection then belongs to the line pump's thread).
        link_fd = com_wait_fd(kit_state.port);
        write_fd = want_output ? com_wait_write_fd(kit_state.port) : -1;
    } else {
        link_fd = host.link ? host.link->fd() : -1;
        write_fd = want_output ? link_fd : -1;
    }
    int console_fd = host.console ? host.console->fd() : -1;
    int link_slot = -1;
    int console_slot = -1;
    if (link_fd >= 0 && !mt.link_unread) {
        link_slot = count;
        fds[count++] = link_fd;
    }
    if (console_fd >= 0 && !mt.console_unread) {
        console_slot = count;
        fds[count++] = console_fd;
    }
    int also_slot = -1;
    if (also_fd >= 0) {
        also_slot = count;
        fds[count++] = also_fd;
    }
    WaitFd more[MT_MORE_MAX];
    int more_count = 0;
    if (mt.watcher != nullptr && host.wait->wait_more != nullptr) more_count = mt.watcher->fds(more, MT_MORE_MAX);
    const int timeout = keys_end_wait && kern_keys_waiting() ? 0 : mt_timeout(until, kernel_runs);
    int ready = more_count > 0 ? host.wait->wait_more(fds, count, write_fd, timeout, more, more_count)
                               : host.wait->wait(fds, count, write_fd, timeout);
    if (more_count > 0) mt.watcher->ready(more, more_count);
    if (link_slot >= 0 && (ready & (1 << link_slot))) mt.link_unread = true;
    if (console_slot >= 0 && (ready & (1 << console_slot))) mt.console_unread = true;
    return also_slot >= 0 && (ready & (1 << also_slot));
}

// One tick from now on the platform clock.
static uint64_t mt_next_tick() {
    return host.clock->millis() + TIMER_TICK_MS;
}

// What waits to be shown goes out before the kit blocks: the caller's
// collected output first, then the local screen (and the console's copy).
void mt_flush_output() {
    if (kit_state.port != nullptr) com_flush(kit_state.port);
    scr_flush();
}

// One blocking wait of at most a tick, after the output has gone.
void mt_yield() {
    mt_flush_output();
    mt_wait(false, mt_next_tick());
}

// One blocking wait that also ends when the connection takes output.
void mt_yield_output() {
    mt_flush_output();
    mt_wait(true, mt_next_tick());
}

// One blocking wait until `until` (or input, or the kernel's next deadline).
void mt_yield_until(uint64_t until, bool kernel_runs) {
    mt_flush_output();
    mt_wait(false, until, kernel_runs, kernel_runs);
}

// One blocking wait until `until` that also ends when `fd` is readable.
bool mt_yield_until_readable(int fd, uint64_t until) {
    mt_flush_output();
    return mt_wait(false, until, true, true, fd);
}

// The kernel's next deadline, for the waits that end by it.
void mt_set_kernel_due(uint64_t when) {
    mt.kernel_due = when;
}

// The kernel has drained these inputs: watch them again.
void mt_input_taken(bool link, bool console) {
    if (link) mt.link_unread = false;
    if (console) mt.console_unread = false;
}

// Adds a service's descriptors to every following wait (null: none).
void mt_watch(const MtWatcher* watcher) {
    mt.watcher = watcher;
}

// A wait on `fd` alone (or on nothing), for threads and times without a
// session: one poll, until `until` at the latest.
bool mt_wait_alone(int fd, uint64_t until) {
    const uint64_t now = host.clock->millis();
    if (now >= until) return false;
    const uint64_t left = until - now;
    const int timeout = left < 0x7FFFFFFFu ? static_cast<int>(left) : 0x7FFFFFFF;
    return host.wait->wait(&fd, fd >= 0 ? 1 : 0, -1, timeout) != 0;
}

// True when a wait may use the session's poll: this is its thread and it
// runs (a wait before the first call of a session starts it).
static bool mt_session_wait() {
    return session_thread_ok() && !kit_state.session_ended;
}

// Yields once for 0, else until a timer of that length has run out. In a
// thread other than the session's, or after its end, a plain sleep.
extern "C" TESSALINE_API void door_sleep(uint32_t milliseconds) {
    if (!mt_session_wait() || !kit_start()) {
        Timer alone;
        timer_start(&alone, milliseconds != 0 ? milliseconds : TIMER_TICK_MS);
        while (!timer_elapsed(&alone)) mt_wait_alone(-1, timer_end_ms(&alone));
        return;
    }
    if (milliseconds == 0) {
        mt_yield();
        return;
    }
    Timer timer;
    timer_start(&timer, milliseconds);
    timer_wait(&timer);
}

// Yields until the timer has run out, blocking until its end; a null timer
// is refused.
extern "C" TESSALINE_API void timer_wait(const Timer* timer) {
    if (timer == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    if (!mt_session_wait()) {
        while (!timer_elapsed(timer)) mt_wait_alone(-1, timer_end_ms(timer));
        return;
    }
    while (!timer_elapsed(timer)) mt_yield_until(timer_end_ms(timer), false);
}

}  // namespace tessaline::detail
