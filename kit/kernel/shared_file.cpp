// Shared data files under an exclusive lock: the public operations over the
// host's locked-file service, and the waits for a file another node holds.
//
// The door's handles are the kit's own: a slot of the table of open files
// and a generation count (handle = generation * SHARED_OPEN_MAX + slot), so
// a closed handle, or one the kit never gave, names no file and is refused
// (errno EBADF, last_error 3), never passed on to close something else.
// Every failure sets `last_error` as well as errno.
//
// Any thread may use these calls: the table is guarded by one lock, held
// only while a slot is looked up, taken or given back, never across a
// system call on the file. A handle in use by one thread is not closed
// under it by another: the close waits for the call to finish. Kernel
// passes and the kit's poll belong to the session's thread; another
// thread (or one with no session running) waits in the lock request or
// on the request's descriptor alone.
#include <tessaline/shared_file.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "kit/base/control.h"
#include "kit/base/session.h"
#include "kit/base/timer.h"
#include "kit/kernel/file_error.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/shared_file.h"
#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {
constexpr uint32_t SHARED_RETRY_MS = 200;  // pause between attempts on a held file
constexpr int SHARED_OPEN_MAX = 64;        // files open at once
constexpr int SHARED_GENERATION_MAX = 0x7FFFFFFF / SHARED_OPEN_MAX;
constexpr int SHARED_WAITS_MAX = 8;        // waits for held files at once

// One open file: the host's handle and the name it was opened by; calls
// using it now, and whether a close waits for them.
struct SharedSlot {
    bool used;
    bool closing;
    int users;
    int handle;        // the door's handle
    int host_handle;   // the host service's handle
    std::string path;  // for a report of a write that failed
};

// A wait in progress: the host's wait and what it is for.
struct SharedWait {
    bool used;
    int host_wait;
    bool create;
    std::string path;
};

// The table of open files, and the waits in progress.
struct SharedFileState {
    SharedSlot slots[SHARED_OPEN_MAX];
    int generation;  // of the last handle given out
    SharedWait waits[SHARED_WAITS_MAX];
} shared;

// Guards `shared`; `releases` counts the slots calls let go of while a
// close waited for them, and wakes the close (a futex wait, no spinning).
std::mutex shared_lock;
std::atomic<unsigned> releases{0};

// What a step of an open or a wait came to: the result, and for a failure
// its DoorError and errno. Set on the calling thread only by `answer`, so
// that the steps of a longer wait leave no code of their own behind.
struct Outcome {
    int result;
    uint16_t code;
    int error;
};

// The errno of a held file, the same for every call that meets one.
constexpr int BUSY_ERRNO = EWOULDBLOCK;

// Hands an outcome to the door: its result, with last_error and errno set
// when it is a failure.
int answer(const Outcome& o) {
    if (o.code != DOOR_ERROR_NONE) return refuse(o.result, o.code, o.error);
    return o.result;
}

// True when this thread runs the session (its kernel passes and poll).
bool session_here() {
    return session_thread_ok() && kit_state.kit_initialised;
}

// A kernel pass, in the session's thread while it runs.
void kernel_pass() {
    if (session_here()) door_kernel();
}

// The output goes out before a wait, in the session's thread.
void flush_before_wait() {
    if (session_here()) mt_flush_output();
}

// A file in use by one call: its host handle and name, kept from being
// closed until the call lets go (`let_go`).
struct InUse {
    SharedSlot* slot;
    int host_handle;
};

// Takes the slot of a handle the kit gave out and has not closed.
bool take_slot(int handle, InUse* use, std::string* path = nullptr) {
    if (handle < 0) return false;
    std::lock_guard<std::mutex> hold(shared_lock);
    SharedSlot& s = shared.slots[handle % SHARED_OPEN_MAX];
    if (!s.used || s.closing || s.handle != handle) return false;
    ++s.users;
    *use = InUse{&s, s.host_handle};
    if (path != nullptr) *path = s.path;
    return true;
}

// Lets go of a slot taken by take_slot.
void let_go(const InUse& use) {
    std::lock_guard<std::mutex> hold(shared_lock);
    if (--use.slot->users == 0 && use.slot->closing) {
        releases.fetch_add(1, std::memory_order_release);
        releases.notify_all();
    }
}

