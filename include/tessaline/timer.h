// Timers on the 55 ms clock tick.
//
// A `DoorTimer` holds the tick count at which it started and its length in
// ticks (milliseconds / 55, whole division). Expiry compares with the
// current tick count of the platform clock; a clock that went backwards
// counts as expiry.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// A timer: the tick it started at and its length in ticks.
typedef struct DoorTimer {
    int32_t start;   // clock tick count when the timer was started
    int32_t length;  // length in clock ticks
} DoorTimer;

// Milliseconds per clock tick.
#define TIMER_TICK_MS 55u

// Starts `timer` now with a length of `milliseconds` (whole ticks).
TESSALINE_API void timer_start(DoorTimer* timer, uint32_t milliseconds);
// True once the clock has passed the timer's end (or gone back before its start).
TESSALINE_API bool timer_elapsed(const DoorTimer* timer);
// Gives up the processor (waiting in the platform's poll) until the timer
// has elapsed. Runs no kernel pass.
TESSALINE_API void timer_wait(const DoorTimer* timer);

#ifdef __cplusplus
}  // extern "C"
#endif
