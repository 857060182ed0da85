// Data files shared by every node: opened read-write under an exclusive
// whole-file lock taken without waiting, so several nodes (processes, or
// machines on a network file system with POSIX locks) never update a file
// at once. The lock belongs to the open file: a second open of the same
// file, in this or another process, meets FILE_LOCK_BUSY until the first is
// closed.
//
// - A handle is the kit's own small number, not a system descriptor. A
//   handle that was closed, or that the kit never gave out, is refused by
//   every call (errno EBADF, `last_error` DOOR_ERROR_BAD_ARGUMENT) and never
//   closes anything else. At most 64 files are open at once.
// - Every failure sets `last_error` (a DoorError) and errno; a success
//   leaves `last_error` as it was. A file the system refuses, or a write cut
//   short, is also told to the sysop with its full path and the reason.
//   A file another open holds is always errno EAGAIN (EWOULDBLOCK).
// - door_file_may_act_on is the rule for every file a door picks up from a
//   directory others may write to (a change left by a tool, a temporary
//   file of a run that was stopped): a regular file of the files' owner,
//   not a link, with one name; anything else is set aside.
// - In C++, tessaline::SharedFile closes its file at the end of its scope.
// - Threads: every call of this header is safe from any thread (worker
//   threads that save scores). A handle is used by one thread at a time; a
//   close waits for a call of another thread still using its file. A
//   thread other than the session's waits without kernel passes (those
//   are the session's), and its failures set its own door_last_error.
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

