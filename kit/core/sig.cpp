// Signals that end a session: recorded by the platform, acted on here.
#include "kit/core/sig.h"

#include "kit/kernel/mt.h"
#include "kit/platform/host.h"

void sig_watch(bool on) {
    host.process->watch_signals(on);
}

void sig_check_terminate() {
    int sig = host.process->take_terminate();
    if (sig != 0) sys_exit(128 + sig);
}

bool sig_caller_gone() {
    return host.process->hangup_seen();
}
