// The waits for a held file (a piece of filelock_posix_ops,
// kit/platform/filelock_posix.h): their slots, a wait's start in the
// caller's thread, where it is waited for, and its answer.
//
// On a file system of this machine's own a lock request is a cheap call of
// the machine's kernel, and the lock is best handed straight to the thread
// that uses it: the caller's thread waits in the request itself, for as long
// as the caller asks at a time (a timer signal, the same one, ends it), and
// asks again after its kernel pass. (Handing each grant on from a thread of
// its own costs two wake-ups per grant, which a machine with dozens of
// nodes queued on one file cannot afford.)
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

// The wait of a number, or null.
LockWait* wait_of(int number) {
    if (number < 0 || number >= WAITS_MAX) return nullptr;
    std::lock_guard<std::mutex> hold(flposix.waits_lock);
    return flposix.waits[number].used ? &flposix.waits[number] : nullptr;
}

// Ends a wait: its slot may be taken by the next one.
void end_wait(LockWait* wait) {
    std::lock_guard<std::mutex> hold(flposix.waits_lock);
    wait->used = false;
}

// A wait answered in the caller's thread: kept for the caller's first look.
static void answer_here(LockWait* wait, int result) {
    wait->error = result == FILE_LOCK_FAILED ? (errno != 0 ? errno : EIO) : 0;
    wait->result.store(result, std::memory_order_relaxed);
    wait->answered_here = true;
}

// The start of a wait, in the calling thread: the file is opened and tried
// at once (the holder may well have let go already). Held or failed: the
// wait is answered. Else the file stays open for the rest of the wait: in
// this thread on a local file system, in the wait's thread otherwise.
// False when the wait's thread cannot be given the request.
static bool begin_here(LockWait* wait) {
    int fd = open_file(wait->path, wait->create);
    int got = fd < 0 ? FILE_LOCK_FAILED : try_lock(fd);
    int64_t size = 0;
    if (got == 0) got = settle(fd, wait->path, &size, true);
    if (got == 0) {
        remember_size(fd, size);
        answer_here(wait, fd);
        return true;
    }
    int error = errno;
    if (got != FILE_LOCK_BUSY && fd >= 0) close(fd);
    if (got == REPLACED) fd = got = open_file(wait->path, wait->create);  // the new file, waited for
    else errno = error;
    if (got == FILE_LOCK_FAILED) {
        answer_here(wait, FILE_LOCK_FAILED);
        return true;
    }
    if (!flposix.always_in_thread && kind_of_open(fd) == FS_LOCAL) {
        wait->here = true;
        wait->here_fd = fd;
        return true;
    }
    wait->first_fd = fd;
    wait->fuse = kind_of_open(fd) == FS_FUSE;
    uint64_t one = 1;
    wait->requests_given.fetch_add(1, std::memory_order_release);
    if (start_thread(wait) && write(wait->go_fd, &one, sizeof one) == sizeof one) return true;
    close(fd);
    return false;
}

// A local wait: waits in the lock request in this thread for at most `ms`
// (0: only looks); the descriptor once held, FILE_LOCK_FAILED (either ends
// the wait), or FILE_LOCK_BUSY. A file replaced meanwhile is opened again
// and waited for.
static int wait_here(LockWait* wait, int ms) {
    int got = lock_within(wait->here_fd, false, ms);
    int64_t size = 0;
    if (got == 0) got = settle(wait->here_fd, wait->path, &size, false);
    if (got == 0) {
        remember_size(wait->here_fd, size);
        const int fd = wait->here_fd;
        end_wait(wait);
        return fd;
    }
    if (got == REPLACED || got == FILE_LOCK_FAILED) {
        close(wait->here_fd);
        int error = errno;
        wait->here_fd = got == REPLACED ? open_file(wait->path, wait->create) : FILE_LOCK_FAILED;
        if (wait->here_fd < 0) {
            if (got == FILE_LOCK_FAILED) errno = error;
            end_wait(wait);
            return FILE_LOCK_FAILED;
        }
    }
    return FILE_LOCK_BUSY;
}

// Begins a wait for the file: its number, or FILE_LOCK_FAILED when no
// request can be made (too many waits, no thread or eventfd to be had, a
// path too long).
int posix_wait_begin(const char* path, bool create) {
    if (!install_handler() || strlen(path) >= PATH_MAX) return FILE_LOCK_FAILED;
    reap_abandoned(0);
    int number = 0;
    {
        std::lock_guard<std::mutex> hold(flposix.waits_lock);
        while (number < WAITS_MAX && (flposix.waits[number].used || flposix.waits[number].reserved)) ++number;
        if (number == WAITS_MAX) return FILE_LOCK_FAILED;
        flposix.waits[number].reserved = true;  // this thread's, until it is begun or given up
    }
    LockWait* wait = &flposix.waits[number];
    wait->withdrawn.store(false);
    wait->create = create;
    wait->answered_here = false;
    wait->here = false;
    wait->here_fd = -1;
    wait->first_fd = -1;
    wait->fuse = false;
    wait->abandoned = false;
    strcpy(wait->path, path);
    const bool begun = begin_here(wait);
    std::lock_guard<std::mutex> hold(flposix.waits_lock);
    wait->reserved = false;
    if (!begun) return FILE_LOCK_FAILED;
    wait->used = true;
    return number;
}

// Readable once the request has been answered; -1 for a wait that is not
// answered through a descriptor (one answered already, or one waited for in
// the caller's thread: posix_wait_block).
int posix_wait_fd(int number) {
    LockWait* wait = wait_of(number);
    if (!wait || wait->here || wait->answered_here) return -1;
    return wait->done_fd;
}

// The answer when it has come (the wait is then over), else FILE_LOCK_BUSY.
int posix_wait_take(int number) {
    LockWait* wait = wait_of(number);
    if (!wait) return FILE_LOCK_FAILED;
    if (wait->answered_here) {
        int result = wait->result.load(std::memory_order_relaxed);
        const int error = wait->error;
        end_wait(wait);
        if (result == FILE_LOCK_FAILED) errno = error;
        return result;
    }
    // A wait in this thread is answered in posix_wait_block alone: a look
    // here would be one more lock call on a file many nodes are after.
    if (wait->here) return FILE_LOCK_BUSY;
    if (!answered(wait, 0)) return FILE_LOCK_BUSY;
    int error = 0;
    int result = finish(wait, &error);
    if (result == FILE_LOCK_FAILED) errno = error;
    return result;
}

// Waits for the answer for at most `ms` in the caller's thread: in the lock
// request itself for a local wait, else for the wait's thread.
int posix_wait_block(int number, int ms) {
    LockWait* wait = wait_of(number);
    if (!wait) return FILE_LOCK_FAILED;
    if (wait->here && !wait->answered_here) return wait_here(wait, ms);
    if (!wait->answered_here) answered(wait, ms);
    return posix_wait_take(number);
}

}  // namespace tessaline::detail::filelock_posix

namespace tessaline::detail {

using namespace filelock_posix;

// Every wait in a thread of its own, or only where machines share the file.
void filelock_posix_wait_in_thread(bool always) {
    flposix.always_in_thread = always;
}

}  // namespace tessaline::detail
