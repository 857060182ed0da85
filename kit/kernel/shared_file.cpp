// Shared data files under an exclusive lock: the public operations over the
// host's locked-file service, and the waits for a file another node holds.
#include <tessaline/shared_file.h>

#include <cerrno>
#include <string>

#include "kit/core/file_error.h"
#include "kit/kernel/shared_file.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/timer.h"
#include "kit/platform/host.h"

namespace {
constexpr uint32_t SHARED_RETRY_MS = 200;  // pause between attempts on a held file
constexpr int SHARED_OPEN_MAX = 16;        // open files whose names are kept for reports

// The names of the open files, for a report of a write that failed.
struct SharedFileState {
    int handles[SHARED_OPEN_MAX];
    std::string paths[SHARED_OPEN_MAX];
    int count;
} shared;

// Keeps the name of a file just opened (when there is room).
void remember(int handle, const char* path) {
    if (shared.count == SHARED_OPEN_MAX) return;
    shared.handles[shared.count] = handle;
    shared.paths[shared.count++] = path;
}

// The name a handle was opened by ("" when not kept).
const char* name_of(int handle) {
    for (int i = 0; i < shared.count; i++)
        if (shared.handles[i] == handle) return shared.paths[i].c_str();
    return "";
}

// Forgets a closed file's name (the last entry fills its place).
void forget(int handle) {
    for (int i = 0; i < shared.count; i++) {
        if (shared.handles[i] != handle) continue;
        shared.count--;
        shared.handles[i] = shared.handles[shared.count];
        shared.paths[i] = shared.paths[shared.count];
        shared.paths[shared.count].clear();
        return;
    }
}

// The result of an open: a file kept by name, or a failure reported with
// its reason (a missing file opened without creating it is no failure).
int opened(int handle, const char* path, bool create, int error) {
    if (handle >= 0) {
        remember(handle, path);
        file_error_clear();
    } else if (handle == FILE_LOCK_FAILED && (create || error != ENOENT)) {
        file_error_report("open", path, error);
    }
    return handle;
}

}  // namespace

// Forgets the names of the open files.
void shared_file_reset() {
    shared = SharedFileState{};
}

int door_shared_open(const char* path, bool create) {
    if (path == nullptr) return FILE_LOCK_FAILED;
    errno = 0;
    const int handle = host.filelock->open_locked(path, create);
    return opened(handle, path, create, errno);
}

// One pause for a held file: queued behind the holder where the platform
// can queue, else a sleep, then the attempt.
int door_shared_open_queued(const char* path, uint32_t ms) {
    if (path == nullptr) return FILE_LOCK_FAILED;
    if (host.filelock->open_locked_wait != nullptr) {
        mt_flush_output();  // the caller's output and the local screen go out as before every wait
        int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
        errno = 0;
        const int handle = host.filelock->open_locked_wait(path, true, timeout);
        return opened(handle, path, true, errno);
    }
    door_sleep(ms);
    return door_shared_open(path, true);
}

// Tries until the file is free or the wait is over; the kernel keeps the
// call supervised between the pauses.
int door_shared_open_wait(const char* path, uint32_t wait_ms) {
    if (path == nullptr) return FILE_LOCK_FAILED;
    DoorTimer patience;
    timer_start(&patience, wait_ms);
    int handle = door_shared_open(path, true);
    while (handle == FILE_LOCK_BUSY && wait_ms != 0 && !timer_elapsed(&patience)) {
        door_kernel();
        handle = door_shared_open_queued(path, SHARED_RETRY_MS);
    }
    return handle;
}

long door_shared_read_at(int handle, uint64_t offset, void* buffer, size_t size) {
    if (handle < 0 || (buffer == nullptr && size > 0)) return -1;
    return host.filelock->read_at(handle, offset, buffer, size);
}

long door_shared_write_at(int handle, uint64_t offset, const void* bytes, size_t size) {
    if (handle < 0 || (bytes == nullptr && size > 0)) return -1;
    errno = 0;
    const long n = host.filelock->write_at(handle, offset, bytes, size);
    if (n != static_cast<long>(size)) file_error_report("write", name_of(handle), errno);
    return n;
}

int64_t door_shared_size(int handle) {
    if (handle < 0) return -1;
    return host.filelock->size(handle);
}

void door_shared_close(int handle) {
    if (handle < 0) return;
    forget(handle);
    host.filelock->close(handle);
}

bool door_shared_truncate(int handle, uint64_t length) {
    if (handle < 0 || host.filelock->truncate == nullptr) return false;
    return host.filelock->truncate(handle, length);
}
