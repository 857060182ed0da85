// The fatal start-up message and its detail line, start-up warnings, and
// where they go when the console streams are the caller's connection.
#include "kit/kernel/notice.h"

#include <cstdio>
#include <string>

#include "kit/base/control.h"
#include "kit/kernel/kernel.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

namespace {

// Descriptors the caller may be on: the open line's, else the ones the
// command line names (-STDIO, -HANDLE), and standard input and output when
// they are a connected socket (inetd hands its connection over as
// descriptors 0, 1 and 2, whatever the options). `out` has room for 4.
int caller_fds(int* out) {
    int n = 0;
    const ComPort* port = kit_state.port;
    if (port != nullptr && port->is_open && host.link != nullptr) {
        if (host.link->fd != nullptr) out[n++] = host.link->fd();
        if (host.link->out_fd != nullptr) out[n++] = host.link->out_fd();
        return n;
    }
    if (connect_settings.use_stdio) {
        out[n++] = 0;
        out[n++] = 1;
    } else if (host.link != nullptr && host.link->probe != nullptr) {
        for (int fd : {0, 1})
            if (host.link->probe(fd) == LINK_PROBE_SOCKET) out[n++] = fd;
    }
    if (connect_settings.use_handle) out[n++] = connect_settings.handle_fd;
    return n;
}

// Writes the line where the sysop reads it and the caller never does: the
// door's log when it is open (unless the caller of this logs it itself),
// else the system's log.
void divert(const char* text, bool logged_elsewhere) {
    if (kit_state.log_text != nullptr) {
        if (!logged_elsewhere) kit_state.log_text(text);
        return;
    }
    if (host.process != nullptr && host.process->system_log != nullptr)
        host.process->system_log(door_control.program_name[0] != '\0' ? door_control.program_name : "door", text);
}

}  // namespace

bool notice_reaches_caller(int fd) {
    if (host.probe == nullptr || host.probe->same_file == nullptr) return false;
    int fds[4];
    const int n = caller_fds(fds);
    for (int i = 0; i < n; ++i)
        if (fds[i] >= 0 && (fds[i] == fd || host.probe->same_file(fd, fds[i]))) return true;
    return false;
}

bool notice_line(FILE* stream, const char* text, bool logged_elsewhere) {
    if (notice_reaches_caller(fileno(stream))) {
        divert(text, logged_elsewhere);
        return false;
    }
    fprintf(stream, "%s\n", text);
    fflush(stream);
    return true;
}

// The fatal start-up message, with the -HELP hint when the command line was handed over.
void door_fatal_message(const char* text) {
    FILE* console = connect_settings.use_stdio ? stderr : stdout;
    const std::string line = std::string(door_control.program_name) + ": " + text;
    if (notice_line(console, line.c_str(), false) && kit_state.command_line_handled) {
        fputs("Use the -HELP command line option for help, or -LOCAL for local mode.\n", console);
        fflush(console);
    }
}

// One line on standard error after a fatal message: what was tried and
// why it failed.
void door_fatal_detail(const char* text) {
    notice_line(stderr, (std::string(door_control.program_name) + ": " + text).c_str(), false);
}

void door_warning(const char* text) {
    // A line written to the terminal the local screen is drawn on would
    // scribble over it: there the status line carries the warning.
    if (scr_console_shown() && door_control.status_enabled)
        kern_status_notice(text, 15);
    else
        notice_line(stderr, (std::string(door_control.program_name) + ": " + text).c_str(), true);
}

}  // namespace tessaline::detail
