// Stand-ins for services of other modules that start-up completion and
// door_exit call but that are not linked in yet. Each has the name and
// arguments of the real operation, so including the real header makes the
// stand-in ambiguous and it is deleted here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/core/control.h"
#include "kit/serial/com_port.h"

namespace {

// Status line
inline void door_set_status_line(int) {}

// Start-up messages
inline void door_fatal_message(const char* text) {
    printf("%s: %s\n", door_control.program_name, text);
    if (kit_state.command_line_handled) {
        printf("Use the -HELP command line option for help, or -LOCAL for local mode.\n");
    }
}


}  // namespace
