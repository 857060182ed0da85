// Signals that end a session on Linux.
//
// SIGTERM and SIGINT end the door through the process exit, so the kit's
// exit handler writes the drop file back and closes the log; SIGHUP and
// SIGPIPE mean the caller is gone. The signals are only recorded when they
// arrive; the kernel pass acts on them through sig_poll.
#pragma once

// Starts or stops watching the signals (start-up completion, door_exit).
void sig_watch(bool on);

// Ends the program (exit code 128 + signal) when a terminating signal has
// arrived; true when a hang-up signal says the caller is gone.
bool sig_poll();
