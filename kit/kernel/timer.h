// Timers on the 55 ms clock tick.
//
// A `Timer` holds the tick count at which it started and its length in
// ticks (milliseconds / 55, whole division). Expiry compares with the
// current tick count of the platform clock; a clock that went backwards
// counts as expiry.
#pragma once

#include <cstdint>

struct Timer {
    int32_t start{};   // clock tick count when the timer was started
    int32_t length{};  // length in clock ticks
};

// Milliseconds per clock tick.
constexpr uint32_t TIMER_TICK_MS = 55;

// Starts `timer` now with a length of `milliseconds` (whole ticks).
void timer_start(Timer* timer, uint32_t milliseconds);
// True once the clock has passed the timer's end (or gone back before its start).
bool timer_elapsed(const Timer* timer);
// The platform clock's millisecond (host.clock->millis()) from which the
// timer counts as elapsed.
uint64_t timer_end_ms(const Timer* timer);
// Gives up the processor (mt_yield_until) until the timer has elapsed.
void timer_wait(const Timer* timer);
