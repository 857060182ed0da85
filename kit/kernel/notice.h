// Messages for the sysop from the layers below start-up: the fatal start-up
// message and its detail line, and start-up warnings that do not stop the
// door (the status line while the local screen is shown, standard error
// otherwise).
#pragma once

#include <tessaline/session.h>

namespace tessaline::detail {

// Writes `program_name`, ": " and the text on the console (standard output,
// or standard error when the caller is on standard output), followed by the
// -HELP hint line when the application handed its command line to the kit.
void door_fatal_message(const char* text);

// Writes `program_name`, ": " and the text as one line on standard error:
// after a fatal message, what was tried and the system's reason.
void door_fatal_detail(const char* text);

// A start-up warning that does not stop the door: for some seconds on the
// status line's first row when the local screen is shown (a line on its
// terminal would spoil it), else `program_name`, ": " and the text as one
// line on standard error.
void door_warning(const char* text);

}  // namespace tessaline::detail
