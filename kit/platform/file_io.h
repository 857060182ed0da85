// Writing files: every byte of a buffer (at the current position, at an
// offset or at the end), and replacing a file whole so that a reader sees
// the old file or the complete new one, never a part. The kit (the log,
// the shared files, the drop-file write-back) and quib-admin write through
// these.
//
// Principles of operation
// - A write goes on after a short count and is tried again when a signal
//   interrupted it (EINTR). It stops at the first write that fails, with
//   errno as the system set it (EFBIG past the file-size limit while
//   SIGXFSZ is ignored, as the kit does while it runs), or that takes
//   nothing (errno left alone), and says how much was written by then, so
//   a caller can cut a file back to its old length.
// - Replacing is three steps. fio_temp_create makes "<target><mark>XXXXXX"
//   (six letters or digits) beside the target, created exclusively, so a
//   symbolic link planted in the directory is never followed; it is the
//   owner's alone while it is written. fio_temp_seal gives it the mode and
//   owner of the target when that is a plain file (a link in its place
//   lends nothing), syncs it to disk and closes it. fio_temp_install
//   renames it over the target, atomic within one file system, and syncs
//   the directory so that the rename lasts. fio_temp_commit does the last
//   two on a file written by name and removes it when either fails.
// - A run stopped between the first and the last step leaves its
//   temporary file. fio_temp_names lists those of a target; a later run
//   removes one only when fio_may_act_on allows it (see below).
// - The calls that change files (write, pwrite, fsync, rename, unlink and a
//   directory's sync) go through `host.file_io`, a table a test replaces to
//   fail or record them.
// - A file found in a directory that others may write to (a name the door
//   or a tool did not just create itself) is acted on only when
//   fio_may_act_on says so: a regular file, not a symbolic link, owned by
//   the user whose files they are, with a single name. Anything else may
//   have been planted by another user and is set aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaline::detail {

// The system calls the writers make (production: file_io_posix.cpp).
struct FileIoCalls {
    long (*write)(int fd, const void* bytes, size_t size);                     // write(2)
    long (*write_at)(int fd, const void* bytes, size_t size, uint64_t offset);  // pwrite(2)
    int (*sync)(int fd);                                                       // fsync(2)
    int (*rename)(const char* from, const char* to);                           // rename(2)
    int (*remove)(const char* path);                                           // unlink(2)
    // fsync(2) of the directory `dir`; 0, or -1 when it cannot be opened or synced.
    int (*sync_directory)(const char* dir);
};

extern const FileIoCalls file_io_posix_calls;

// Writes `size` bytes to `fd`. Returns `size`; the count written when a
// write failed after some were written, or took nothing; -1 when the first
// write failed. errno says why a write failed; one that took nothing
// leaves it alone.
long fio_write(int fd, const void* bytes, size_t size);
// The same at `offset` (pwrite: the file position stays).
long fio_write_at(int fd, uint64_t offset, const void* bytes, size_t size);
// True when every byte was written; else errno says why (ENOSPC for a
// write that took nothing).
bool fio_write_all(int fd, const void* bytes, size_t size);

// Opens `path` for appending, creating it (mode 0644 under the umask) when
// missing, never through a symbolic link in its place; -1 with errno.
int fio_append_open(const char* path);

// The mode a sealed temporary file gets when its target is not a plain
// file (missing, or a link or something else in its place).
enum FioNewMode : uint8_t {
    FIO_NEW_PRIVATE,  // stays the owner's alone
    FIO_NEW_UMASK,    // as a new file under the umask (0666 less the umask)
};

