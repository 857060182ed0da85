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
