// Timers on the 55 ms clock tick.
//
// A `DoorTimer` holds the tick count at which it started and its length in
// ticks (milliseconds / 55, whole division). Expiry compares with the
// current tick count of the platform clock; a clock that went backwards
// counts as expiry.
// - Threads: timer_start and timer_elapsed are safe from any thread; so is
//   timer_wait, which waits in the session's poll in the session's thread
//   and in a plain one elsewhere.
// - The names are outside the door_ prefix: a door linked with the static
//   library cannot define functions of these names itself (see str_copy).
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
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `timer` is null.
// Example:
//   DoorTimer answer;
//   timer_start(&answer, 30000);
//   while (!timer_elapsed(&answer) && !door_get_key(0)) door_sleep(0);
TESSALINE_API void timer_start(DoorTimer* timer, uint32_t milliseconds);
// Whether the clock has passed the timer's end (or gone back before its
// start).
// Returns: true once it has, and for a null timer (so that a loop waiting
// for it ends); false before.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `timer` is null.
TESSALINE_API bool timer_elapsed(const DoorTimer* timer);
// Gives up the processor (waiting in the platform's poll) until the timer
// has elapsed. Runs no kernel pass.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `timer` is null (no wait).
TESSALINE_API void timer_wait(const DoorTimer* timer);

#ifdef __cplusplus
}  // extern "C"
#endif
