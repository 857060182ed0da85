// The host side of the emulated PC: the thread that runs the line pump and
// the descriptors that wake it and the main line.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kit/platform/machine.h"

static struct MachinePosixState {
    std::thread* pump;          // the host thread, while attached
    std::atomic<bool> stop;
    std::atomic<bool> kicked;   // a kick is pending in kick_fd
    int kick_fd = -1;           // wakes the pump: main-line register changes, stop
    int wake_fd = -1;           // wakes the main line: interrupts were delivered
} mposix;

// Adds one to an eventfd.
static void bump(int fd) {
    uint64_t one = 1;
    ssize_t r = write(fd, &one, sizeof one);
    (void)r;
}

// Empties an eventfd.
static void drain(int fd) {
    uint64_t value;
    ssize_t r = read(fd, &value, sizeof value);
    (void)r;
}

// The pump thread: a round, then sleep in poll until the connection, a kick
// or the next tick (modem lines and hang-ups are sampled once a tick).
static void pump_main() {
    while (!mposix.stop.load()) {
        machine_round();
        bool input, output;
        machine_pump_wants(&input, &output);
        pollfd fds[3];
        int n = 0;
        fds[n++] = pollfd{mposix.kick_fd, POLLIN, 0};
        int in_fd = host.link->fd();
        int out_fd = host.link->out_fd ? host.link->out_fd() : in_fd;
        if (input && in_fd >= 0) fds[n++] = pollfd{in_fd, POLLIN, 0};
        if (output && out_fd >= 0) {
            if (n == 2 && out_fd == in_fd)
                fds[1].events |= POLLOUT;
            else
                fds[n++] = pollfd{out_fd, POLLOUT, 0};
        }
        poll(fds, static_cast<nfds_t>(n), 55);
        if (fds[0].revents & POLLIN) {
            // Emptied before the flag is cleared: a kick that lands between
            // the two finds the flag set and writes nothing, and the round
            // that follows sees what it was for. The other order could lose
            // the kick's write and leave the flag set, so that no later kick
            // woke the pump and it ran only once a tick.
            drain(mposix.kick_fd);
            mposix.kicked.store(false);
        }
    }
}

bool machine_posix_start() {
    if (mposix.kick_fd < 0) mposix.kick_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mposix.wake_fd < 0) mposix.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mposix.kick_fd < 0 || mposix.wake_fd < 0) return false;
    mposix.stop.store(false);
    mposix.kicked.store(false);
    mposix.pump = new std::thread(pump_main);
    return true;
}

void machine_posix_stop() {
    if (!mposix.pump) return;
    mposix.stop.store(true);
    bump(mposix.kick_fd);
    mposix.pump->join();
    delete mposix.pump;
    mposix.pump = nullptr;
    drain(mposix.wake_fd);
}

void machine_posix_kick() {
    if (mposix.kick_fd >= 0 && !mposix.kicked.exchange(true)) bump(mposix.kick_fd);
}

void machine_posix_signal() {
    if (mposix.wake_fd >= 0) bump(mposix.wake_fd);
}

void machine_posix_wait(int timeout_ms) {
    if (mposix.wake_fd < 0) return;
    pollfd fd{mposix.wake_fd, POLLIN, 0};
    if (timeout_ms > 0) poll(&fd, 1, timeout_ms);
    drain(mposix.wake_fd);
}

int machine_posix_wake_fd() { return mposix.wake_fd; }