// The outcome of the host's open: a handle of the table, or the failure
// with its report (a missing file opened without creating it is reported
// to the door alone).
Outcome opened(int host_handle, const char* path, bool create, int error) {
    if (host_handle < 0 && fworker_hung()) return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_FILE_HUNG, ETIMEDOUT};
    if (host_handle == FILE_LOCK_BUSY) return Outcome{FILE_LOCK_BUSY, DOOR_ERROR_FILE_BUSY, BUSY_ERRNO};
    if (host_handle < 0) {
        if (!create && error == ENOENT) return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_NO_FILE, ENOENT};
        file_error_report("open", path, error);
        return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_FILE_ACCESS, error != 0 ? error : EIO};
    }
    {
        std::lock_guard<std::mutex> hold(shared_lock);
        for (int i = 0; i < SHARED_OPEN_MAX; i++) {
            SharedSlot& s = shared.slots[i];
            if (s.used) continue;
            shared.generation = shared.generation % SHARED_GENERATION_MAX + 1;
            s = SharedSlot{true, false, 0, shared.generation * SHARED_OPEN_MAX + i, host_handle, path};
            const int handle = s.handle;
            file_error_clear();
            return Outcome{handle, DOOR_ERROR_NONE, 0};
        }
    }
    host.filelock->close(host_handle);  // no room: the file is not kept open
    return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_NO_MEMORY, EMFILE};
}

// One attempt without waiting.
Outcome open_now(const char* path, bool create) {
    errno = 0;
    const int handle = host.filelock->open_locked(path, create);
    return opened(handle, path, create, errno);
}

// A pause of `ms` without a queued request: the kit's sleep in the
// session's thread, a plain one elsewhere.
void pause_ms(uint32_t ms) {
    if (session_here())
        door_sleep(ms);
    else
        mt_wait_alone(-1, host.clock->millis() + ms);
}

// One pause for a held file: queued behind the holder where the platform
// can queue, else a sleep, then the attempt.
Outcome open_queued(const char* path, bool create, uint32_t ms) {
    if (host.filelock->open_locked_wait != nullptr) {
        flush_before_wait();  // the caller's output and the local screen go out as before every wait
        int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
        errno = 0;
        const int handle = host.filelock->open_locked_wait(path, create, timeout);
        return opened(handle, path, create, errno);
    }
    pause_ms(ms);
    return open_now(path, create);
}

// A copy of the wait of a number the kit gave out and has not ended.
bool wait_of(int wait, SharedWait* copy) {
    if (wait < 0 || wait >= SHARED_WAITS_MAX) return false;
    std::lock_guard<std::mutex> hold(shared_lock);
    if (!shared.waits[wait].used) return false;
    *copy = shared.waits[wait];
    return true;
}

// Begins the host's wait for the file: the kit's wait number or a failure.
Outcome wait_begin(const char* path, bool create) {
    if (host.filelock->wait_begin == nullptr) return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_FILE_ACCESS, ENOSYS};
    int number = -1;
    {
        std::lock_guard<std::mutex> hold(shared_lock);
        for (int i = 0; i < SHARED_WAITS_MAX && number < 0; i++) {
            if (shared.waits[i].used) continue;
            shared.waits[i] = SharedWait{true, -1, create, path};  // held for this wait
            number = i;
        }
    }
    if (number < 0) return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_NO_MEMORY, EMFILE};
    errno = 0;
    const int host_wait = host.filelock->wait_begin(path, create);
    const int error = errno != 0 ? errno : EAGAIN;
    std::lock_guard<std::mutex> hold(shared_lock);
    if (host_wait < 0) {
        shared.waits[number] = SharedWait{};
        return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_NO_MEMORY, error};
    }
    shared.waits[number].host_wait = host_wait;
    return Outcome{number, DOOR_ERROR_NONE, 0};
}

// What the host answered: a busy file keeps the wait; a handle or a
// failure ends it, as the outcome of an open.
Outcome wait_answered(int wait, const SharedWait& w, int host_handle, int error) {
    if (host_handle == FILE_LOCK_BUSY) return Outcome{FILE_LOCK_BUSY, DOOR_ERROR_FILE_BUSY, BUSY_ERRNO};
    {
        std::lock_guard<std::mutex> hold(shared_lock);
        shared.waits[wait] = SharedWait{};
    }
    return opened(host_handle, w.path.c_str(), w.create, error);
}

