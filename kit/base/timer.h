// Timers on the 55 ms clock tick: the public declarations are in
// <tessaline/timer.h>; inside the kit the record is called Timer.
#pragma once

#include <cstdint>

#include <tessaline/timer.h>

namespace tessaline::detail {

using Timer = DoorTimer;

// The platform clock's millisecond (host.clock->millis()) from which the
// timer counts as elapsed.
uint64_t timer_end_ms(const Timer* timer);

}  // namespace tessaline::detail
