// Timers on the platform clock's 55 ms ticks.
#include "kit/base/timer.h"

#include "kit/base/session.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Starts the timer at the current tick with its length in whole ticks.
extern "C" TESSALINE_API void timer_start(Timer* timer, uint32_t milliseconds) {
    if (timer == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    timer->start = host.clock->ticks();
    timer->length = static_cast<int32_t>(milliseconds / TIMER_TICK_MS);
}

// Compares the current tick with the timer's start and end.
extern "C" TESSALINE_API bool timer_elapsed(const Timer* timer) {
    if (timer == nullptr) {  // refused as run out, so a loop waiting for it ends
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return true;
    }
    int64_t now = host.clock->ticks();
    int64_t start = timer->start;
    return now > start + timer->length || now < start;
}

// The platform clock's millisecond at which the timer counts as run out.
uint64_t timer_end_ms(const Timer* timer) {
    int64_t end_tick = static_cast<int64_t>(timer->start) + timer->length + 1;
    return end_tick > 0 ? static_cast<uint64_t>(end_tick) * TIMER_TICK_MS : 0;
}

}  // namespace tessaline::detail