// Looks at the wait's answer without waiting.
Outcome wait_look(int wait, const SharedWait& w) {
    errno = 0;
    const int handle = host.filelock->wait_take(w.host_wait);
    return wait_answered(wait, w, handle, errno);
}

// Waits at most `ms` for the grant of a wait: in the kit's poll in the
// session's thread, on the request alone elsewhere.
Outcome wait_step(int wait, uint32_t ms) {
    SharedWait w;
    if (!wait_of(wait, &w)) return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EBADF};
    Outcome o = wait_look(wait, w);
    if (o.result != FILE_LOCK_BUSY || ms == 0) return o;
    int fd = host.filelock->wait_fd(w.host_wait);
    if (fd >= 0) {
        const uint64_t now = host.clock->millis();
        if (session_here())
            mt_yield_until_readable(fd, now + ms);
        else if (session_thread_ok())  // no session runs yet: a tick, as the kit's poll would, for the caller's passes
            mt_wait_alone(fd, now + (ms < TIMER_TICK_MS ? ms : TIMER_TICK_MS));
        else
            mt_wait_alone(fd, now + ms);
        return wait_look(wait, w);
    }
    if (host.filelock->wait_block == nullptr) return o;
    flush_before_wait();  // the caller's output and the local screen go out as before every wait
    errno = 0;
    const int handle = host.filelock->wait_block(w.host_wait, static_cast<int>(ms < TIMER_TICK_MS ? ms : TIMER_TICK_MS));
    return wait_answered(wait, w, handle, errno);
}

// Withdraws a wait's request and ends it.
Outcome wait_end(int wait) {
    SharedWait w;
    if (!wait_of(wait, &w)) return Outcome{FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EBADF};
    errno = 0;
    const int handle = host.filelock->wait_cancel(w.host_wait);
    return wait_answered(wait, w, handle, errno);
}

}  // namespace

// Forgets the table of open files (tests).
void shared_file_reset() {
    std::lock_guard<std::mutex> hold(shared_lock);
    shared = SharedFileState{};
}

extern "C" TESSALINE_API int door_shared_open(const char* path, bool create) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    return answer(open_now(path, create));
}

extern "C" TESSALINE_API int door_shared_open_queued(const char* path, uint32_t ms) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    return answer(open_queued(path, true, ms));
}

extern "C" TESSALINE_API int door_shared_wait_begin(const char* path, bool create) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    return answer(wait_begin(path, create));
}

extern "C" TESSALINE_API int door_shared_wait_step(int wait, uint32_t ms) {
    return answer(wait_step(wait, ms));
}

extern "C" TESSALINE_API int door_shared_wait_end(int wait) {
    return answer(wait_end(wait));
}

// One queued request with kernel passes while it waits; withdrawn once when
// the wait is over. Where the platform cannot queue a request that lasts,
// bounded attempts take turns with the kernel passes instead.
extern "C" TESSALINE_API int door_shared_open_timed(const char* path, bool create, uint32_t wait_ms) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    DoorTimer patience;
    timer_start(&patience, wait_ms);
    Outcome o = open_now(path, create);
    if (o.result != FILE_LOCK_BUSY || wait_ms == 0) return answer(o);
    Outcome begun = host.filelock->wait_begin != nullptr ? wait_begin(path, create)
                                                         : Outcome{FILE_LOCK_FAILED, DOOR_ERROR_NONE, 0};
    if (begun.result >= 0) {
        const int wait = begun.result;
        while (!timer_elapsed(&patience)) {
            kernel_pass();
            uint64_t end = timer_end_ms(&patience), now = host.clock->millis();
            o = wait_step(wait, end > now ? static_cast<uint32_t>(end - now) : 1);
            if (o.result != FILE_LOCK_BUSY) return answer(o);
        }
        return answer(wait_end(wait));
    }
    while (o.result == FILE_LOCK_BUSY && !timer_elapsed(&patience)) {
        kernel_pass();
        o = open_queued(path, create, SHARED_RETRY_MS);
    }
    return answer(o);
}

extern "C" TESSALINE_API int door_shared_open_wait(const char* path, uint32_t wait_ms) {
    return door_shared_open_timed(path, true, wait_ms);
}

