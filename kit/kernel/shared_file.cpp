// Shared data files under an exclusive lock: the public operations over the
// host's locked-file service, and the waits for a file another node holds.
//
// The door's handles are the kit's own: a slot of the table of open files
// and a generation count (handle = generation * SHARED_OPEN_MAX + slot), so
// a closed handle, or one the kit never gave, names no file and is refused
// (errno EBADF, last_error 3), never passed on to close something else.
// Every failure sets `last_error` as well as errno.
#include <tessaline/shared_file.h>

#include <cerrno>
#include <string>

#include "kit/base/control.h"
#include "kit/base/timer.h"
#include "kit/kernel/file_error.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/shared_file.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {
constexpr uint32_t SHARED_RETRY_MS = 200;  // pause between attempts on a held file
constexpr int SHARED_OPEN_MAX = 64;        // files open at once
constexpr int SHARED_GENERATION_MAX = 0x7FFFFFFF / SHARED_OPEN_MAX;
constexpr int SHARED_WAITS_MAX = 8;        // waits for held files at once

// One open file: the host's handle and the name it was opened by.
struct SharedSlot {
    bool used;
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

// Sets last_error and errno for a failure; returns `result`.
template <typename T>
T refuse(T result, uint16_t code, int error) {
    door_control.last_error = code;
    errno = error;
    return result;
}

// The slot of a handle the kit gave out and has not closed, else null.
SharedSlot* slot_of(int handle) {
    if (handle < 0) return nullptr;
    SharedSlot& s = shared.slots[handle % SHARED_OPEN_MAX];
    return s.used && s.handle == handle ? &s : nullptr;
}

// The result of the host's open: a handle of the table, or the failure
// with its last_error and report (a missing file opened without creating
// it is reported to the door alone).
int opened(int host_handle, const char* path, bool create, int error) {
    if (host_handle == FILE_LOCK_BUSY) {
        return refuse(FILE_LOCK_BUSY, DOOR_ERROR_FILE_BUSY, error != 0 ? error : EWOULDBLOCK);
    }
    if (host_handle < 0) {
        if (!create && error == ENOENT) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_NO_FILE, ENOENT);
        file_error_report("open", path, error);
        return refuse(FILE_LOCK_FAILED, DOOR_ERROR_FILE_ACCESS, error != 0 ? error : EIO);
    }
    for (int i = 0; i < SHARED_OPEN_MAX; i++) {
        SharedSlot& s = shared.slots[i];
        if (s.used) continue;
        shared.generation = shared.generation % SHARED_GENERATION_MAX + 1;
        s = SharedSlot{true, shared.generation * SHARED_OPEN_MAX + i, host_handle, path};
        file_error_clear();
        return s.handle;
    }
    host.filelock->close(host_handle);  // no room: the file is not kept open
    return refuse(FILE_LOCK_FAILED, DOOR_ERROR_NO_MEMORY, EMFILE);
}

// One attempt without waiting.
int open_now(const char* path, bool create) {
    errno = 0;
    const int handle = host.filelock->open_locked(path, create);
    return opened(handle, path, create, errno);
}

// One pause for a held file: queued behind the holder where the platform
// can queue, else a sleep, then the attempt.
int open_queued(const char* path, bool create, uint32_t ms) {
    if (host.filelock->open_locked_wait != nullptr) {
        mt_flush_output();  // the caller's output and the local screen go out as before every wait
        int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
        errno = 0;
        const int handle = host.filelock->open_locked_wait(path, create, timeout);
        return opened(handle, path, create, errno);
    }
    door_sleep(ms);
    return open_now(path, create);
}

// The wait of a number the kit gave out and has not ended, else null.
SharedWait* wait_of(int wait) {
    if (wait < 0 || wait >= SHARED_WAITS_MAX || !shared.waits[wait].used) return nullptr;
    return &shared.waits[wait];
}

// Begins the host's wait for the file: the kit's wait number or a failure.
int wait_begin(const char* path, bool create) {
    if (host.filelock->wait_begin == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_FILE_ACCESS, ENOSYS);
    for (int i = 0; i < SHARED_WAITS_MAX; i++) {
        SharedWait& w = shared.waits[i];
        if (w.used) continue;
        errno = 0;
        const int host_wait = host.filelock->wait_begin(path, create);
        if (host_wait < 0) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_NO_MEMORY, errno != 0 ? errno : EAGAIN);
        w = SharedWait{true, host_wait, create, path};
        return i;
    }
    return refuse(FILE_LOCK_FAILED, DOOR_ERROR_NO_MEMORY, EMFILE);
}

// What the host answered: a busy file keeps the wait; a handle or a
// failure ends it, as the result of an open.
int wait_answered(SharedWait* w, int host_handle, int error) {
    if (host_handle == FILE_LOCK_BUSY) return refuse(FILE_LOCK_BUSY, DOOR_ERROR_FILE_BUSY, EWOULDBLOCK);
    const SharedWait done = *w;
    *w = SharedWait{};
    return opened(host_handle, done.path.c_str(), done.create, error);
}

// Looks at the wait's answer without waiting.
int wait_look(SharedWait* w) {
    errno = 0;
    const int handle = host.filelock->wait_take(w->host_wait);
    return wait_answered(w, handle, errno);
}

}  // namespace

// Forgets the table of open files (tests).
void shared_file_reset() {
    shared = SharedFileState{};
}

extern "C" TESSALINE_API int door_shared_open(const char* path, bool create) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    return open_now(path, create);
}