// Opens `path` for reading and writing and locks it, without waiting;
// with `create` a missing file is created empty (never truncated). A
// symbolic link in the file's place is never followed.
// Returns: a handle >= 0, or a FileLockResult.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `path` is null (errno EINVAL).
// - DOOR_ERROR_NO_FILE: missing, without `create` (ENOENT).
// - DOOR_ERROR_FILE_BUSY: another open holds the file (FILE_LOCK_BUSY,
//   EAGAIN).
// - DOOR_ERROR_FILE_ACCESS: the system refused the file (errno from the
//   system: EACCES, EISDIR, ELOOP for a symbolic link, ...).
// - DOOR_ERROR_NO_MEMORY: 64 files are open already (EMFILE).
// - DOOR_ERROR_FILE_HUNG: the share that holds the file stopped answering
//   (ETIMEDOUT; see door_set_unreachable_hook).
// Example:
//   int file = door_shared_open_wait("SCORES.DAT", 20000);
//   if (file >= 0) {
//       door_shared_write_at(file, slot * sizeof score, &score, sizeof score);
//       door_shared_close(file);
//   }
TESSALINE_API int door_shared_open(const char* path, bool create);
// As door_shared_open, but while another node holds the file it waits, for
// at most `wait_ms` milliseconds, queued behind the holder and served the
// moment it lets go, with kernel passes while it waits (in the session's
// thread); then FILE_LOCK_BUSY. On a file system other machines share the
// wait is one lock request, withdrawn once if the time runs out. Without
// `create` a missing file is not made: the wait ends at once with
// DOOR_ERROR_NO_FILE.
// Returns: as door_shared_open.
// Errors: as door_shared_open; DOOR_ERROR_FILE_BUSY once the time is over.
TESSALINE_API int door_shared_open_timed(const char* path, bool create, uint32_t wait_ms);
// door_shared_open_timed with `create`.
// Returns: as door_shared_open.
// Errors: as door_shared_open_timed.
TESSALINE_API int door_shared_open_wait(const char* path, uint32_t wait_ms);
// The same wait for a door with a retry loop of its own, which runs the
// kernel between the steps: takes `path` (opened, created when missing with
// `create`) at once when it is free, else queues one lock request for it.
// Returns: the wait's number (not a handle) for door_shared_wait_step and
// door_shared_wait_end, or FILE_LOCK_FAILED when no wait can be begun.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `path` is null (EINVAL).
// - DOOR_ERROR_NO_MEMORY: eight waits are in progress (EMFILE), or no
//   request can be made.
// - DOOR_ERROR_FILE_ACCESS: the platform cannot queue (ENOSYS).
TESSALINE_API int door_shared_wait_begin(const char* path, bool create);
// Waits at most `ms` for the grant of a wait begun by door_shared_wait_begin
// and runs no kernel pass: on a file system other machines share, in the
// kit's poll (ending earlier when the caller types or the kernel has
// something due); on one of this machine's own, in the lock request
// itself, for at most a tick. Either a handle or a failure ends the wait.
// Returns: the handle once the file is held; FILE_LOCK_FAILED when it cannot
// be had; FILE_LOCK_BUSY while the request is still queued.
// Errors:
// - DOOR_ERROR_FILE_BUSY: still queued (FILE_LOCK_BUSY, EAGAIN).
// - DOOR_ERROR_BAD_ARGUMENT: a wait number not in progress (EBADF).
// - Those of door_shared_open for a file that cannot be had.
TESSALINE_API int door_shared_wait_step(int wait, uint32_t ms);
// Withdraws the request of a wait begun by door_shared_wait_begin and ends
// the wait; a grant that came meanwhile is handed over.
// Returns: the handle when it was granted meanwhile, else FILE_LOCK_BUSY.
// Errors:
// - DOOR_ERROR_FILE_BUSY: withdrawn, not granted (EAGAIN).
// - DOOR_ERROR_BAD_ARGUMENT: a wait number not in progress (EBADF).
TESSALINE_API int door_shared_wait_end(int wait);
// One bounded attempt: waits at most `ms` for the holder to let go (in one
// request queued behind it where the platform can queue, else sleeping),
// then opens as door_shared_open with `create`. Runs no kernel pass.
// Returns: as door_shared_open.
// Errors: as door_shared_open; a file still held is DOOR_ERROR_FILE_BUSY
// with EAGAIN, as for door_shared_open.
TESSALINE_API int door_shared_open_queued(const char* path, uint32_t ms);
// Says that `path` is about to be opened (the second of two files held
// together, opened while the first is waited for): on a file system other
// machines share, the kit opens it now, beside the wait, so that the open
// then costs only its lock request, not the look-up of its name. Elsewhere,
// and for a path not opened within 2 seconds, it changes nothing. Safe from
// any thread.
// Errors: none; sets no `last_error`.
TESSALINE_API void door_shared_expect(const char* path);
// Reads up to `size` bytes at `offset` into `buffer`.
// Returns: the count, short at the end of the file; -1 on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: a handle not open (EBADF); a null buffer
//   with a size (EINVAL).
// - DOOR_ERROR_FILE_ACCESS: errno from the system.
// - DOOR_ERROR_FILE_HUNG: as for door_shared_open.
TESSALINE_API long door_shared_read_at(int handle, uint64_t offset, void* buffer, size_t size);
// Writes `size` bytes at `offset`. A count short of `size` is a failure
// too, told to the sysop with the file's path.
// Returns: the count written (short of `size` on a failure), or -1.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: as door_shared_read_at.
// - DOOR_ERROR_FILE_ACCESS: errno from the system (ENOSPC when it gave
//   none).
// - DOOR_ERROR_FILE_HUNG: as for door_shared_open.
TESSALINE_API long door_shared_write_at(int handle, uint64_t offset, const void* bytes, size_t size);
// Length of the file in bytes, as found when the lock was taken, with this
// holder's own writes.
// Returns: the length, or -1.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: a handle not open (EBADF).
// - DOOR_ERROR_FILE_ACCESS: errno from the system.
TESSALINE_API int64_t door_shared_size(int handle);
// Cuts the file back to `length` bytes (a write that the disk cut short).
// Returns: true when cut; false on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: a handle not open (EBADF).
// - DOOR_ERROR_FILE_ACCESS: errno from the system; ENOSYS where the
//   platform cannot.
TESSALINE_API bool door_shared_truncate(int handle, uint64_t length);
// Makes what was written to the file last: flushed to the disk (the
// system's fdatasync), so that it survives a power loss; before a caller is
// told that something he did was stored.
// Returns: true when flushed; false on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: a handle not open (EBADF).
// - DOOR_ERROR_FILE_ACCESS: errno from the system; ENOSYS where the
//   platform cannot.
// - DOOR_ERROR_FILE_HUNG: the share that holds the file stopped answering
//   (ETIMEDOUT; see door_set_unreachable_hook).
TESSALINE_API bool door_shared_sync(int handle);
// Whether the files of `dir` (null or "": the current directory) are on a
// file system other machines share (FUSE, a network or cluster file
// system). In a session the kit then makes every call on them (the shared
// files, the log) in a process of its own, which a share that stops
// answering cannot hold, and waits for each answer at most 5 seconds (see
// door_set_unreachable_hook). Needs no door_init.
// Returns: true for such a file system; false for one of this machine's own,
// or when `dir` cannot be looked at.
// Errors: none; sets no `last_error`.
TESSALINE_API bool door_files_shared(const char* dir);
// Runs call(in, in_size, out, out_size) where the kit makes its own calls
// on the files of the current directory: in its file process when they are
// on a share (`in` and `out` are copied there and back, so the call may use
// only them and the system's calls, never the door's memory), else here.
// For a door's own calls there (a look at a name, a rename) that must not
// hold the session when the share stops answering.
// Returns: the call's result; -1 when the call was not made or its answer
// did not come within 5 seconds.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `call` is null (EINVAL).
// - DOOR_ERROR_FILE_HUNG: the share stopped answering (ETIMEDOUT).
TESSALINE_API int door_file_call(int (*call)(const void* in, size_t in_size, void* out, size_t out_size),
                                 const void* in, size_t in_size, void* out, size_t out_size);
