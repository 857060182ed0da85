// The end of the process on Linux: atexit for the kit's exit handler, and
// sigaction catchers that only record SIGTERM/SIGINT (end the door) and
// SIGHUP/SIGPIPE (the caller is gone) for the kit's next kernel pass.
// The flags are lock-free atomics: the line pump's thread (emulated UART)
// reads the hang-up flag that the handler sets on the main thread.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <signal.h>

#include "kit/platform/host.h"

namespace {

constexpr int WATCHED[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
constexpr int WATCHED_COUNT = sizeof WATCHED / sizeof WATCHED[0];

struct ProcessPosixState {
    std::atomic<int> terminate;   // last terminating signal, 0 = none
    std::atomic<int> hangup;      // a hang-up signal has arrived
    bool watching;
    struct sigaction saved[WATCHED_COUNT];  // dispositions before watching
    struct sigaction saved_xfsz;            // SIGXFSZ's disposition before watching
};

ProcessPosixState process_posix;
static_assert(std::atomic<int>::is_always_lock_free, "the signal flags must be safe in a handler");

}  // namespace

// Records a signal; async-signal-safe (stores flags only, errno kept).
static void on_signal(int sig) {
    const int saved_errno = errno;
    if (sig == SIGTERM || sig == SIGINT) {
        process_posix.terminate.store(sig);
    } else {
        process_posix.hangup.store(1);
    }
    errno = saved_errno;
}

// Registers the handler with the C runtime's exit list.
static void process_at_exit(void (*handler)()) {
    atexit(handler);
}

// Installs the recording catchers, or puts the saved dispositions back.
// While watching, SIGXFSZ is ignored: a write beyond the file-size limit
// then fails (EFBIG) like one to a full disk, instead of killing the door.
static void process_watch_signals(bool on) {
    if (on == process_posix.watching) return;
    if (on) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &process_posix.saved_xfsz);
    } else {
        sigaction(SIGXFSZ, &process_posix.saved_xfsz, nullptr);
    }
    for (int i = 0; i < WATCHED_COUNT; ++i) {
        if (on) {
            struct sigaction action {};
            action.sa_handler = on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no SA_RESTART: a blocked poll returns at once
            sigaction(WATCHED[i], &action, &process_posix.saved[i]);
        } else {
            sigaction(WATCHED[i], &process_posix.saved[i], nullptr);
        }
    }
    process_posix.watching = on;
}

// Returns and forgets the last terminating signal.
static int process_take_terminate() {
    return process_posix.terminate.exchange(0);
}

// True once SIGHUP or SIGPIPE arrived while watched.
static bool process_hangup_seen() {
    return process_posix.hangup.load() != 0;
}

const ProcessOps process_posix_ops{process_at_exit, process_watch_signals,
                                   process_take_terminate, process_hangup_seen};

// Stops watching and forgets what was recorded.
void process_posix_reset() {
    process_watch_signals(false);
    process_posix.terminate.store(0);
    process_posix.hangup.store(0);
}
