// The fatal start-up message and its detail line, and start-up warnings.
#include "kit/kernel/notice.h"

#include <cstdio>

#include "kit/base/control.h"
#include "kit/kernel/kernel.h"
#include "kit/line/connect.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

// The fatal start-up message, with the -HELP hint when the command line was handed over.
void door_fatal_message(const char* text) {
    FILE* console = connect_settings.use_stdio ? stderr : stdout;
    fprintf(console, "%s: %s\n", door_control.program_name, text);
    if (kit_state.command_line_handled)
        fputs("Use the -HELP command line option for help, or -LOCAL for local mode.\n", console);
    fflush(console);
}

// One line on standard error after a fatal message: what was tried and
// why it failed.
void door_fatal_detail(const char* text) {
    fprintf(stderr, "%s: %s\n", door_control.program_name, text);
    fflush(stderr);
}

void door_warning(const char* text) {
    // A line written to the terminal the local screen is drawn on would
    // scribble over it: there the status line carries the warning.
    if (scr_console_shown() && door_control.status_enabled)
        kern_status_notice(text, 15);
    else
        door_fatal_detail(text);
}

}  // namespace tessaline::detail
