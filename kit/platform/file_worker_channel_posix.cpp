// The door's channel to its file worker on Linux: the worker forked with a
// socket pair as the first call on a share needs it, and each request sent
// and its answer waited for a bounded time in poll; a request sent without
// waiting (a close, an open ahead) has its answer taken before the next's.
// A request that gets no answer in time makes the share hung.
#include "kit/platform/file_worker_internal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaline::detail::fworker {

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

namespace {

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

}  // namespace

// A request whose answer is not waited for (a close: the worker makes it
// before any later request, and the door goes on meanwhile; a close that
// fails changes nothing the door could act on; an open ahead). Its answer
// is taken before the next request's.
void send_only(Op op, int a, const char* path) {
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
         Answer* answer, uint64_t call) {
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
int64_t ask_path(Op op, const char* path, int a, int64_t b, int limit_ms, int64_t failed, Answer* got) {
    Answer answer{};
    if (!ask(op, a, b, path, strlen(path), nullptr, 0, limit_ms, &answer)) return failed;
    if (got) *got = answer;
    return answer.result;
}

int64_t ask_handle(Op op, int handle, int64_t b, int limit_ms, int64_t failed, Answer* got) {
    Answer answer{};
    if (!ask(op, handle - FWORKER_HANDLE_BASE, b, nullptr, 0, nullptr, 0, limit_ms, &answer)) return failed;
    if (got) *got = answer;
    return answer.result;
}

}  // namespace tessaline::detail::fworker
