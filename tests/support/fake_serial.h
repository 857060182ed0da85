// A caller's connection for the serial tests: what the test feeds arrives,
// what the kit writes is kept, and the test sets CTS, carrier and how much
// the connection takes per write. It has no descriptor, so the emulated
// UART runs in manual mode (its line pump runs whenever the driver waits).
#pragma once

#include <cstddef>
#include <string>

namespace fake_serial {

void install();                     // host.link = this connection
void feed(const std::string& bytes);
std::string sent();                 // what the connection has had, the port (kit_state.port) flushed first
void set_cts(bool on);
void set_carrier(bool on);
void set_write_limit(size_t bytes);  // bytes taken per write; 0 = all
bool dtr();
bool rts();
int opens();                         // open calls so far
void fail_open(bool on);             // open answers -1

}  // namespace fake_serial