extern "C" TESSALINE_API int door_shared_open_queued(const char* path, uint32_t ms) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    return open_queued(path, true, ms);
}

extern "C" TESSALINE_API int door_shared_wait_begin(const char* path, bool create) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    return wait_begin(path, create);
}

extern "C" TESSALINE_API int door_shared_wait_step(int wait, uint32_t ms) {
    SharedWait* w = wait_of(wait);
    if (w == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    int answer = wait_look(w);
    if (answer != FILE_LOCK_BUSY || ms == 0) return answer;
    int fd = host.filelock->wait_fd(w->host_wait);
    if (fd >= 0) {
        mt_yield_until_readable(fd, host.clock->millis() + ms);
        return wait_look(w);
    }
    if (host.filelock->wait_block == nullptr) return answer;
    mt_flush_output();  // the caller's output and the local screen go out as before every wait
    errno = 0;
    const int handle = host.filelock->wait_block(w->host_wait, static_cast<int>(ms < TIMER_TICK_MS ? ms : TIMER_TICK_MS));
    return wait_answered(w, handle, errno);
}

extern "C" TESSALINE_API int door_shared_wait_end(int wait) {
    SharedWait* w = wait_of(wait);
    if (w == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    errno = 0;
    const int handle = host.filelock->wait_cancel(w->host_wait);
    return wait_answered(w, handle, errno);
}

// One queued request with kernel passes while it waits; withdrawn once when
// the wait is over. Where the platform cannot queue a request that lasts,
// bounded attempts take turns with the kernel passes instead.
extern "C" TESSALINE_API int door_shared_open_timed(const char* path, bool create, uint32_t wait_ms) {
    if (path == nullptr) return refuse(FILE_LOCK_FAILED, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    DoorTimer patience;
    timer_start(&patience, wait_ms);
    int handle = open_now(path, create);
    if (handle != FILE_LOCK_BUSY || wait_ms == 0) return handle;
    int wait = host.filelock->wait_begin != nullptr ? wait_begin(path, create) : FILE_LOCK_FAILED;
    if (wait >= 0) {
        while (!timer_elapsed(&patience)) {
            door_kernel();
            uint64_t end = timer_end_ms(&patience), now = host.clock->millis();
            handle = door_shared_wait_step(wait, end > now ? static_cast<uint32_t>(end - now) : 1);
            if (handle != FILE_LOCK_BUSY) return handle;
        }
        return door_shared_wait_end(wait);
    }
    while (handle == FILE_LOCK_BUSY && !timer_elapsed(&patience)) {
        door_kernel();
        handle = open_queued(path, create, SHARED_RETRY_MS);
    }
    return handle;
}

extern "C" TESSALINE_API int door_shared_open_wait(const char* path, uint32_t wait_ms) {
    return door_shared_open_timed(path, true, wait_ms);
}

extern "C" TESSALINE_API long door_shared_read_at(int handle, uint64_t offset, void* buffer, size_t size) {
    SharedSlot* s = slot_of(handle);
    if (s == nullptr) return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (buffer == nullptr && size > 0) return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    errno = 0;
    const long n = host.filelock->read_at(s->host_handle, offset, buffer, size);
    if (n < 0) return refuse(-1L, DOOR_ERROR_FILE_ACCESS, errno != 0 ? errno : EIO);
    return n;
}

extern "C" TESSALINE_API long door_shared_write_at(int handle, uint64_t offset, const void* bytes, size_t size) {
    SharedSlot* s = slot_of(handle);
    if (s == nullptr) return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (bytes == nullptr && size > 0) return refuse(-1L, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    errno = 0;
    const long n = host.filelock->write_at(s->host_handle, offset, bytes, size);
    if (n != static_cast<long>(size)) {
        const int error = errno != 0 ? errno : ENOSPC;  // cut short without a reason: the disk is full
        file_error_report("write", s->path.c_str(), errno);
        return refuse(n, DOOR_ERROR_FILE_ACCESS, error);
    }
    return n;
}

extern "C" TESSALINE_API int64_t door_shared_size(int handle) {
    SharedSlot* s = slot_of(handle);
    if (s == nullptr) return refuse(int64_t{-1}, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    errno = 0;
    const int64_t length = host.filelock->size(s->host_handle);
    if (length < 0) return refuse(int64_t{-1}, DOOR_ERROR_FILE_ACCESS, errno != 0 ? errno : EIO);
    return length;
}

extern "C" TESSALINE_API void door_shared_close(int handle) {
    SharedSlot* s = slot_of(handle);
    if (s == nullptr) {
        refuse(0, DOOR_ERROR_BAD_ARGUMENT, EBADF);
        return;
    }
    const int host_handle = s->host_handle;
    *s = SharedSlot{};
    host.filelock->close(host_handle);
}

extern "C" TESSALINE_API bool door_shared_truncate(int handle, uint64_t length) {
    SharedSlot* s = slot_of(handle);
    if (s == nullptr) return refuse(false, DOOR_ERROR_BAD_ARGUMENT, EBADF);
    if (host.filelock->truncate == nullptr) return refuse(false, DOOR_ERROR_FILE_ACCESS, ENOSYS);
    errno = 0;
    if (!host.filelock->truncate(s->host_handle, length))
        return refuse(false, DOOR_ERROR_FILE_ACCESS, errno != 0 ? errno : EIO);
    return true;
}

}  // namespace tessaline::detail
