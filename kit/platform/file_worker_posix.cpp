// The file worker on Linux: a child forked with a socket pair, serving one
// request at a time with the production tables (filelock_posix_ops,
// append_file_posix_ops), and the door's side: the tables that send the
// calls on a share to it and wait for each answer a bounded time in poll.
#include "kit/platform/file_worker.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace tessaline::detail {

namespace {

// What the door asks of the worker.
enum Op : uint32_t {
    OP_OPEN, OP_OPEN_WAIT, OP_WAIT_BEGIN, OP_WAIT_TAKE, OP_WAIT_CANCEL, OP_WAIT_BLOCK, OP_READ, OP_WRITE,
    OP_SIZE, OP_TRUNCATE, OP_SYNC, OP_CLOSE, OP_PROBE, OP_APPEND_OPEN, OP_APPEND_WRITE, OP_APPEND_CLOSE, OP_CALL,
    OP_CHDIR, OP_AHEAD, OP_CALL_BEGIN, OP_CALL_END,
};

struct Request {
    uint32_t op;
    int32_t a;         // a handle, a wait number, or create
    int64_t b;         // an offset, a length, or milliseconds
    uint64_t call;     // OP_CALL: the function, at the same address in the worker (a fork)
    uint32_t in_size;  // bytes after the request
    uint32_t out_size; // room for the answer's bytes
};

struct Answer {
    int64_t result;
    int32_t error;     // errno after the call
    uint32_t out_size; // bytes after the answer
    int64_t size;      // a file the answer holds: its length (posix_size)
    int64_t taken;     // OP_WAIT_BEGIN: the wait's first look (wait_take), which may end it
};

constexpr uint32_t PAYLOAD_MAX = 16u << 20;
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
WorkerState fw;
// One request at a time on the socket, whatever thread makes it (the
// shared-file calls are safe from any thread); the session's state with it.
std::mutex fw_lock;

// The longest a call, a withdrawal and a look at the share may take (all
// shortened together in tests).
int answer_limit() {
    return fw.answer_ms;
}
int cancel_limit() {
    return fw.answer_ms < FWORKER_CANCEL_MS ? fw.answer_ms : FWORKER_CANCEL_MS;
}
int probe_limit() {
    return fw.answer_ms < FWORKER_PROBE_MS ? fw.answer_ms : FWORKER_PROBE_MS;
}

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The directory part of a path ("" for the current directory).
std::string dir_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return "";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// True when `dir` is on a file system other machines share.
bool dir_shared(const std::string& dir, dev_t* device) {
    struct statfs fs {};
    struct stat st {};
    const char* d = dir.empty() ? "." : dir.c_str();
    if (device && stat(d, &st) == 0) *device = st.st_dev;
    if (fw.all_shared) return true;
    return statfs(d, &fs) == 0 && filelock_fs_type_shared(static_cast<long>(fs.f_type));
}

// ---- the worker's side ----

// Calls begun beside the door's next requests (OP_CALL_BEGIN), each made by
// a thread of its own while the worker serves the requests that follow.
constexpr int BESIDE_MAX = 4;
struct BesideCall {
    bool used;
    pthread_t thread;
    int (*call)(const void*, size_t, void*, size_t);
    std::vector<uint8_t> in, out;
    int result;
    int error;
};
BesideCall beside[BESIDE_MAX];

void* beside_thread(void* arg) {
    auto* c = static_cast<BesideCall*>(arg);
    errno = 0;
    c->result = c->call(c->in.data(), c->in.size(), c->out.data(), c->out.size());
    c->error = errno;
    return nullptr;
}

// A call begun in a thread of its own (every signal blocked in it): its
// number, or -1.
int64_t begin_beside(uint64_t call, std::vector<uint8_t>& in, int64_t out_size) {
    for (int n = 0; n < BESIDE_MAX; ++n) {
        BesideCall& c = beside[n];
        if (c.used) continue;
        c.call = reinterpret_cast<int (*)(const void*, size_t, void*, size_t)>(call);
        c.in.assign(in.begin(), in.end() - 1);  // without the path's end
        c.out.assign(static_cast<size_t>(out_size), 0);
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        const bool started = pthread_create(&c.thread, nullptr, beside_thread, &c) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!started) return -1;
        c.used = true;
        return n;
    }
    errno = EAGAIN;
    return -1;
}

