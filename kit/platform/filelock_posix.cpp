// Shared data files on POSIX: open plus an exclusive whole-file lock, taken
// without waiting or queued behind the holder for a bounded time. The lock
// is an open-file-description lock (it belongs to the open file, not to the
// process, so two opens in one process exclude each other too); where the
// file system refuses those, flock() is used.
//
// A queued request is the kernel's blocking lock call; its bound is a timer
// signal aimed at the calling thread, installed without SA_RESTART, so the
// call returns EINTR when the time is up. The signal is armed only around
// that call. Where no such timer can be made, the lock is tried again after
// short pauses in poll() until the bound.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

// The signal that ends a queued lock request; its handler does nothing.
static int lock_deadline_signal() {
    return SIGRTMIN + 4;
}
static void lock_deadline_reached(int) {}

// Whether the deadline signal's handler is in place (installed once).
static struct FileLockPosixState {
    bool handler_installed;
} flposix;

// A one-shot timer for the calling thread, re-firing every `ms` in case the
// first shot came before the blocking call was entered.
static bool arm_deadline(timer_t* timer, int ms) {
    if (!flposix.handler_installed) {
        struct sigaction sa {};
        sa.sa_handler = lock_deadline_reached;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the lock call must return EINTR
        if (sigaction(lock_deadline_signal(), &sa, nullptr) != 0) return false;
        flposix.handler_installed = true;
    }
    sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = lock_deadline_signal();
    ev._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &ev, timer) != 0) return false;
    itimerspec when {};
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    when.it_interval = when.it_value;
    if (timer_settime(*timer, 0, &when, nullptr) != 0) {
        timer_delete(*timer);
        return false;
    }
    return true;
}

// Takes the exclusive lock on fd: 0 taken, FILE_LOCK_BUSY held elsewhere
// (still held when the deadline armed by the caller came), FILE_LOCK_FAILED
// when no lock can be had.
static int lock_whole_file(int fd, bool queue) {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;  // the whole file, however long it grows
    if (fcntl(fd, queue ? F_OFD_SETLKW : F_OFD_SETLK, &lk) == 0) return 0;
    if (errno == EINTR || errno == EAGAIN || errno == EACCES || errno == EDEADLK) return FILE_LOCK_BUSY;
    if (flock(fd, queue ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR || errno == EWOULDBLOCK) return FILE_LOCK_BUSY;
    return FILE_LOCK_FAILED;
}

// Milliseconds on the monotonic clock.
static int64_t monotonic_ms() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Without a deadline timer (none to be had when the signal queue limit is
// reached) the lock is tried again after short pauses in poll() until `ms`
// is over: the wait still blocks, never spins, and keeps its bound.
static int lock_with_pauses(int fd, int ms) {
    constexpr int pause_ms = 50;
    int64_t end = monotonic_ms() + ms;
    int locked = FILE_LOCK_BUSY;
    for (int64_t left = ms; locked == FILE_LOCK_BUSY && left > 0; left = end - monotonic_ms()) {
        poll(nullptr, 0, static_cast<int>(left < pause_ms ? left : pause_ms));
        locked = lock_whole_file(fd, false);
    }
    return locked;
}

// Opens path read-write (creating it empty when asked) and locks it,
// queueing for the lock up to `wait_ms` (0: not at all); `opened` gets what
// the open file is. A symbolic link in its place is refused, never followed.
static int open_and_lock(const char* path, bool create, int wait_ms, struct stat* opened) {
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FILE_LOCK_FAILED;
    struct stat& st = *opened;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FILE_LOCK_FAILED;
    }
    // The flag only guarded the open: reads and writes of a regular file
    // never block, and the lock request below ignores it, so it stays.
    int locked = lock_whole_file(fd, false);
    if (locked == FILE_LOCK_BUSY && wait_ms > 0) {
        timer_t timer {};
        if (arm_deadline(&timer, wait_ms)) {
            locked = lock_whole_file(fd, true);
            timer_delete(timer);
        } else {
            locked = lock_with_pauses(fd, wait_ms);
        }
    }
    if (locked != 0) {
        close(fd);
        return locked;
    }
    return fd;
}

// True when `path` still names the file open on fd: a tool that replaces
// the file (a new file renamed over it) may have done so between our open
// and our lock, and the lock would then guard a file nobody reads any more.
static bool still_named(const struct stat& open_file, const char* path) {
    struct stat named {};
    if (lstat(path, &named) != 0) return false;  // a link put there is not the file
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Opens and locks the file its name stands for now; one replaced meanwhile
// is opened again.
static int open_named(const char* path, bool create, int wait_ms) {
    int fd = FILE_LOCK_BUSY;
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat opened {};
        fd = open_and_lock(path, create, wait_ms, &opened);
        if (fd < 0 || still_named(opened, path)) return fd;
        close(fd);
        fd = FILE_LOCK_BUSY;
    }
    return fd;
}

static int posix_open_locked(const char* path, bool create) {
    return open_named(path, create, 0);
}

static int posix_open_locked_wait(const char* path, bool create, int timeout_ms) {
    return open_named(path, create, timeout_ms);
}

// Reads up to size bytes at offset, as many as the file holds.
static long posix_read_at(int fd, uint64_t offset, void* buffer, size_t size) {
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// Writes size bytes at offset; a short count means the disk refused the rest.
static long posix_write_at(int fd, uint64_t offset, const void* bytes, size_t size) {
    return fio_write_at(fd, offset, bytes, size);
}

// Length of the open file.
static int64_t posix_size(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Cuts the file back to `length` bytes.
static bool posix_truncate(int fd, uint64_t length) {
    int r;
    do {
        r = ftruncate(fd, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Closes the file; the lock goes with the last descriptor of the open.
static void posix_close(int fd) {
    if (fd >= 0) close(fd);
}

const FileLockOps filelock_posix_ops{posix_open_locked, posix_read_at, posix_write_at, posix_size,
                                     posix_close, posix_open_locked_wait, posix_truncate};

}  // namespace tessaline::detail
