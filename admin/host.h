// The services quib-admin takes from the operating system, as one table of
// function pointers (production: admin/host_posix.cpp), so that tests can
// stand in a clock that jumps or a disk that fills up.
//
// Principles of operation
// - Waiting for a file another node holds is one blocking lock request,
//   queued behind the holder and served the moment it lets go; nothing
//   spins and nothing sleeps a fixed time.
// - A file is changed only by replacing it whole: the new bytes go to a
//   temporary file with a unique name, created exclusively beside the
//   target (never through a symbolic link), synced, and renamed over the
//   target. A reader sees the old file or the new one, never a part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a temporary file's name has between its target's and its six
// letters or digits ("QUIB.QST.tmp-a1B2c3").
constexpr const char* ADMIN_TEMP_MARK = ".tmp-";

struct AdminHostOps {
    // Opens and locks `path` (not created), waiting at most `ms` milliseconds
    // behind whoever holds it; the handle or a FILE_LOCK_ code.
    int (*wait_lock)(const char* path, uint32_t ms);
    // Monotonic milliseconds.
    uint64_t (*now_ms)();
    // True when `path` exists (whatever it is; a symbolic link is not followed).
    bool (*exists)(const char* path);
    // Writes `size` bytes to a new temporary file beside `target` (named
    // target + ".tmp-" + six letters or digits, with the owner, group and
    // permissions of `like`, or of the target when `like` is null) and
    // syncs it; its name goes to *temp. False with a message in *error
    // when anything fails (nothing is left behind).
    bool (*prepare)(const char* target, const char* like, const uint8_t* bytes, size_t size, std::string* temp,
                    std::string* error);
    // Renames the prepared file over `target` and syncs the directory; when
    // that fails, the prepared file is left for the caller.
    bool (*commit)(const std::string& temp, const char* target, std::string* error);
    // Removes a prepared file that will not be used (or the change file)
    // and syncs the directory; false with errno when it could not be removed.
    bool (*discard)(const std::string& temp);
    // True when standard input is a terminal (someone can confirm).
    bool (*stdin_is_terminal)();
    // Asks the question on the terminal; true when the answer starts with y.
    bool (*confirm)(const char* question);
    // True when both paths name one file (one inode; or, when neither
    // exists, the same name in the same directory).
    bool (*same_file)(const char* a, const char* b);
    // Opens `path` for reading only under a shared lock (readers together,
    // never beside a node's exclusive one), waiting at most `ms`
    // milliseconds behind a node that holds it, in one lock request queued
    // behind the node; a symbolic link is never
    // followed. The handle (for host.filelock's size, read_at and close),
    // FILE_LOCK_BUSY, or FILE_LOCK_FAILED with errno set. `locked` is false
    // when the file system takes no lock for reading: the file is then open
    // without one.
    int (*open_shared)(const char* path, uint32_t ms, bool* locked);
    // True when this user may write to `path` (a file or a directory).
    bool (*may_write)(const char* path);
    // Blocks for `ms` milliseconds (in poll).
    void (*pause_ms)(uint32_t ms){};
    // This machine's name and the process's id, for telling runs apart.
    std::string (*identity)(){};
    // Removes the file (a scratch file no longer needed).
    void (*remove)(const char* path){};
};

extern const AdminHostOps admin_host_posix_ops;

// The table in use (the production one unless a test installed another).
extern const AdminHostOps* admin_host;
// Puts the production table back.
void admin_host_reset();
