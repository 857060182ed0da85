// Multitasker detection, the poll-based yield, door_sleep and sys_exit.
#include "kit/kernel/mt.h"

#include <cstdlib>

#include "kit/core/control.h"
#include "kit/core/door_init.h"
#include "kit/kernel/timer.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/serial/com_port.h"

// Which descriptors were reported ready and have not been read since.
static struct MtState {
    Multitasker multitasker;
    bool link_unread;     // the connection was ready at the last wait
    bool console_unread;  // the keyboard was ready at the last wait
    const MtWatcher* watcher;  // a service with descriptors of its own, or null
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

// Waits one tick on the connection and keyboard, optionally for output room.
static void mt_wait(bool want_output) {
    int fds[2] = {-1, -1};
    int count = 0;
    int link_fd = host.link ? host.link->fd() : -1;
    int write_fd = want_output ? link_fd : -1;
    if (kit_state.port && kit_state.port->is_open) {
        // The port knows what to watch: the connection, or the UART's wake-up.
        link_fd = com_wait_fd(kit_state.port);
        write_fd = want_output ? com_wait_write_fd(kit_state.port) : -1;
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
    WaitFd more[MT_MORE_MAX];
    int more_count = 0;
    if (mt.watcher != nullptr && host.wait->wait_more != nullptr) more_count = mt.watcher->fds(more, MT_MORE_MAX);
    int ready = more_count > 0
                    ? host.wait->wait_more(fds, count, write_fd, static_cast<int>(TIMER_TICK_MS), more, more_count)
                    : host.wait->wait(fds, count, write_fd, static_cast<int>(TIMER_TICK_MS));
    if (more_count > 0) mt.watcher->ready(more, more_count);
    if (link_slot >= 0 && (ready & (1 << link_slot))) mt.link_unread = true;
    if (console_slot >= 0 && (ready & (1 << console_slot))) mt.console_unread = true;
}

// One blocking wait of at most a tick, after the local screen's repaint.
void mt_yield() {
    scr_flush();
    mt_wait(false);
}

// One blocking wait that also ends when the connection takes output.
void mt_yield_output() {
    scr_flush();
    mt_wait(true);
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

// Yields once for 0, else until a timer of that length has run out.
void door_sleep(uint32_t milliseconds) {
    if (!kit_state.kit_initialised) door_init();
    if (milliseconds == 0) {
        mt_yield();
        return;
    }
    Timer timer;
    timer_start(&timer, milliseconds);
    timer_wait(&timer);
}

// Leaves through exit() so the exit handlers run.
void sys_exit(int errorlevel) {
    exit(errorlevel & 0xFF);
}
