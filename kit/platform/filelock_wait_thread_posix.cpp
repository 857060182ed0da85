// A wait's own thread, where other machines share the file system (a piece
// of filelock_posix_ops, kit/platform/filelock_posix.h).
//
// On a file system other machines share (network and cluster file systems,
// FUSE), a wait for a held file is one blocking lock request (F_OFD_SETLKW,
// or flock LOCK_EX) on the open file, made by a thread of the wait's own
// that blocks every signal but one: nothing cuts the request short and asks
// again, which over a network is a stream of requests and cancellations.
// The descriptor is handed to the caller once the lock is granted; the
// caller learns of it through an eventfd it polls beside its other
// descriptors. A request the caller gives up is withdrawn once, by that one
// signal (SIGURG, whose handler does nothing, installed without SA_RESTART)
// aimed at the waiting thread.
#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

// Around a fork the tables are held still: another thread must not be
// halfway through them in the child.
static void hold_kinds_for_fork() {
    flposix.waits_lock.lock();
    flposix.held_lock.lock();
    flposix.kinds_lock.lock();
}
static void release_kinds_after_fork() {
    flposix.kinds_lock.unlock();
    flposix.held_lock.unlock();
    flposix.waits_lock.unlock();
}

// A forked child has none of its parent's threads: its waits start afresh,
// with descriptors of their own.
static void forget_threads_after_fork() {
    release_kinds_after_fork();
    for (LockWait& wait : flposix.waits) {
        if (wait.thread_started) {
            close(wait.go_fd);
            close(wait.done_fd);
        }
        wait.thread_started = false;
        wait.used = false;
    }
}

// One request: waits in one queued lock request on the file (opened here
// unless the caller left it open), and opens again when the file was
// replaced while it waited (the new file is a new request). The descriptor,
// or a FileLockResult.
static int serve(LockWait* wait) {
    int fd = wait->first_fd;
    wait->first_fd = -1;
    for (int attempt = 0; attempt < 8 && !wait->withdrawn.load(); ++attempt) {
        if (fd < 0) fd = open_file(wait->path, wait->create);
        if (fd < 0) return fd;
        int got = lock_queued(fd, wait);
        if (got == 0 && wait->withdrawn.load()) break;  // granted after the caller gave up: let go at once
        if (got == 0) got = settle(fd, wait->path, &wait->size, false);
        if (got == 0) return fd;
        close(fd);
        fd = -1;
        if (got != REPLACED) return got;
    }
    if (fd >= 0) close(fd);
    return FILE_LOCK_BUSY;
}

// The request thread of one wait: serves each request it is given. Every
// signal but the withdrawal is blocked here.
static void* wait_thread(void* arg) {
    LockWait* wait = static_cast<LockWait*>(arg);
    sigset_t others;
    sigfillset(&others);
    sigdelset(&others, cancel_signal());
    pthread_sigmask(SIG_SETMASK, &others, nullptr);
    for (;;) {
        uint64_t count = 0;
        if (read(wait->go_fd, &count, sizeof count) != sizeof count) continue;  // a late withdrawal signal
        wait->requests_given.load(std::memory_order_acquire);  // the request's fields, as the caller set them
        errno = 0;
        int result = serve(wait);
        wait->error = result == FILE_LOCK_FAILED ? (errno != 0 ? errno : EIO) : 0;
        wait->result.store(result, std::memory_order_release);
        uint64_t one = 1;
        while (write(wait->done_fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    return nullptr;
}

// Starts the request thread of a wait, once; false when it cannot be had.
bool start_thread(LockWait* wait) {
    if (wait->thread_started) return true;
    {
        std::lock_guard<std::mutex> hold(flposix.setup_lock);
        if (!flposix.fork_handler_registered) {
            if (pthread_atfork(hold_kinds_for_fork, release_kinds_after_fork, forget_threads_after_fork) != 0)
                return false;
            flposix.fork_handler_registered = true;
        }
    }
    wait->go_fd = eventfd(0, EFD_CLOEXEC);
    wait->done_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wait->go_fd >= 0 && wait->done_fd >= 0) {
        // The thread starts with every signal blocked and then lets only
        // the withdrawal in: no signal meant for the caller reaches it.
        wait->thread_started = start_detached(&wait->thread, wait_thread, wait);
    }
    if (!wait->thread_started) {
        if (wait->go_fd >= 0) close(wait->go_fd);
        if (wait->done_fd >= 0) close(wait->done_fd);
    }
    return wait->thread_started;
}

// True once the wait's request has been answered (granted or failed).
bool answered(LockWait* wait, int timeout_ms) {
    pollfd p{wait->done_fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Takes the thread's answer to a request (and the errno of a failure) and
// ends the wait.
int finish(LockWait* wait, int* error) {
    uint64_t count = 0;
    while (read(wait->done_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    int result = wait->result.load(std::memory_order_acquire);
    if (result >= 0) remember_size(result, wait->size);
    if (error != nullptr) *error = wait->error;
    end_wait(wait);
    return result;
}

}  // namespace tessaline::detail::filelock_posix
