// Messages for the sysop from the layers below start-up: the fatal start-up
// message and its detail line, and start-up warnings that do not stop the
// door (the status line while the local screen is shown, standard error
// otherwise).
//
// Principles of operation
// - The caller never gets them. When the stream a message is for (standard
//   error, or standard output for the fatal message) is the caller's
//   connection, the same socket or terminal as the line (inetd hands the
//   caller over as descriptors 0, 1 and 2; a BBS may give a door its
//   pseudo-terminal as standard error too), the message goes to the door's
//   log when it is open, else to the system's log (host.process's
//   system_log), and not to the stream.
// - Before the line is open, the caller's descriptors are those the
//   command line names (-STDIO: 0 and 1; -HANDLE n) and standard input and
//   output when they are a connected socket.
#pragma once

#include <cstdio>

#include <tessaline/session.h>

namespace tessaline::detail {

// True when descriptor `fd` is the caller's connection (see above).
bool notice_reaches_caller(int fd);

// Writes `text` as one line on `stream`, unless the stream is the caller's
// connection: then it goes to the door's log (when open and not
// `logged_elsewhere`, the caller of this logging it itself) or the
// system's log. True when it was written to the stream.
bool notice_line(FILE* stream, const char* text, bool logged_elsewhere);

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
