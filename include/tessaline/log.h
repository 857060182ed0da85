// The activity log: a text file shared by every node and every run
// (door_use_standard_services opens it at start-up).
//
// - One header line per start, then one time-stamped line per event. Every
//   line reaches the file in one write on a descriptor opened for
//   appending, so lines of several nodes sharing the log never interleave.
// - A log that cannot be opened never stops the door: the event is lost and
//   the next door_log_write tries again. The first failure is told to the
//   sysop (standard error, or the status line on the local screen); a
//   symbolic link in the log's place is never followed.
// - Threads: door_log_write is safe from any thread: a line written while
//   the log is open reaches it whole, in one write. Opening the log is the
//   session's own business (its start, in the thread that started it).
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Numbers of the standard messages (`log_messages` of the control block;
// a null entry keeps the built-in text).
typedef enum LogMessage {
    LOG_CARRIER_LOST = 0,
    LOG_SYSOP_HANGUP = 1,
    LOG_TIME_EXPIRED = 2,
    LOG_INACTIVITY = 3,
    LOG_SYSOP_TO_BBS = 4,
    LOG_EXIT_ERRORLEVEL = 5,
    LOG_SHELL_START = 6,
    LOG_SHELL_END = 7,
    LOG_PAGING = 8,
    LOG_CHAT_START = 9,
    LOG_CHAT_END = 10,
    LOG_ENTERING = 11,
    LOG_CHAT_REASON = 12,
    LOG_EXITING = 13,
} LogMessage;

// Writes `text` to the log as one time-stamped line. Safe from any thread.
// An open log takes the line from any thread, also after the session's
// end while it is still open (door_exit closes it). Otherwise, in the
// session's thread, the kit is started when needed and the log opened
// (once more after a log that could not be opened). It never starts a
// session after the end, nor from another thread.
// Returns: true when written, or when logging is disabled (`logging_disabled`);
// false when the line was not written.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `text` is null.
// - DOOR_ERROR_FILE_ACCESS: the log cannot be opened (errno says why; the
//   sysop is told once).
// - DOOR_ERROR_SESSION_ENDED: the log is closed and the session has ended
//   (a destructor's line after door_exit).
// - DOOR_ERROR_WRONG_THREAD: the log is not open and the session is
//   another thread's.
// Example:
//   char line[80];
//   snprintf(line, sizeof line, "Voted on question %d", number);
//   door_log_write(line);
TESSALINE_API bool door_log_write(const char* text);

#ifdef __cplusplus
}  // extern "C"
#endif
