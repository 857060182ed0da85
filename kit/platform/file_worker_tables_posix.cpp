// The supervised tables on Linux (filelock_supervised_ops,
// append_file_supervised_ops): a call on a file of a share goes to the
// worker, one on this machine's own file systems is made here as before.
// The worker's handles and wait numbers are told apart from the door's by
// FWORKER_HANDLE_BASE; the lengths the worker's answers tell are kept, so
// that asking for one costs no request; a wait for a free file is answered
// by its first request; a wait's steps look at the share once a second.
#include "kit/platform/file_worker_internal.h"

#include <cerrno>

#include "kit/platform/host.h"

namespace tessaline::detail {

using namespace fworker;

namespace {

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

namespace fworker {

void tables_reset() {
    {
        std::lock_guard<std::mutex> sizes(known.lock);
        for (KnownSize& k : known.files) k = KnownSize{};
    }
    {
        std::lock_guard<std::mutex> waits(answered.lock);
        for (AnsweredWait& w : answered.waits) w = AnsweredWait{};
    }
}

}  // namespace fworker

}  // namespace tessaline::detail
