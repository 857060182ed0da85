// Running programs: the sysop's shell and programs the application names,
// with the caller kept on line.
//
// Principles of operation
// - Around the child the kit saves the local screen and hands the terminal
//   to the child, drains and closes the serial port (an inherited
//   connection stays connected), and afterwards reopens the port, restores
//   screen, window, attribute, cursor and directory, clears the key buffer
//   and settles the caller's time.
// - Time: a spawned program's whole minutes are charged to `time_left`
//   once (the kernel's minute clock is moved past the time away); the
//   sysop's shell and `spawn_time_free` charge nothing.
// - Programs are searched in the current directory, then along "PATH";
//   a name without an extension is tried as ".com", ".exe", then bare.
// - The result is the child's return word (exit status in the low byte,
//   termination type in the high byte: 0 normal exit, 1 ended by a signal,
//   whose number is then the low byte), or -1 with `spawn_error` set.
// - Memory swapping is not needed here: the swapping settings are read and
//   have no effect.
#pragma once

#include <tessaline/sysop.h>

#include <cstdint>

namespace tessaline::detail {

// Finds the program (current directory, then "PATH") and runs it.
int spawn_search_path(int mode, const char* program, const char* const* args, const char* const* env);

// Runs the sysop's shell program with no arguments and the door's own
// environment (the kernel's shell key).
int spawn_shell(const char* program);

// Error number of the last spawn that returned -1.
int spawn_last_error();

// Puts the module back into its power-on state (tests).
void spawn_reset();

}  // namespace tessaline::detail