extern "C" TESSALINE_API long door_shared_read_at(int handle, uint64_t offset, void* buffer, size_t size) {
    InUse use;
    if (!take_slot(handle, &use)) return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (buffer == nullptr && size > 0) {
        let_go(use);
        return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    }
    errno = 0;
    const long n = host.filelock->read_at(use.host_handle, offset, buffer, size);
    const int error = errno != 0 ? errno : EIO;
    let_go(use);
    if (n < 0 && fworker_hung()) return refuse(-1L, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    if (n < 0) return refuse(-1L, DOOR_ERROR_FILE_ACCESS, error);
    return n;
}

extern "C" TESSALINE_API long door_shared_write_at(int handle, uint64_t offset, const void* bytes, size_t size) {
    InUse use;
    std::string path;
    if (!take_slot(handle, &use, &path)) return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (bytes == nullptr && size > 0) {
        let_go(use);
        return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    }
    errno = 0;
    const long n = host.filelock->write_at(use.host_handle, offset, bytes, size);
    const int reported = errno;
    let_go(use);
    if (n != static_cast<long>(size) && fworker_hung()) return refuse(n, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    if (n != static_cast<long>(size)) {
        const int error = reported != 0 ? reported : ENOSPC;  // cut short without a reason: the disk is full
        file_error_report("write", path.c_str(), reported);
        return refuse(n, DOOR_ERROR_FILE_ACCESS, error);
    }
    return n;
}

extern "C" TESSALINE_API int64_t door_shared_size(int handle) {
    InUse use;
    if (!take_slot(handle, &use)) return refuse(int64_t{-1}, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    errno = 0;
    const int64_t length = host.filelock->size(use.host_handle);
    const int error = errno != 0 ? errno : EIO;
    let_go(use);
    if (length < 0 && fworker_hung()) return refuse(int64_t{-1}, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    if (length < 0) return refuse(int64_t{-1}, DOOR_ERROR_FILE_ACCESS, error);
    return length;
}

// Closes once no other call uses the file; a second close, or one of a
// handle never given out, is refused.
extern "C" TESSALINE_API void door_shared_close(int handle) {
    int host_handle = -1;
    {
        std::unique_lock<std::mutex> hold(shared_lock);
        SharedSlot* s = handle >= 0 ? &shared.slots[handle % SHARED_OPEN_MAX] : nullptr;
        if (s == nullptr || !s->used || s->closing || s->handle != handle) {
            hold.unlock();
            refuse(0, DOOR_ERROR_BAD_ARGUMENT, EBADF);
            return;
        }
        s->closing = true;
        while (s->users != 0) {
            const unsigned seen = releases.load(std::memory_order_acquire);
            hold.unlock();
            releases.wait(seen, std::memory_order_acquire);
            hold.lock();
        }
        host_handle = s->host_handle;
        *s = SharedSlot{};
    }
    host.filelock->close(host_handle);
}

extern "C" TESSALINE_API bool door_shared_truncate(int handle, uint64_t length) {
    InUse use;
    if (!take_slot(handle, &use)) return refuse(false, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (host.filelock->truncate == nullptr) {
        let_go(use);
        return refuse(false, DOOR_ERROR_FILE_ACCESS, ENOSYS);
    }
    errno = 0;
    const bool done = host.filelock->truncate(use.host_handle, length);
    const int error = errno != 0 ? errno : EIO;
    let_go(use);
    if (!done) return refuse(false, fworker_hung() ? DOOR_ERROR_FILE_HUNG : DOOR_ERROR_FILE_ACCESS, error);
    return true;
}

}  // namespace tessaline::detail

namespace tessaline::detail {

extern "C" TESSALINE_API bool door_shared_sync(int handle) {
    InUse use;
    std::string path;
    if (!take_slot(handle, &use, &path)) return refuse(false, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (host.filelock->sync == nullptr) {
        let_go(use);
        return refuse(false, DOOR_ERROR_FILE_ACCESS, ENOSYS);
    }
    errno = 0;
    const bool done = host.filelock->sync(use.host_handle);
    const int error = errno != 0 ? errno : EIO;
    let_go(use);
    if (done) return true;
    if (fworker_hung()) return refuse(false, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    file_error_report("sync", path.c_str(), error);
    return refuse(false, DOOR_ERROR_FILE_ACCESS, error);
}

extern "C" TESSALINE_API void door_shared_expect(const char* path) {
    if (path != nullptr && host.filelock->open_ahead != nullptr) host.filelock->open_ahead(path);
}

}  // namespace tessaline::detail
