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

// Writes one time-stamped line; true when written or logging is disabled.
TESSALINE_API bool door_log_write(const char* text);

#ifdef __cplusplus
}  // extern "C"
#endif
