// Signals that end a session on Linux.
//
// SIGTERM and SIGINT end the door through the process exit, so the kit's
// exit handler writes the drop file back and closes the log; SIGHUP and
// SIGPIPE mean the caller is gone. The signals are only recorded when they
// arrive; each kernel pass acts on them: sig_check_terminate at its start,
// sig_caller_gone beside the carrier check.
#pragma once

namespace tessaline::detail {

// Starts or stops watching the signals (start-up completion, door_exit).
void sig_watch(bool on);

// Ends the program with errorlevel 6 (door_exit_abnormal_errorlevel) when a
// terminating signal has arrived; the kit's exit handler then runs the
// shut-down and logs the same level.
void sig_check_terminate();

// True once a hang-up signal has said that the caller is gone.
bool sig_caller_gone();

}  // namespace tessaline::detail
