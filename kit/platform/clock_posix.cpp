// The production clock: CLOCK_MONOTONIC turned into 55 ms ticks, and time().
#include <atomic>
#include <ctime>

#include "kit/platform/host.h"

namespace tessaline::detail {

static uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The first monotonic reading: ticks count from program start. Any thread
// may read the clock first, so the origin is set once, atomically (0: not
// yet; the monotonic clock counts from boot and is never 0 here).
static std::atomic<uint64_t> clock_origin_ms{0};

// Milliseconds since the first clock read of the program (read after the
// origin is known, so that it is never before it).
static uint64_t posix_millis() {
    uint64_t origin = clock_origin_ms.load(std::memory_order_acquire);
    if (origin == 0) {
        const uint64_t first = monotonic_ms();
        if (clock_origin_ms.compare_exchange_strong(origin, first, std::memory_order_acq_rel)) origin = first;
    }
    return monotonic_ms() - origin;
}

static int32_t posix_ticks() {
    return static_cast<int32_t>(posix_millis() / 55u);
}

static int64_t posix_now() {
    return static_cast<int64_t>(time(nullptr));
}

static int64_t posix_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const ClockOps clock_posix_ops{posix_ticks, posix_millis, posix_now, posix_now_ms};

}  // namespace tessaline::detail
