// The production clock: CLOCK_MONOTONIC turned into 55 ms ticks, and time().
#include <ctime>

#include "kit/platform/host.h"

namespace tessaline::detail {

static uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The first monotonic reading: ticks count from program start.
static struct {
    bool started;
    uint64_t origin_ms;
} clock_state;

// Milliseconds since the first clock read of the program.
static uint64_t posix_millis() {
    if (!clock_state.started) {
        clock_state.origin_ms = monotonic_ms();
        clock_state.started = true;
    }
    return monotonic_ms() - clock_state.origin_ms;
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
