// The door's own calls made where its files are, on Linux: fworker_call in
// the worker when the current directory is on a share, else here; calls
// begun beside the next requests (in a thread of the worker's, or made at
// once here with their answers kept) and their answers.
#include "kit/platform/file_worker_internal.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace tessaline::detail {

using namespace fworker;

int fworker_call(int (*call)(const void*, size_t, void*, size_t), const void* in, size_t in_size, void* out,
                 size_t out_size) {
    if (!fworker_serves(nullptr)) return call(in, in_size, out, out_size);
    Answer answer{};
    if (!ask(OP_CALL, 0, 0, in, in_size, out, out_size, answer_limit(), &answer, reinterpret_cast<uint64_t>(call)))
        return -1;
    return static_cast<int>(answer.result);
}

namespace {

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

}  // namespace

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

namespace fworker {

void calls_reset() {
    std::lock_guard<std::mutex> calls(here_calls.lock);
    for (HereCall& c : here_calls.calls) c = HereCall{};
    for (bool& begun : here_calls.begun_there) begun = false;
}

}  // namespace fworker

}  // namespace tessaline::detail
