// What the file worker's files share (nothing else includes this): the
// session's record and its lock, the longest a call may take, and each
// file's calls the others make.
//
// - file_worker_posix.cpp: the session, which paths' calls go to the worker,
//   the directory followed, the record's reset;
// - file_worker_channel_posix.cpp: the worker started, each request sent
//   and its answer waited for a bounded time in poll;
// - file_worker_hung_posix.cpp: the share that stopped answering, the hook;
// - file_worker_tables_posix.cpp: the supervised tables;
// - file_worker_call_posix.cpp: a door's own calls made in the worker;
// - file_worker_child_posix.cpp: the worker process and its request loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "kit/platform/file_worker.h"
#include "kit/platform/file_worker_wire.h"

namespace tessaline::detail::fworker {

// The waits at once, at most (the worker's, and those answered by their
// first look).
constexpr int WAITS_MAX = 8;

// A wait the worker holds: what it is for, and when the share was last looked at.
struct RemoteWait {
    bool used;
    std::string path;
    int64_t probed_ms;
};

// The session, the worker, and what is known of the file systems.
struct WorkerState {
    std::atomic<bool> session{false};
    bool cwd_shared{false};
    dev_t cwd_dev{};
    std::string cwd;         // the current directory at the session's start
    std::string other_dir;   // the last other directory asked about, and its answer
    bool other_shared{false};
    bool note_known{false};  // the noted file's directory and its device
    std::string note_dir;
    dev_t note_dev{};
    pid_t pid{-1};
    int sock{-1};
    int unanswered{0};  // requests sent without waiting (closes): their answers come first
    std::atomic<bool> hung{false};
    bool hook_called{false};
    void (*hook)(){};
    RemoteWait waits[WAITS_MAX];
    bool all_shared{false};  // tests
    int answer_ms{FWORKER_ANSWER_MS};
};
extern WorkerState fw;
// One request at a time on the socket, whatever thread makes it (the
// shared-file calls are safe from any thread); the session's state with it.
extern std::mutex fw_lock;

// The longest a call, a withdrawal and a look at the share may take (all
// shortened together in tests).
int answer_limit();
int cancel_limit();
int probe_limit();
// The directory part of a path ("" for the current directory).
std::string dir_of(const char* path);
// Forgets the supervised tables' lengths and answered waits (with fw_lock
// held, from fworker_reset).
void tables_reset();
// Forgets the calls begun (with fw_lock held, from fworker_reset).
void calls_reset();

// The channel to the worker (file_worker_channel_posix.cpp).
int64_t now_ms();
// Forks the worker with a socket pair: fw.pid and fw.sock. With fw_lock held.
bool start_worker();
// A request whose answer is not waited for (a close, an open ahead).
void send_only(Op op, int a, const char* path = nullptr);
// One request and its answer within `limit_ms`: false (the share hung,
// errno ETIMEDOUT) when none came; else errno is the worker's.
bool ask(Op op, int a, int64_t b, const void* in, size_t in_size, void* out, size_t out_size, int limit_ms,
         Answer* answer, uint64_t call = 0);
// A request on a path, or on a handle or wait of the worker's; the result,
// `failed` when the share hung. *got (when given) receives the whole answer.
int64_t ask_path(Op op, const char* path, int a, int64_t b, int limit_ms, int64_t failed, Answer* got = nullptr);
int64_t ask_handle(Op op, int handle, int64_t b, int limit_ms, int64_t failed, Answer* got = nullptr);

// The hung share (file_worker_hung_posix.cpp).
// The worker let go: every call on the share fails from now on. With fw_lock held.
void declare_hung();
// The hook, once, with fw_lock let go.
void call_hook_once();

// The worker's process (file_worker_child_posix.cpp): the child's start on
// its end of the socket pair; it never returns.
[[noreturn]] void worker_start(int sock);

}  // namespace tessaline::detail::fworker
