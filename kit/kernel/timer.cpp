// Timers on the platform clock's 55 ms ticks.
#include "kit/kernel/timer.h"

#include "kit/kernel/mt.h"
#include "kit/platform/host.h"

// Starts the timer at the current tick with its length in whole ticks.
void timer_start(Timer* timer, uint32_t milliseconds) {
    timer->start = host.clock->ticks();
    timer->length = static_cast<int32_t>(milliseconds / TIMER_TICK_MS);
}

// Compares the current tick with the timer's start and end.
bool timer_elapsed(const Timer* timer) {
    int64_t now = host.clock->ticks();
    int64_t start = timer->start;
    return now > start + timer->length || now < start;
}

// Yields until the timer has run out.
void timer_wait(const Timer* timer) {
    while (!timer_elapsed(timer)) mt_yield();
}
