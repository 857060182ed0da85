// Test double for the process end.
#include "tests/support/fake_process.h"

#include "kit/tessaline.h"
#include "kit/platform/host.h"

namespace fake {
namespace {

struct ProcessState {
    int registered = 0;
    void (*handler)() = nullptr;
    bool watched = false;
    int terminate = 0;
    bool hangup = false;
    std::vector<std::string> system_log;
} process_state;

// Records a registration instead of calling atexit.
void process_at_exit(void (*handler)()) {
    ++process_state.registered;
    process_state.handler = handler;
}
// Records whether signals are watched.
void process_watch(bool on) { process_state.watched = on; }
// Returns and forgets a delivered terminating signal.
int process_take_terminate() {
    int sig = process_state.terminate;
    process_state.terminate = 0;
    return sig;
}
// True once a hang-up signal was delivered.
bool process_hangup_seen() { return process_state.hangup; }

// Records a line for the system's log.
void process_system_log(const char* program, const char* text) {
    process_state.system_log.push_back(std::string(program) + ": " + text);
}

const ProcessOps fake_process_ops{process_at_exit,     process_watch, process_take_terminate,
                                  process_hangup_seen, nullptr,       process_system_log};

}  // namespace

// Installs the double with nothing recorded.
void process_install() {
    process_state = ProcessState{};
    host.process = &fake_process_ops;
}
// Registrations so far.
int exit_handlers_registered() { return process_state.registered; }
// The last handler registered.
void (*exit_handler())() { return process_state.handler; }
// Whether the kit watches signals now.
bool signals_watched() { return process_state.watched; }
// Delivers SIGTERM/SIGINT (recorded only while watched).
void signal_terminate(int sig) {
    if (process_state.watched) process_state.terminate = sig;
}
// Delivers SIGHUP/SIGPIPE (recorded only while watched).
void signal_hangup() {
    if (process_state.watched) process_state.hangup = true;
}
// Lines for the system's log so far.
const std::vector<std::string>& system_log_lines() { return process_state.system_log; }

}  // namespace fake
