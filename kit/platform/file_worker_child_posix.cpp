// The file worker's process on Linux: a child forked with a socket pair,
// serving one request at a time with the production tables
// (filelock_posix_ops, append_file_posix_ops) and telling with each answer
// what it can say beside the result; calls begun beside the requests that
// follow, in threads of their own; its end once the door has gone.
#include "kit/platform/file_worker_internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kit/platform/host.h"

namespace tessaline::detail::fworker {

namespace {

// Calls begun beside the door's next requests (OP_CALL_BEGIN), each made by
// a thread of its own while the worker serves the requests that follow.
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

}  // namespace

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

}  // namespace tessaline::detail::fworker
