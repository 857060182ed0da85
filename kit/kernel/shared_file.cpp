// Shared data files under an exclusive lock: the public operations over the
// host's locked-file service, and the waits for a file another node holds.
#include <tessaline/shared_file.h>

#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/kernel/timer.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"

namespace {
constexpr uint32_t SHARED_RETRY_MS = 200;  // pause between attempts on a held file
}

int door_shared_open(const char* path, bool create) {
    if (path == nullptr) return FILE_LOCK_FAILED;
    return host.filelock->open_locked(path, create);
}

// One pause for a held file: queued behind the holder where the platform
// can queue, else a sleep, then the attempt.
int door_shared_open_queued(const char* path, uint32_t ms) {
    if (path == nullptr) return FILE_LOCK_FAILED;
    if (host.filelock->open_locked_wait != nullptr) {
        scr_flush();  // the local screen is repainted as before every wait
        int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
        return host.filelock->open_locked_wait(path, true, timeout);
    }
    door_sleep(ms);
    return host.filelock->open_locked(path, true);
}

// Tries until the file is free or the wait is over; the kernel keeps the
// call supervised between the pauses.
int door_shared_open_wait(const char* path, uint32_t wait_ms) {
    if (path == nullptr) return FILE_LOCK_FAILED;
    DoorTimer patience;
    timer_start(&patience, wait_ms);
    int handle = host.filelock->open_locked(path, true);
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
    return host.filelock->write_at(handle, offset, bytes, size);
}

int64_t door_shared_size(int handle) {
    if (handle < 0) return -1;
    return host.filelock->size(handle);
}

void door_shared_close(int handle) {
    if (handle >= 0) host.filelock->close(handle);
}

bool door_shared_truncate(int handle, uint64_t length) {
    if (handle < 0 || host.filelock->truncate == nullptr) return false;
    return host.filelock->truncate(handle, length);
}
