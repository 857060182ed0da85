// Test double for the process end: records the exit handlers registered
// and the signal watching, and lets a test deliver a signal.
#pragma once

#include <string>
#include <vector>

namespace fake {

void process_install();
int exit_handlers_registered();      // how many times at_exit was called
void (*exit_handler())();            // the last handler registered
bool signals_watched();
void signal_terminate(int sig);      // as if SIGTERM/SIGINT arrived
void signal_hangup();                // as if SIGHUP/SIGPIPE arrived
// Lines written to the system's log, as "program: text".
const std::vector<std::string>& system_log_lines();

}  // namespace fake
