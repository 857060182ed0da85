// What the pieces of the production shared-file table (filelock_posix_ops)
// share: the files of kit/platform/ named filelock_*_posix.cpp and
// filelock_posix.cpp; nothing else includes this.
//
// Shared data files on POSIX: open plus an exclusive whole-file lock, taken
// without waiting or waited for behind the holder. The lock is an
// open-file-description lock (it belongs to the open file, not to the
// process or thread, so two opens in one process exclude each other too);
// where the file system refuses those, flock() is used.
//
// Any of the door's threads may open, wait for and use files at once: the
// table of waits and the held files' lengths are guarded by locks of their
// own, held only while a slot is taken, looked at or given back.
//
// The pieces' names are short; they live in namespace filelock_posix.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>

namespace tessaline::detail::filelock_posix {

constexpr int WAITS_MAX = 8;             // waits in progress at once
constexpr int FS_KINDS_KEPT = 8;         // file systems whose kind is remembered
constexpr int HELD_MAX = 16;             // held files whose length is kept
constexpr int REPLACED = 1;              // settle(): the name now stands for another file

// One wait: the request's thread, kept for the next wait once the request
// is answered, and what it found.
struct LockWait {
    bool used;                     // a wait is in progress
    bool reserved;                 // taken by a thread that is beginning a wait
    bool thread_started;
    pthread_t thread;
    int go_fd;                     // eventfd the thread reads a new request from
    int done_fd;                   // eventfd written once the request is answered
    std::atomic<bool> withdrawn;   // the caller gave up
    std::atomic<unsigned> requests_given;  // the caller's fields below are set for the request thread
    std::atomic<int> result;       // the descriptor or a FileLockResult
    int error;                     // errno of a FILE_LOCK_FAILED result
    int64_t size;                  // the held file's length, with the result
    int first_fd;                  // the file already open for the request, or -1
    bool create;
    bool answered_here;            // answered in the caller's thread, done_fd not yet written
    bool here;                     // waited for in the caller's thread (a local file system)
    int here_fd;                   // then the file open for it
    bool fuse;                     // its file is on FUSE: a withdrawal leaves the request be (posix_wait_cancel)
    bool abandoned;                // withdrawn there: the slot is kept until the request is answered
    char path[PATH_MAX];
};

// What kind of file system a file is on: the machine's own, one whose files
// other machines change too (network and cluster file systems), or FUSE
// (where most of those live, with a page cache of its own).
enum FsKind { FS_LOCAL, FS_SHARED, FS_FUSE };

// A file system whose kind is known.
struct KnownFs {
    bool used;
    dev_t device;
    FsKind kind;
};

// A held file and its length.
struct HeldFile {
    int fd;  // -1: free
    int64_t size;
};

// The withdrawal signal's handler (installed once) and whether a forked
// child forgets the request threads (registered once), under `setup_lock`;
// the waits (which are in use under `waits_lock`; a wait itself belongs to
// the thread that began it and its request thread); the kinds of the file
// systems met (shared with the request threads); and the lengths of the
// files held, under `held_lock`.
struct FileLockPosixState {
    std::mutex setup_lock;
    bool handler_installed;
    bool fork_handler_registered;
    std::mutex waits_lock;
    LockWait waits[WAITS_MAX];
    std::mutex kinds_lock;
    KnownFs kinds[FS_KINDS_KEPT];
    unsigned next_kind;
    std::mutex held_lock;
    HeldFile held[HELD_MAX];
    bool held_ready;
    bool always_in_thread;  // tests: every wait in a thread of its own
    std::atomic<bool> all_fuse;  // tests: every file taken as one on FUSE
    std::atomic<uint64_t> requests;  // blocking lock requests made
};
extern FileLockPosixState flposix;

// filelock_posix.cpp
bool start_detached(pthread_t* thread, void* (*run)(void*), void* arg);

// filelock_kind_posix.cpp
FsKind kind_of(int fd, dev_t device);
FsKind kind_of_open(int fd);

// filelock_open_posix.cpp
int open_file(const char* path, bool create);
void posix_open_ahead(const char* path);

// filelock_request_posix.cpp
int cancel_signal();
bool install_handler();
int try_lock(int fd, bool shared = false);
int lock_queued(int fd, const LockWait* wait);
int64_t monotonic_ms();
int lock_within(int fd, bool shared, int ms);
int posix_open_locked(const char* path, bool create);
int posix_open_locked_wait(const char* path, bool create, int timeout_ms);

// filelock_settle_posix.cpp
int settle(int fd, const char* path, int64_t* size, bool at_once);

// filelock_wait_posix.cpp
LockWait* wait_of(int number);
void end_wait(LockWait* wait);
int posix_wait_begin(const char* path, bool create);
int posix_wait_fd(int number);
int posix_wait_take(int number);
int posix_wait_block(int number, int ms);

// filelock_wait_thread_posix.cpp
bool start_thread(LockWait* wait);
bool answered(LockWait* wait, int timeout_ms);
int finish(LockWait* wait, int* error = nullptr);

// filelock_withdraw_posix.cpp
int reap_abandoned(int timeout_ms);
int posix_wait_cancel(int number);

// filelock_held_posix.cpp
void remember_size(int fd, int64_t size);
void forget_size(int fd);
long posix_read_at(int fd, uint64_t offset, void* buffer, size_t size);
long posix_write_at(int fd, uint64_t offset, const void* bytes, size_t size);
int64_t posix_size(int fd);
bool posix_truncate(int fd, uint64_t length);
bool posix_sync(int fd);
void posix_close(int fd);

}  // namespace tessaline::detail::filelock_posix