// Creates "<target><mark>XXXXXX" exclusively and open for writing; its path
// goes to `temp` (room for `size`). The descriptor, or -1 with errno
// (ENAMETOOLONG when the name does not fit) and `temp` empty.
int fio_temp_create(const char* target, const char* mark, char* temp, size_t size);
// Gives the temporary file open on `fd` the mode and owner of `target` (as
// far as this process may give an owner), else `when_none`, syncs it and
// closes `fd`. False with errno when the mode, the sync or the close
// failed; the file is still there.
bool fio_temp_seal(int fd, const char* target, FioNewMode when_none);
// Renames `temp` over `target` and syncs their directory. False with errno
// when the rename failed; `temp` is then left as it was.
bool fio_temp_install(const char* temp, const char* target);
// Seals the temporary file `temp` (written and closed by its writer) and
// installs it over `target`; when either fails it is removed. False with
// errno on failure.
bool fio_temp_commit(const char* temp, const char* target, FioNewMode when_none);
// Removes a temporary file that will not be used and syncs its directory;
// false with errno when it could not be removed.
bool fio_temp_remove(const char* temp);

// What fio_may_act_on found at a path.
enum FioVerdict : int {
    FIO_MAY_ACT = 0,     // a regular file of the owner's with one name: it may be acted on
    FIO_MISSING = 1,     // nothing there
    FIO_SYMLINK = 2,     // a symbolic link (never followed)
    FIO_NOT_REGULAR = 3, // a directory, socket, pipe or device
    FIO_FOREIGN = 4,     // a regular file of another user's
    FIO_LINKED = 5,      // a regular file of the owner's with a second name (a hard link)
    FIO_UNREADABLE = 6,  // it cannot be looked at (errno in `error`)
};

// The file a verdict is about.
struct FioFound {
    int verdict{FIO_MISSING};
    uint32_t uid{};     // its owner (when something is there)
    uint32_t gid{};     // its group
    uint32_t mode{};    // its permission bits
    uint64_t links{};   // its names
    int error{};        // for FIO_UNREADABLE: why (errno)
};

// Whether this run may act on the file at `path` (rename, install or
// remove it, append to it, or give its owner and mode to a new file): only
// a regular file, not a symbolic link, owned by `owner`, with a single
// name. The path's last part is never followed. `found` (may be null)
// receives what is there.
int fio_may_act_on(const char* path, uint32_t owner, FioFound* found);
// The same for a file already open on `fd` (what an open that may have
// created it reached).
int fio_may_act_on_fd(int fd, uint32_t owner, FioFound* found);
// The rule for a file a run appends to (the log) in a directory others may
// write to: fio_may_act_on for this process's user, a file of the owner of
// its directory counting too (either could replace it anyway). Looks at
// `fd` when it is open (>= 0), else at `path`.
int fio_may_append(const char* path, int fd, FioFound* found);
// Why a file may not be acted on, in words for the sysop ("owned by user
// 65534 (nobody), not by user 1000 (bbs)"); "" for FIO_MAY_ACT and
// FIO_MISSING. `owner_role` names the owner's role ("the data files'
// owner"), "" for none.
void fio_why_not(const FioFound& found, uint32_t owner, const char* owner_role, char* out, size_t size);
// "user 1000 (bbs)", or "user 1000" for a user without a name, into `out`.
void fio_user_text(uint32_t uid, char* out, size_t size);
// The effective user of this process.
uint32_t fio_own_user();
// The owner of the directory holding `path` (its part up to the last '/',
// or "."); UINT32_MAX when it cannot be told.
uint32_t fio_directory_owner(const char* path);

// True when `name` is `base` + `mark` + six letters or digits, the name
// fio_temp_create gives a temporary file of `base`.
bool fio_is_temp_name(const char* name, const char* base, const char* mark);
// The temporary files of `target` ("<target><mark>XXXXXX", whatever they
// are) in its directory, as paths beside it, sorted by name: what a
// replacement that was stopped may have left. Nothing is judged or
// removed here; whether a run may act on one is fio_may_act_on's rule
// (door_file_may_act_on above this layer).
std::vector<std::string> fio_temp_names(const char* target, const char* mark);

}  // namespace tessaline::detail
