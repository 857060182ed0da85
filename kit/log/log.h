// The activity log: a text file shared by every node and every run.
//
// Principles of operation
// - Optional: door_use_standard_services links it in by storing log_open
//   in `log_open_hook`; start-up completion calls that hook.
// - One header line per opening, then one time-stamped line per event. A
//   session whose node came from the pool puts "[node N] " in front of each
//   entry's text, so that sessions started alike can be told apart.
//   Every line reaches the file in one write on a descriptor opened for
//   appending, so lines of several nodes sharing the log never interleave.
// - While the log is open `kit_state.log_event` and `kit_state.log_close`
//   point at log_event_msg and log_close_file; the kernel, chat, paging and
//   door_exit call them only when set.
// - A log that cannot be opened never stops the door: the event is lost and
//   the next door_log_write tries again. The first failure is told to the
//   sysop (door_warning) with the path and the reason; a symbolic link in
//   the log's place is refused, never followed.
#pragma once

#include <tessaline/log.h>

namespace tessaline::detail {

// The built-in texts of the 14 standard messages.
extern const char* const log_default_messages[14];

// Fills every null entry of `log_messages` from the built-in table.
void log_fill_default_messages();

// Opens the log, writes the header and the "entering door" line; true when
// open (or logging is disabled), false when the file cannot be opened.
bool log_open();

// Writes one entry for a connection that never became a session (refused
// at the hand-over): the header and the entry, without the "entering door"
// line, and the log closed again. True when it was written; false when
// logging is disabled, the door has no log (no log_open_hook) or the file
// cannot be opened.
bool log_note_alone(const char* text);

// Writes standard message n (0-11); message 8 is followed by the chat
// reason (message 12). False for other numbers.
bool log_event_msg(int message);

// Writes the closing line chosen by the exit's reason and closes the log.
void log_close_file(int errorlevel);

// Closes the log without a closing line and forgets it (tests).
void log_reset();

}  // namespace tessaline::detail
