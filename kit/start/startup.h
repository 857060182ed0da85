// Start-up completion: defaults, time limits, speed rules, the serial port,
// the local screen, the exit handler, the kernel clocks, the local login,
// the status line and the log.
//
// door_init calls startup_complete once, at its end. Fatal problems (the
// port cannot be had or opened) print a message and end the program with
// entry 1 of `custom_errorlevels`, leaving the drop file alone.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Called once by door_init, at its end.
void startup_complete();

// FIFO control byte for the receive trigger level; an unknown level is
// replaced by 4 (stored back). 0 when the FIFO is not to be used.
uint8_t startup_fifo_byte(bool no_fifo, uint8_t* trigger_size);

// Fatal message for a com_open result, or null for success.
const char* startup_open_message(int result);

// Back to the state of program start (tests).
void startup_reset();

}  // namespace tessaline::detail