// The answer of a call begun beside, once it has come.
int64_t end_beside(int n, std::vector<uint8_t>& out, uint32_t* out_size) {
    if (n < 0 || n >= BESIDE_MAX || !beside[n].used) {
        errno = EINVAL;
        return -1;
    }
    BesideCall& c = beside[n];
    pthread_join(c.thread, nullptr);
    c.used = false;
    size_t size = c.out.size() < out.size() ? c.out.size() : out.size();
    if (size > 0) memcpy(out.data(), c.out.data(), size);
    *out_size = static_cast<uint32_t>(size);
    errno = c.error;
    return c.result;
}

bool read_full(int fd, void* bytes, size_t size) {
    auto* p = static_cast<char*>(bytes);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_full(int fd, const void* bytes, size_t size) {
    auto* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One request, made with the production tables.
int64_t serve_op(const Request& r, std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* out_size) {
    in.push_back(0);  // a path ends here
    const char* path = reinterpret_cast<const char*>(in.data());
    const FileLockOps& f = filelock_posix_ops;
    *out_size = 0;
    switch (r.op) {
    case OP_OPEN: return f.open_locked(path, r.a != 0);
    case OP_OPEN_WAIT: return f.open_locked_wait(path, r.a != 0, static_cast<int>(r.b));
    case OP_WAIT_BEGIN: return f.wait_begin(path, r.a != 0);
    case OP_WAIT_TAKE: return f.wait_take(r.a);
    case OP_WAIT_CANCEL: return f.wait_cancel(r.a);
    case OP_WAIT_BLOCK: return f.wait_block(r.a, static_cast<int>(r.b));
    case OP_READ: {
        long n = f.read_at(r.a, static_cast<uint64_t>(r.b), out.data(), out.size());
        *out_size = n > 0 ? static_cast<uint32_t>(n) : 0;
        return n;
    }
    case OP_WRITE: return f.write_at(r.a, static_cast<uint64_t>(r.b), in.data(), in.size() - 1);
    case OP_SIZE: return f.size(r.a);
    case OP_TRUNCATE: return f.truncate(r.a, static_cast<uint64_t>(r.b)) ? 1 : 0;
    case OP_SYNC: return f.sync(r.a) ? 1 : 0;
    case OP_CLOSE: f.close(r.a); return 0;
    case OP_PROBE: {
        struct statx st {};
        return statx(AT_FDCWD, path, AT_STATX_FORCE_SYNC | AT_SYMLINK_NOFOLLOW, STATX_SIZE, &st);
    }
    case OP_APPEND_OPEN: return append_file_posix_ops.open(path);
    case OP_APPEND_WRITE: return append_file_posix_ops.write(r.a, reinterpret_cast<const char*>(in.data()), in.size() - 1) ? 1 : 0;
    case OP_APPEND_CLOSE: append_file_posix_ops.close(r.a); return 0;
    case OP_CHDIR: f.open_ahead(nullptr); return chdir(path);
    case OP_AHEAD: f.open_ahead(path); return 0;
    case OP_CALL_BEGIN: return begin_beside(r.call, in, r.b);
    case OP_CALL_END: return end_beside(r.a, out, out_size);
    case OP_CALL: {
        auto call = reinterpret_cast<int (*)(const void*, size_t, void*, size_t)>(r.call);
        int result = call(in.data(), in.size() - 1, out.data(), out.size());
        *out_size = static_cast<uint32_t>(out.size());
        return result;
    }
    default: errno = EINVAL; return -1;
    }
}

// A request and what its answer tells beside the result: the length of a
// file it holds, and a wait's first look (a wait for a file that was free
// ends at once: the door need not ask again).
void serve(const Request& r, std::vector<uint8_t>& in, std::vector<uint8_t>& out, Answer* a) {
    const FileLockOps& f = filelock_posix_ops;
    a->result = serve_op(r, in, out, &a->out_size);
    a->error = errno;
    a->taken = FILE_LOCK_BUSY;
    int64_t held = -1;
    switch (r.op) {
    case OP_OPEN: case OP_OPEN_WAIT: case OP_WAIT_TAKE: case OP_WAIT_CANCEL: case OP_WAIT_BLOCK: held = a->result; break;
    case OP_WAIT_BEGIN:
        if (a->result >= 0) {
            errno = 0;
            a->taken = f.wait_take(static_cast<int>(a->result));
            if (a->taken == FILE_LOCK_FAILED) a->error = errno;
            held = a->taken;
        }
        break;
    default: break;
    }
    a->size = held >= 0 ? f.size(static_cast<int>(held)) : -1;
}

// The door has gone: lock requests it withdrew (and left be, on FUSE) are
// waited out, each lock let go as soon as it is granted, before the
// worker ends, so that no request is cut short by the end of its process
// (a FUSE file system may then never answer it, and keep the lock).
[[noreturn]] void worker_end() {
    while (filelock_posix_abandoned_waits(1000) > 0) {
    }
    _exit(0);
}

// The worker: answers requests until the door's end of the socket closes.
// It ends only through _exit: nothing of the door's (its exit handler, its
// handlers of fatal signals, which give terminals back) runs here.
[[noreturn]] void worker_main(int sock) {
    std::vector<uint8_t> in, out;
    for (;;) {
        Request r{};
        if (!read_full(sock, &r, sizeof r) || r.in_size > PAYLOAD_MAX || r.out_size > PAYLOAD_MAX) worker_end();
        in.resize(r.in_size);
        if (r.in_size > 0 && !read_full(sock, in.data(), in.size())) worker_end();
        out.assign(r.out_size, 0);
        errno = 0;
        Answer a{};
        serve(r, in, out, &a);
        if (!write_full(sock, &a, sizeof a) || (a.out_size > 0 && !write_full(sock, out.data(), a.out_size))) worker_end();
    }
}

// The child's start: only the socket kept (as descriptor 3), standard
// input and output on /dev/null (never the caller's line), deaf to the
// signals that end a session (it ends when the door's end of the socket
// closes, as the door ends, however it ends).
[[noreturn]] void worker_start(int sock) {
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM, SIGCHLD})
        signal(sig, SIG_IGN);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        if (null >= 0 && null != fd) dup2(null, fd);
    if (dup2(sock, 3) != 3) _exit(1);
    close_range(4, ~0u, 0);
    host.file_io = &file_io_posix_calls;
    worker_main(3);
}

