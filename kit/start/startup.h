// Start-up completion: defaults, time limits, speed rules, the serial port,
// the local screen, the exit handler, the kernel clocks, the local login,
// the status line and the log.
//
// door_init calls startup_complete once, at its end. Fatal problems (the
// port cannot be had or opened) print a message and end the program with
// entry 1 of `custom_errorlevels`, leaving the drop file alone.
#pragma once

#include <cstdint>
#include <string>

namespace tessaline::detail {

// Called once by door_init, at its end.
void startup_complete();

// FIFO control byte for the receive trigger level; an unknown level is
// replaced by 4 (stored back). 0 when the FIFO is not to be used.
uint8_t startup_fifo_byte(bool no_fifo, uint8_t* trigger_size);

// Fatal message for a com_open result, or null for success.
const char* startup_open_message(int result);

// Why the session is local when nobody asked for it ("DOOR.SYS names no
// serial port ..."); "" when it is remote, -L or LocalMode asked for it, or
// a DOOR32.SYS line says why.
std::string startup_local_reason();
// Where the command line put the caller ("-STDIO", "-HANDLE 4",
// "-CONNECT 2323"); "" when it named no connection.
std::string startup_given_connection();
// What to do when the serial device of the port cannot be had and none was
// named (-DEVICE, SerialDevice): most callers are not on a serial line.
extern const char* const STARTUP_SERIAL_HINT;

// Back to the state of program start (tests).
void startup_reset();

}  // namespace tessaline::detail
