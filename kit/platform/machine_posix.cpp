// The host side of the emulated PC: the thread that runs the line pump and
// the descriptors that wake it and the main line.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kit/platform/machine.h"

namespace tessaline::detail {

static struct MachinePosixState {
    std::thread* pump;          // the host thread, while attached
    std::atomic<bool> stop;
    std::atomic<bool> kicked;   // a kick is pending in kick_fd
    int kick_fd = -1;           // wakes the pump: main-line register changes, stop
    int wake_fd = -1;           // wakes the main line: interrupts were delivered
    std::atomic<bool> hangup_wakes;  // the pump sees a hang-up at once (no tick needed)
} mposix;

// One tick: how often the pump looks at a line whose carrier only a look shows.
constexpr int PUMP_TICK_MS = 55;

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

// Adds `events` for `fd` to the poll set, merged with an entry it has.
static void watch(pollfd* fds, int* n, int fd, short events) {
    if (fd < 0) return;
    for (int i = 0; i < *n; ++i) {
        if (fds[i].fd == fd) {
            fds[i].events = static_cast<short>(fds[i].events | events);
            return;
        }
    }
    fds[(*n)++] = pollfd{fd, events, 0};
}

// The pump thread: a round, then sleep in poll until the connection has
// input or room for output, a hang-up shows, or a kick comes; a modem line,
// whose carrier only a look shows, is looked at once a tick. A hang-up seen
// while the pump takes no input (the UART holds RTS low) is watched for no
// more until it takes input again: the connection stays hung up, and the
// read that follows finds the end.
static void pump_main() {
    bool hangup_seen = false;
    while (!mposix.stop.load()) {
        machine_round();
        MachinePumpWants wants{};
        machine_pump_wants(&wants);
        mposix.hangup_wakes.store(!wants.tick);
        if (wants.input) hangup_seen = false;
        pollfd fds[3];
        int n = 0;
        fds[n++] = pollfd{mposix.kick_fd, POLLIN, 0};
        const int in_fd = host.link->fd();
        const int out_fd = host.link->out_fd ? host.link->out_fd() : in_fd;
        const int first_line = n;
        if (wants.input) watch(fds, &n, in_fd, POLLIN);
        if (wants.output) watch(fds, &n, out_fd, POLLOUT);
        if (wants.hangup && !hangup_seen) {
            watch(fds, &n, in_fd, POLLRDHUP);
            if (out_fd != in_fd) watch(fds, &n, out_fd, 0);  // an error or hang-up shows anyway
        }
        poll(fds, static_cast<nfds_t>(n), wants.tick ? PUMP_TICK_MS : -1);
        for (int i = first_line; i < n; ++i)
            if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) hangup_seen = true;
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
    mposix.hangup_wakes.store(false);
    // The pump takes no process signal: SIGTERM, SIGHUP and the rest wake
    // the main line's poll, which acts on them.
    sigset_t all, previous;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, sig);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    mposix.pump = new std::thread(pump_main);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

bool machine_posix_hangup_wakes() { return mposix.hangup_wakes.load(); }

}  // namespace tessaline::detail
