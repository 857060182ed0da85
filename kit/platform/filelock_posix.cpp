// Production shared-file access: the table filelock_posix_ops over its
// pieces (kit/platform/filelock_posix.h), the state they share, and the
// start of their threads.
#include <csignal>
#include <pthread.h>

#include "kit/platform/filelock_posix.h"
#include "kit/platform/host.h"

namespace tessaline::detail::filelock_posix {

FileLockPosixState flposix;

// Starts `run(arg)` in a detached thread that starts with every signal
// blocked (it may let one in itself): no signal meant for the caller
// reaches it. False when no thread can be had.
bool start_detached(pthread_t* thread, void* (*run)(void*), void* arg) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(thread, &attr, run, arg) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

}  // namespace tessaline::detail::filelock_posix

namespace tessaline::detail {

using namespace filelock_posix;

const FileLockOps filelock_posix_ops{posix_open_locked, posix_read_at,   posix_write_at,
                                     posix_size,        posix_close,     posix_open_locked_wait,
                                     posix_truncate,    posix_wait_begin, posix_wait_fd,
                                     posix_wait_take,   posix_wait_cancel, posix_wait_block,
                                     posix_sync,        posix_open_ahead};

}  // namespace tessaline::detail