// ---- the door's side ----

bool start_worker() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) worker_start(pair[1]);
    close(pair[1]);
    fw.pid = pid;
    fw.sock = pair[0];
    return true;
}

// The share stopped answering: the worker let go (and killed, should it
// ever come out of its request). With fw_lock held.
void declare_hung() {
    fw.hung = true;
    if (fw.sock >= 0) close(fw.sock);
    fw.sock = -1;
    if (fw.pid > 0) kill(fw.pid, SIGKILL);
    fw.pid = -1;
}

// The hook, once, with fw_lock let go (it ends the door, whose exit makes
// calls of its own).
void call_hook_once() {
    void (*hook)() = nullptr;
    {
        std::lock_guard<std::mutex> hold(fw_lock);
        if (fw.hook && !fw.hook_called) {
            fw.hook_called = true;
            hook = fw.hook;
        }
    }
    if (hook) hook();
}

// Waits until the socket is ready for `events` or the deadline passes.
bool ready(short events, int64_t deadline) {
    for (;;) {
        int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{fw.sock, events, 0};
        int r = poll(&p, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & events) != 0;
    }
}

bool send_bounded(const void* bytes, size_t size, int64_t deadline) {
    auto* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = send(fw.sock, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!ready(POLLOUT, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receive_bounded(void* bytes, size_t size, int64_t deadline) {
    auto* p = static_cast<char*>(bytes);
    while (size > 0) {
        if (!ready(POLLIN, deadline)) return false;
        ssize_t n = recv(fw.sock, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The answers of the requests sent without waiting (closes), which carry
// nothing, taken off the socket before the next one's. With fw_lock held.
bool take_unanswered(int64_t deadline) {
    for (; fw.unanswered > 0; --fw.unanswered) {
        Answer skipped{};
        if (!receive_bounded(&skipped, sizeof skipped, deadline) || skipped.out_size != 0) return false;
    }
    return true;
}

// A request whose answer is not waited for (a close: the worker makes it
// before any later request, and the door goes on meanwhile; a close that
// fails changes nothing the door could act on; an open ahead). Its answer
// is taken before the next request's.
void send_only(Op op, int a, const char* path = nullptr) {
    bool ok = true;
    {
        std::lock_guard<std::mutex> hold(fw_lock);
        if (fw.hung || (fw.sock < 0 && (path == nullptr || !start_worker()))) return;
        const uint32_t size = path != nullptr ? static_cast<uint32_t>(strlen(path)) : 0;
        Request r{op, a, 0, 0, size, 0};
        const int64_t deadline = now_ms() + answer_limit();
        ok = send_bounded(&r, sizeof r, deadline) && (size == 0 || send_bounded(path, size, deadline));
        if (ok) ++fw.unanswered;
        else declare_hung();
    }
    if (!ok) call_hook_once();
}

// One request and its answer within `limit_ms`: false (the share hung,
// errno ETIMEDOUT) when none came; else errno is the worker's.
bool ask(Op op, int a, int64_t b, const void* in, size_t in_size, void* out, size_t out_size, int limit_ms,
         Answer* answer, uint64_t call = 0) {
    bool ok = false;
    {
        std::lock_guard<std::mutex> hold(fw_lock);
        if (fw.hung || (fw.sock < 0 && !start_worker())) {
            errno = ETIMEDOUT;
            return false;
        }
        int64_t deadline = now_ms() + limit_ms;
        Request r{op, a, b, call, static_cast<uint32_t>(in_size), static_cast<uint32_t>(out_size)};
        ok = send_bounded(&r, sizeof r, deadline) && (in_size == 0 || send_bounded(in, in_size, deadline)) &&
             take_unanswered(deadline) && receive_bounded(answer, sizeof *answer, deadline) &&
             answer->out_size <= out_size && (answer->out_size == 0 || receive_bounded(out, answer->out_size, deadline));
        if (!ok) declare_hung();
    }
    if (!ok) {
        call_hook_once();
        errno = ETIMEDOUT;
        return false;
    }
    errno = answer->error;
    return true;
}

// A request on a path; the result, `failed` when the share hung. *got
// (when given) receives the whole answer.
int64_t ask_path(Op op, const char* path, int a, int64_t b, int limit_ms, int64_t failed, Answer* got = nullptr) {
    Answer answer{};
    if (!ask(op, a, b, path, strlen(path), nullptr, 0, limit_ms, &answer)) return failed;
    if (got) *got = answer;
    return answer.result;
}

int64_t ask_handle(Op op, int handle, int64_t b, int limit_ms, int64_t failed, Answer* got = nullptr) {
    Answer answer{};
    if (!ask(op, handle - FWORKER_HANDLE_BASE, b, nullptr, 0, nullptr, 0, limit_ms, &answer)) return failed;
    if (got) *got = answer;
    return answer.result;
}

bool remote(int handle) {
    return handle >= FWORKER_HANDLE_BASE;
}

// A handle or wait number of the worker's, as the door knows it.
int door_number(int64_t worker_number) {
    return worker_number >= 0 ? static_cast<int>(worker_number) + FWORKER_HANDLE_BASE : static_cast<int>(worker_number);
}

// The lengths of the files the worker holds, as it keeps them (the length
// found when the lock was taken, with the holder's writes): told with each
// answer that hands a file over, so that asking for one costs no request.
constexpr int SIZES_KEPT = 64;
struct KnownSize {
    int handle;  // 0: free
    int64_t size;
};
struct KnownSizes {
    std::mutex lock;
    KnownSize files[SIZES_KEPT];
} known;

KnownSize* size_slot(int handle) {
    for (KnownSize& k : known.files)
        if (k.handle == handle) return &k;
    return nullptr;
}

// A handle from an answer (its worker number), with the length it told.
int held(int64_t worker_number, const Answer& answer) {
    int handle = door_number(worker_number);
    if (handle < 0 || answer.size < 0) return handle;
    std::lock_guard<std::mutex> hold(known.lock);
    KnownSize* k = size_slot(handle);
    if (!k) k = size_slot(0);
    if (k) *k = KnownSize{handle, answer.size};
    return handle;
}

// A wait whose first look ended it (the file was free): answered here.
// Their numbers are apart from the worker's waits and handles.
constexpr int ANSWERED_BASE = FWORKER_HANDLE_BASE + (1 << 19);
struct AnsweredWait {
    bool used;
    int result;
    int error;
};
struct AnsweredWaits {
    std::mutex lock;
    AnsweredWait waits[WAITS_MAX];
} answered;

// The answered wait of `wait`, taken (it is over), or false.
bool take_answered(int wait, int* result) {
    int n = wait - ANSWERED_BASE;
    if (n < 0 || n >= WAITS_MAX) return false;
    std::lock_guard<std::mutex> hold(answered.lock);
    AnsweredWait& w = answered.waits[n];
    if (!w.used) return false;
    w.used = false;
    *result = w.result;
    errno = w.error;
    return true;
}

RemoteWait* remote_wait(int wait) {
    int n = wait - FWORKER_HANDLE_BASE;
    return n >= 0 && n < WAITS_MAX ? &fw.waits[n] : nullptr;
}

// A wait that is over forgets what it was for.
int wait_answered(int wait, int result) {
    if (result != FILE_LOCK_BUSY)
        if (RemoteWait* w = remote_wait(wait)) *w = RemoteWait{};
    return result;
}

// ---- the supervised tables ----

int sup_open_locked(const char* path, bool create) {
    if (!fworker_serves(path)) return filelock_posix_ops.open_locked(path, create);
    Answer answer{};
    return held(ask_path(OP_OPEN, path, create, 0, answer_limit(), FILE_LOCK_FAILED, &answer), answer);
}

long sup_read_at(int handle, uint64_t offset, void* buffer, size_t size) {
    if (!remote(handle)) return filelock_posix_ops.read_at(handle, offset, buffer, size);
    Answer answer{};
    if (!ask(OP_READ, handle - FWORKER_HANDLE_BASE, static_cast<int64_t>(offset), nullptr, 0, buffer, size,
             answer_limit(), &answer))
        return -1;
    return static_cast<long>(answer.result);
}

long sup_write_at(int handle, uint64_t offset, const void* bytes, size_t size) {
    if (!remote(handle)) return filelock_posix_ops.write_at(handle, offset, bytes, size);
    Answer answer{};
    if (!ask(OP_WRITE, handle - FWORKER_HANDLE_BASE, static_cast<int64_t>(offset), bytes, size, nullptr, 0,
             answer_limit(), &answer))
        return -1;
    if (answer.result > 0) {
        std::lock_guard<std::mutex> hold(known.lock);
        const int64_t end = static_cast<int64_t>(offset) + answer.result;
        if (KnownSize* k = size_slot(handle); k && end > k->size) k->size = end;
    }
    return static_cast<long>(answer.result);
}

int64_t sup_size(int handle) {
    if (!remote(handle)) return filelock_posix_ops.size(handle);
    {
        std::lock_guard<std::mutex> hold(known.lock);
        if (KnownSize* k = size_slot(handle)) return k->size;
    }
    return ask_handle(OP_SIZE, handle, 0, answer_limit(), -1);
}

void sup_close(int handle) {
    if (!remote(handle)) {
        filelock_posix_ops.close(handle);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(known.lock);
        if (KnownSize* k = size_slot(handle)) k->handle = 0;
    }
    send_only(OP_CLOSE, handle - FWORKER_HANDLE_BASE);
}

int sup_open_locked_wait(const char* path, bool create, int timeout_ms) {
    if (!fworker_serves(path)) return filelock_posix_ops.open_locked_wait(path, create, timeout_ms);
    Answer answer{};
    return held(ask_path(OP_OPEN_WAIT, path, create, timeout_ms, timeout_ms + answer_limit(), FILE_LOCK_FAILED, &answer),
                answer);
}

bool sup_truncate(int handle, uint64_t length) {
    if (!remote(handle)) return filelock_posix_ops.truncate(handle, length);
    const bool cut = ask_handle(OP_TRUNCATE, handle, static_cast<int64_t>(length), answer_limit(), 0) == 1;
    if (cut) {
        std::lock_guard<std::mutex> hold(known.lock);
        if (KnownSize* k = size_slot(handle)) k->size = static_cast<int64_t>(length);
    }
    return cut;
}

bool sup_sync(int handle) {
    if (!remote(handle)) return filelock_posix_ops.sync(handle);
    return ask_handle(OP_SYNC, handle, 0, answer_limit(), 0) == 1;
}

// A wait for a file that is free ends with its first look, made with the
// request: its answer is kept here for the caller's first step.
int sup_wait_begin(const char* path, bool create) {
    if (!fworker_serves(path)) return filelock_posix_ops.wait_begin(path, create);
    Answer answer{};
    int wait = door_number(ask_path(OP_WAIT_BEGIN, path, create, 0, answer_limit(), FILE_LOCK_FAILED, &answer));
    if (wait >= 0 && answer.taken != FILE_LOCK_BUSY) {
        int handle = held(answer.taken, answer);
        std::lock_guard<std::mutex> hold(answered.lock);
        for (int n = 0; n < WAITS_MAX; ++n) {
            if (answered.waits[n].used) continue;
            answered.waits[n] = AnsweredWait{true, handle, answer.error};
            return ANSWERED_BASE + n;
        }
        if (handle >= 0) sup_close(handle);  // never: the kit has at most that many waits at once
        return FILE_LOCK_FAILED;
    }
    if (RemoteWait* w = remote_wait(wait)) *w = RemoteWait{true, path, now_ms()};
    return wait;
}

// A wait of the worker's is answered through its steps (wait_block), in poll here.
int sup_wait_fd(int wait) {
    return remote(wait) ? -1 : filelock_posix_ops.wait_fd(wait);
}

int sup_wait_take(int wait) {
    if (!remote(wait)) return filelock_posix_ops.wait_take(wait);
    int result = 0;
    if (take_answered(wait, &result)) return result;
    Answer answer{};
    return wait_answered(wait, held(ask_handle(OP_WAIT_TAKE, wait, 0, answer_limit(), FILE_LOCK_FAILED, &answer), answer));
}

int sup_wait_cancel(int wait) {
    if (!remote(wait)) return filelock_posix_ops.wait_cancel(wait);
    int result = 0;
    if (take_answered(wait, &result)) return result >= 0 ? result : FILE_LOCK_BUSY;
    Answer answer{};
    result = held(ask_handle(OP_WAIT_CANCEL, wait, 0, cancel_limit(), FILE_LOCK_FAILED, &answer), answer);
    if (RemoteWait* w = remote_wait(wait)) *w = RemoteWait{};
    return result >= 0 ? result : FILE_LOCK_BUSY;
}

// A step of a wait: once a second the share is looked at first (a holder
// on another machine may keep the lock a long time; a share that stopped
// answering is told from that by the look, which gets no answer).
int sup_wait_block(int wait, int ms) {
    if (!remote(wait)) return filelock_posix_ops.wait_block(wait, ms);
    int result = 0;
    if (take_answered(wait, &result)) return result;
    RemoteWait* w = remote_wait(wait);
    if (w && w->used && now_ms() - w->probed_ms >= FWORKER_PROBE_EVERY_MS) {
        w->probed_ms = now_ms();
        Answer answer{};
        if (!ask(OP_PROBE, 0, 0, w->path.data(), w->path.size(), nullptr, 0, probe_limit(), &answer))
            return wait_answered(wait, FILE_LOCK_FAILED);
    }
    Answer answer{};
    return wait_answered(wait, held(ask_handle(OP_WAIT_BLOCK, wait, ms, ms + answer_limit(), FILE_LOCK_FAILED, &answer), answer));
}

void sup_open_ahead(const char* path) {
    if (path == nullptr || !fworker_serves(path)) return;  // a local open costs no round trip
    send_only(OP_AHEAD, 0, path);
}

int sup_append_open(const char* path) {
    if (!fworker_serves(path)) return append_file_posix_ops.open(path);
    return door_number(ask_path(OP_APPEND_OPEN, path, 0, 0, answer_limit(), -1));
}

bool sup_append_write(int handle, const char* bytes, size_t size) {
    if (!remote(handle)) return append_file_posix_ops.write(handle, bytes, size);
    Answer answer{};
    return ask(OP_APPEND_WRITE, handle - FWORKER_HANDLE_BASE, 0, bytes, size, nullptr, 0, answer_limit(), &answer) &&
           answer.result == 1;
}

void sup_append_close(int handle) {
    if (!remote(handle)) {
        append_file_posix_ops.close(handle);
        return;
    }
    if (!fw.hung) ask_handle(OP_APPEND_CLOSE, handle, 0, answer_limit(), 0);
}

}  // namespace

const FileLockOps filelock_supervised_ops{sup_open_locked,  sup_read_at,   sup_write_at,       sup_size,
                                          sup_close,        sup_open_locked_wait, sup_truncate, sup_wait_begin,
                                          sup_wait_fd,      sup_wait_take, sup_wait_cancel,    sup_wait_block,
                                          sup_sync,         sup_open_ahead};
const AppendFileOps append_file_supervised_ops{sup_append_open, sup_append_write, sup_append_close};

void fworker_begin_session(const char* note) {
    std::lock_guard<std::mutex> hold(fw_lock);
    fw.session = true;
    char cwd[PATH_MAX];
    fw.cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    fw.cwd_shared = dir_shared("", &fw.cwd_dev);
    fw.note_known = false;
    if (note != nullptr && note[0] != '\0') {
        fw.note_dir = dir_of(note);
        struct stat st {};
        fw.note_known = stat(fw.note_dir.empty() ? "." : fw.note_dir.c_str(), &st) == 0;
        fw.note_dev = st.st_dev;
    }
}

// The door changed its directory: the worker follows (its relative paths
// are the door's), and what the directory is on is asked again.
void fworker_directory_changed() {
    if (!fw.session || fw.hung) return;
    std::string cwd_now;
    bool worker = false;
    {
        std::lock_guard<std::mutex> hold(fw_lock);
        char cwd[PATH_MAX];
        fw.cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
        fw.cwd_shared = dir_shared("", &fw.cwd_dev);
        cwd_now = fw.cwd;
        worker = fw.sock >= 0;
    }
    if (worker) ask_path(OP_CHDIR, cwd_now.c_str(), 0, 0, answer_limit(), -1);
}

bool fworker_dir_shared(const char* dir) {
    return dir_shared(dir != nullptr ? dir : "", nullptr);
}

bool fworker_serves(const char* path) {
    if (!fw.session) return false;
    std::lock_guard<std::mutex> hold(fw_lock);
    std::string dir = path != nullptr ? dir_of(path) : "";
    if (dir.empty() || dir == fw.cwd) return fw.cwd_shared;
    if (fw.hung) return true;  // a file system not asked about before is not asked now
    if (dir != fw.other_dir) {
        fw.other_dir = dir;
        fw.other_shared = dir_shared(dir, nullptr);
    }
    return fw.other_shared;
}

bool fworker_hung() {
    return fw.hung;
}

bool fworker_on_hung_share(const char* path) {
    if (!fw.hung || path == nullptr || path[0] == '\0') return false;
    std::lock_guard<std::mutex> hold(fw_lock);
    std::string dir = dir_of(path);
    if (dir.empty() || dir == fw.cwd) return true;
    if (fw.note_known && dir == fw.note_dir) return fw.note_dev == fw.cwd_dev;
    return dir == fw.other_dir && fw.other_shared;
}

void fworker_set_hung_hook(void (*hook)()) {
    std::lock_guard<std::mutex> hold(fw_lock);
    fw.hook = hook;
}

int fworker_call(int (*call)(const void*, size_t, void*, size_t), const void* in, size_t in_size, void* out,
                 size_t out_size) {
    if (!fworker_serves(nullptr)) return call(in, in_size, out, out_size);
    Answer answer{};
    if (!ask(OP_CALL, 0, 0, in, in_size, out, out_size, answer_limit(), &answer, reinterpret_cast<uint64_t>(call)))
        return -1;
    return static_cast<int>(answer.result);
}

// Calls begun where no worker serves: made at once, their answers kept.
struct HereCall {
    bool used;
    int result;
    int error;
    std::vector<uint8_t> out;
};
struct HereCalls {
    std::mutex lock;
    HereCall calls[BESIDE_MAX];
    bool begun_there[BESIDE_MAX];  // the worker's calls begun and not yet ended
} here_calls;

int fworker_call_begin(int (*call)(const void*, size_t, void*, size_t), const void* in, size_t in_size,
                       size_t out_size) {
    if (!fworker_serves(nullptr)) {
        std::lock_guard<std::mutex> hold(here_calls.lock);
        for (int n = 0; n < BESIDE_MAX; ++n) {
            HereCall& c = here_calls.calls[n];
            if (c.used) continue;
            c.out.assign(out_size, 0);
            errno = 0;
            c.result = call(in, in_size, c.out.data(), c.out.size());
            c.error = errno;
            c.used = true;
            return n;
        }
        errno = EAGAIN;
        return -1;
    }
    Answer answer{};
    if (!ask(OP_CALL_BEGIN, 0, static_cast<int64_t>(out_size), in, in_size, nullptr, 0, answer_limit(), &answer,
             reinterpret_cast<uint64_t>(call)))
        return -1;
    if (answer.result < 0 || answer.result >= BESIDE_MAX) return -1;
    std::lock_guard<std::mutex> hold(here_calls.lock);
    here_calls.begun_there[answer.result] = true;
    return static_cast<int>(answer.result) + FWORKER_HANDLE_BASE;
}

bool fworker_call_end(int number, void* out, size_t out_size, int* result) {
    if (number >= 0 && number < BESIDE_MAX) {
        std::lock_guard<std::mutex> hold(here_calls.lock);
        HereCall& c = here_calls.calls[number];
        if (!c.used) {
            errno = EINVAL;
            return false;
        }
        c.used = false;
        const size_t size = c.out.size() < out_size ? c.out.size() : out_size;
        if (size > 0) memcpy(out, c.out.data(), size);
        *result = c.result;
        errno = c.error;
        return true;
    }
    const int n = number - FWORKER_HANDLE_BASE;
    {
        std::lock_guard<std::mutex> hold(here_calls.lock);
        if (n < 0 || n >= BESIDE_MAX || !here_calls.begun_there[n]) {
            errno = EINVAL;
            return false;
        }
        here_calls.begun_there[n] = false;
    }
    Answer answer{};
    if (!ask(OP_CALL_END, n, 0, nullptr, 0, out, out_size, answer_limit(), &answer)) return false;
    *result = static_cast<int>(answer.result);
    return true;
}

void fworker_reset() {
    std::lock_guard<std::mutex> hold(fw_lock);
    if (fw.sock >= 0) close(fw.sock);
    if (fw.pid > 0) kill(fw.pid, SIGKILL);
    fw.~WorkerState();
    new (&fw) WorkerState{};
    {
        std::lock_guard<std::mutex> sizes(known.lock);
        for (KnownSize& k : known.files) k = KnownSize{};
    }
    {
        std::lock_guard<std::mutex> waits(answered.lock);
        for (AnsweredWait& w : answered.waits) w = AnsweredWait{};
    }
    std::lock_guard<std::mutex> calls(here_calls.lock);
    for (HereCall& c : here_calls.calls) c = HereCall{};
    for (bool& begun : here_calls.begun_there) begun = false;
}

void fworker_test_mode(bool all_shared, int answer_ms) {
    fw.all_shared = all_shared;
    fw.answer_ms = answer_ms;
}

int fworker_pid() {
    return fw.pid;
}

}  // namespace tessaline::detail