// Begins call(in, in_size, out, out_size) as door_file_call makes it, but
// returns without waiting for it: on a share it runs in a thread of the
// kit's file process beside the door's next calls there (a look at a name
// made while a lock request is, at the cost of one round trip for both);
// elsewhere it is made now. Every call begun is to be ended with
// door_file_call_end; at most four are begun at once.
// Returns: the call's number for door_file_call_end, or -1.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `call` is null (EINVAL).
// - DOOR_ERROR_NO_MEMORY: four calls are begun already (EAGAIN).
// - DOOR_ERROR_FILE_HUNG: as for door_file_call.
TESSALINE_API int door_file_call_begin(int (*call)(const void* in, size_t in_size, void* out, size_t out_size),
                                       const void* in, size_t in_size, size_t out_size);
// Waits for a call begun by door_file_call_begin (at most 5 seconds, as
// door_file_call) and copies what it wrote to `out` (at most `out_size`
// bytes).
// Returns: the call's result; -1 when its answer did not come.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: a number not begun, or ended already (EINVAL).
// - DOOR_ERROR_FILE_HUNG: as for door_file_call.
TESSALINE_API int door_file_call_end(int call, void* out, size_t out_size);
// Sets the function the kit calls once, from within the call that found
// it, when the share that holds the door's files stops answering (a call
// got no answer in 5 seconds, or a wait's look at the share none in 3):
// from then on every call there fails at once with DOOR_ERROR_FILE_HUNG.
// The function tells the caller and ends the door (door_exit), which
// writes the drop file back unless it is on that share too and touches
// nothing else there. Null (the default): no function; the failures are
// returned to the calls.
// Errors: none.
TESSALINE_API void door_set_unreachable_hook(void (*hook)(void));
// Closes the file, which releases the lock. A handle not open (closed
// already, or never given out) is refused and closes nothing else.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: a handle not open (EBADF).
TESSALINE_API void door_shared_close(int handle);

