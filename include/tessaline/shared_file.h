// Data files shared by every node: opened read-write under an exclusive
// whole-file lock taken without waiting, so several nodes (processes, or
// machines on a network file system with POSIX locks) never update a file
// at once. The lock belongs to the open file: a second open of the same
// file, in this or another process, meets FILE_LOCK_BUSY until the first is
// closed.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the opens return in place of a handle when they fail.
typedef enum FileLockResult {
    FILE_LOCK_FAILED = -1,  // missing (without create), no permission, not a file...
    FILE_LOCK_BUSY = -2,    // another open holds the lock
} FileLockResult;

// Opens `path` for reading and writing and locks it; with `create` a
// missing file is created empty (never truncated). Returns a handle >= 0 or
// a FileLockResult.
TESSALINE_API int door_shared_open(const char* path, bool create);
// As door_shared_open with `create`, but while another node holds the file
// it waits, for at most `wait_ms` milliseconds in steps of 200 ms with a
// kernel pass between them; then FILE_LOCK_BUSY.
TESSALINE_API int door_shared_open_wait(const char* path, uint32_t wait_ms);
// One step of such a wait, for a door with a retry loop of its own: waits
// at most `ms` for the holder to let go (queued behind it where the
// platform can queue, else sleeping), then opens as door_shared_open with
// `create`. Runs no kernel pass.
TESSALINE_API int door_shared_open_queued(const char* path, uint32_t ms);
// Reads up to `size` bytes at `offset`; the count (short at the end of the
// file) or -1 on error.
TESSALINE_API long door_shared_read_at(int handle, uint64_t offset, void* buffer, size_t size);
// Writes `size` bytes at `offset`; the count written or -1.
TESSALINE_API long door_shared_write_at(int handle, uint64_t offset, const void* bytes, size_t size);
// Length of the file in bytes, or -1.
TESSALINE_API int64_t door_shared_size(int handle);
// Cuts the file back to `length` bytes (a write that the disk cut short);
// false on error or where the platform cannot.
TESSALINE_API bool door_shared_truncate(int handle, uint64_t length);
// Closes the file, which releases the lock.
TESSALINE_API void door_shared_close(int handle);

#ifdef __cplusplus
}  // extern "C"
#endif
