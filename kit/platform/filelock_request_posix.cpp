// The lock requests on an open file (a piece of filelock_posix_ops,
// kit/platform/filelock_posix.h): tried without waiting, queued behind the
// holder (in a wait's own thread), or bounded by a timer signal in the
// calling thread; the withdrawal signal they share; and the table's opens
// that take the lock at once or within a bound.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

// The signal that withdraws a queued request; its handler does nothing.
int cancel_signal() {
    return SIGURG;
}
static void request_withdrawn(int) {}

// Installs the do-nothing handler of the withdrawal signal.
bool install_handler() {
    std::lock_guard<std::mutex> hold(flposix.setup_lock);
    if (flposix.handler_installed) return true;
    struct sigaction sa {};
    sa.sa_handler = request_withdrawn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the lock call must return EINTR
    if (sigaction(cancel_signal(), &sa, nullptr) != 0) return false;
    flposix.handler_installed = true;
    return true;
}

// Takes the lock on fd (exclusive, or shared with `shared`) without
// waiting: 0 taken, FILE_LOCK_BUSY held elsewhere, FILE_LOCK_FAILED when no
// lock can be had.
int try_lock(int fd, bool shared) {
    struct flock lk {};
    lk.l_type = shared ? F_RDLCK : F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;  // the whole file, however long it grows
    if (fcntl(fd, F_OFD_SETLK, &lk) == 0) return 0;
    if (errno == EINTR || errno == EAGAIN || errno == EACCES || errno == EDEADLK) return FILE_LOCK_BUSY;
    if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return 0;
    if (errno == EINTR || errno == EWOULDBLOCK) return FILE_LOCK_BUSY;
    return FILE_LOCK_FAILED;
}

// Takes the exclusive lock on fd, queued behind the holder until it is
// granted or `wait` is withdrawn (FILE_LOCK_BUSY).
int lock_queued(int fd, const LockWait* wait) {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    bool use_flock = false;
    for (;;) {
        if (wait->withdrawn.load()) return FILE_LOCK_BUSY;
        ++flposix.requests;
        int r = use_flock ? flock(fd, LOCK_EX) : fcntl(fd, F_OFD_SETLKW, &lk);
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        if (use_flock) return FILE_LOCK_FAILED;
        use_flock = true;  // no OFD locks on this file system
    }
}

// Milliseconds on the monotonic clock.
int64_t monotonic_ms() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Takes the lock on fd (exclusive, or shared with `shared`), waiting in the
// calling thread for at most `ms`, in one request bounded by a timer signal
// (the withdrawal signal) aimed at this thread. Where no timer can be made
// (the signal queue limit reached), the lock is tried again after short
// pauses in poll() instead: the wait still blocks, never spins, and keeps
// its bound. 0 taken, FILE_LOCK_BUSY when the time ran out, FILE_LOCK_FAILED
// when no lock can be had.
int lock_within(int fd, bool shared, int ms) {
    if (ms <= 0) return try_lock(fd, shared);
    sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = cancel_signal();
    ev._sigev_un._tid = gettid();
    timer_t timer {};
    if (install_handler() && timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0) {
        itimerspec when {};
        when.it_value.tv_sec = ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        when.it_interval = when.it_value;  // again, should the first come before the lock call
        int locked = FILE_LOCK_BUSY;
        if (timer_settime(timer, 0, &when, nullptr) == 0) {
            struct flock lk {};
            lk.l_type = shared ? F_RDLCK : F_WRLCK;
            lk.l_whence = SEEK_SET;
            ++flposix.requests;
            if (fcntl(fd, F_OFD_SETLKW, &lk) == 0) locked = 0;
            else if (errno != EINTR)
                locked = flock(fd, shared ? LOCK_SH : LOCK_EX) == 0 ? 0 : errno == EINTR ? FILE_LOCK_BUSY : FILE_LOCK_FAILED;
        }
        timer_delete(timer);
        return locked;
    }
    constexpr int pause_ms = 50;
    int64_t end = monotonic_ms() + ms;
    int locked = FILE_LOCK_BUSY;
    for (int64_t left = ms; locked == FILE_LOCK_BUSY && left > 0; left = end - monotonic_ms()) {
        poll(nullptr, 0, static_cast<int>(left < pause_ms ? left : pause_ms));
        locked = try_lock(fd, shared);
    }
    return locked;
}

// Opens and locks the file its name stands for now, without waiting; one
// replaced meanwhile is opened again.
static int open_now(const char* path, bool create) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open_file(path, create);
        if (fd < 0) return fd;
        int64_t size = 0;
        int got = try_lock(fd);
        if (got == 0) got = settle(fd, path, &size, true);
        if (got == 0) {
            remember_size(fd, size);
            return fd;
        }
        close(fd);
        if (got != REPLACED) return got;
    }
    return FILE_LOCK_BUSY;
}

int posix_open_locked(const char* path, bool create) {
    return open_now(path, create);
}

// A queued open bounded to `timeout_ms`: one request, withdrawn at the bound.
int posix_open_locked_wait(const char* path, bool create, int timeout_ms) {
    int fd = open_now(path, create);
    if (fd != FILE_LOCK_BUSY || timeout_ms <= 0) return fd;
    int number = posix_wait_begin(path, create);
    if (number < 0) return number;
    int64_t end = monotonic_ms() + timeout_ms;
    for (int64_t left = timeout_ms; left > 0; left = end - monotonic_ms()) {
        fd = posix_wait_block(number, static_cast<int>(left));
        if (fd != FILE_LOCK_BUSY) return fd;
    }
    return posix_wait_cancel(number);
}

}  // namespace tessaline::detail::filelock_posix

namespace tessaline::detail {

using namespace filelock_posix;

// One lock request on an open file, bounded to `ms`.
int filelock_posix_lock_within(int fd, bool shared, int ms) {
    return lock_within(fd, shared, ms);
}

// Blocking lock requests made so far.
uint64_t filelock_posix_lock_requests() {
    return flposix.requests.load();
}

}  // namespace tessaline::detail
