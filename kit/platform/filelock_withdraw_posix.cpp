// A wait given up (a piece of filelock_posix_ops,
// kit/platform/filelock_posix.h): its request withdrawn by a signal, or on
// FUSE left be and let go once it is granted.
#include <csignal>
#include <mutex>
#include <unistd.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

constexpr int CANCEL_RESEND_MS = 20;  // a withdrawal signal that came early is sent again

// Abandoned waits (FUSE requests withdrawn, see posix_wait_cancel) whose
// request was answered meanwhile: a lock granted after all is let go, and
// the slot freed. Waits at most `timeout_ms` for the first still pending;
// the number of them still pending.
int reap_abandoned(int timeout_ms) {
    int pending = 0;
    for (LockWait& wait : flposix.waits) {
        {
            std::lock_guard<std::mutex> hold(flposix.waits_lock);
            if (!wait.used || !wait.abandoned) continue;
        }
        if (!answered(&wait, pending == 0 ? timeout_ms : 0)) {
            ++pending;
            continue;
        }
        wait.abandoned = false;
        int fd = finish(&wait);
        if (fd >= 0) {
            forget_size(fd);
            close(fd);
        }
    }
    return pending;
}

// Withdraws the request: the signal interrupts it (sent again should it
// have come before the thread entered its lock call); a grant that came
// meanwhile is kept and handed over. On FUSE the request is left be
// instead: a FUSE file system may never answer a lock request it was told
// to interrupt (GlusterFS, while another client's lock is held for a
// machine cut off), which would hold the wait's thread, and the process,
// for good. It is abandoned: its thread lets go of the lock as soon as it
// is granted, and its slot is free again once that has happened.
int posix_wait_cancel(int number) {
    LockWait* wait = wait_of(number);
    if (!wait) return FILE_LOCK_FAILED;
    if (wait->answered_here) return posix_wait_take(number);
    if (wait->here) {
        close(wait->here_fd);
        end_wait(wait);
        return FILE_LOCK_BUSY;
    }
    wait->withdrawn.store(true);
    if (wait->fuse) {
        if (answered(wait, 0)) {
            int result = finish(wait);
            return result >= 0 ? result : FILE_LOCK_BUSY;
        }
        std::lock_guard<std::mutex> hold(flposix.waits_lock);
        wait->abandoned = true;
        return FILE_LOCK_BUSY;
    }
    while (!answered(wait, 0)) {
        pthread_kill(wait->thread, cancel_signal());
        if (answered(wait, CANCEL_RESEND_MS)) break;
    }
    int result = finish(wait);
    return result >= 0 ? result : FILE_LOCK_BUSY;
}

}  // namespace tessaline::detail::filelock_posix

namespace tessaline::detail {

using namespace filelock_posix;

// Lock requests withdrawn on FUSE and not yet answered.
int filelock_posix_abandoned_waits(int timeout_ms) {
    return reap_abandoned(timeout_ms);
}

}  // namespace tessaline::detail
