// Signals that end a session: recorded by the platform, acted on here.
#include "kit/kernel/sig.h"

#include "kit/base/control.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Starts or stops recording the signals.
void sig_watch(bool on) {
    host.process->watch_signals(on);
}

// Ends the program through the process exit after SIGTERM or SIGINT, with
// the errorlevel of an end outside the door's normal exit (the exit handler
// writes the drop file back and closes the log with the same level).
void sig_check_terminate() {
    int sig = host.process->take_terminate();
    if (sig != 0) sys_exit(door_exit_abnormal_errorlevel());
}

// True once SIGHUP or SIGPIPE arrived.
bool sig_caller_gone() {
    return host.process->hangup_seen();
}

}  // namespace tessaline::detail