// What door_file_may_act_on found at a path.
typedef enum DoorFileVerdict {
    DOOR_FILE_MAY_ACT = 0,      // a regular file of the owner's with one name: it may be acted on
    DOOR_FILE_MISSING = 1,      // nothing there
    DOOR_FILE_SYMLINK = 2,      // a symbolic link (never followed)
    DOOR_FILE_NOT_REGULAR = 3,  // a directory, socket, pipe or device
    DOOR_FILE_FOREIGN = 4,      // a regular file another user owns
    DOOR_FILE_LINKED = 5,       // the owner's regular file, but with a second name (a hard link)
    DOOR_FILE_UNREADABLE = 6,   // it cannot be looked at (errno says why)
} DoorFileVerdict;

// A file found in a shared directory: what door_file_may_act_on saw.
typedef struct DoorFoundFile {
    int verdict;      // a DoorFileVerdict
    uint32_t owner;   // the file's owner (user id), when something is there
    uint32_t group;   // its group id
    uint32_t mode;    // its permission bits
    uint32_t links;   // its number of names
    char why[224];    // why it may not be acted on, in words ("owned by user
                      // 65534 (nobody), not by user 1000 (bbs)"); "" when it may
                      // or nothing is there
} DoorFoundFile;

// Whether this run may act on the file at `path`, a file it did not just
// create itself in a directory other users may write to: rename it over
// another, install it, remove it, append to it or give its owner and mode
// to a new file. Only a regular file that is not a symbolic link, is owned
// by `owner` (the user whose files they are) and has a single name counts;
// anything else may have been planted by another user and is to be set
// aside, not acted on (root is no exception). The path's last part is never
// followed. Needs no door_init (a tool may call it) and is safe from any
// thread.
// Returns: a DoorFileVerdict, DOOR_FILE_MAY_ACT when it may; when `found`
// is not null, fills it.
// Errors: a null path is DOOR_FILE_MISSING with errno EINVAL; sets no
// `last_error`.
TESSALINE_API int door_file_may_act_on(const char* path, uint32_t owner, DoorFoundFile* found);

#ifdef __cplusplus
}  // extern "C"

namespace tessaline {

// A shared file that closes itself at the end of its scope (C++): holds a
// handle of door_shared_open (or of a failed open, then is_open() is
// false); moved, never copied. Note that door_exit does not unwind: a
// SharedFile alive when the door or the kit calls it is closed by the
// process end, without its destructor.
class SharedFile {
public:
    SharedFile() = default;
    explicit SharedFile(int handle) : handle_(handle) {}
    ~SharedFile() { close(); }
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    SharedFile(SharedFile&& other) noexcept : handle_(other.release()) {}
    SharedFile& operator=(SharedFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }

    // door_shared_open and door_shared_open_timed.
    static SharedFile open(const char* path, bool create) { return SharedFile(door_shared_open(path, create)); }
    static SharedFile open(const char* path, bool create, uint32_t wait_ms) {
        return SharedFile(door_shared_open_timed(path, create, wait_ms));
    }

    bool is_open() const { return handle_ >= 0; }
    explicit operator bool() const { return is_open(); }
    // The handle, or the FileLockResult of the open that failed.
    int handle() const { return handle_; }

    long read_at(uint64_t offset, void* buffer, size_t size) const {
        return door_shared_read_at(handle_, offset, buffer, size);
    }
    long write_at(uint64_t offset, const void* bytes, size_t size) const {
        return door_shared_write_at(handle_, offset, bytes, size);
    }
    int64_t size() const { return door_shared_size(handle_); }
    bool truncate(uint64_t length) const { return door_shared_truncate(handle_, length); }
    bool sync() const { return door_shared_sync(handle_); }

    // Closes the file now (nothing when none is open).
    void close() {
        if (handle_ >= 0) door_shared_close(handle_);
        handle_ = FILE_LOCK_FAILED;
    }
    // Gives the handle up without closing it.
    int release() {
        int handle = handle_;
        handle_ = FILE_LOCK_FAILED;
        return handle;
    }

private:
    int handle_ = FILE_LOCK_FAILED;
};

}  // namespace tessaline
#endif
