// The sysop's command-line options.
//
// Principles of operation
// - The application hands its argument vector to door_parse_cmd_line once,
//   before the kit starts; the options go straight into the control block,
//   where the configuration file and the drop file may replace them later.
// - Options start with '-' or '/' and are compared without regard to case;
//   other arguments are ignored, and so are unknown options.
// - An option whose value is missing, and -HELP, end the program with
//   errorlevel 1 after a message on the console (standard output, or
//   standard error when -STDIO puts the caller on standard output).
// - This platform adds -STDIO, -CONNECT and -DEVICE, and gives -HANDLE the
//   meaning "the caller is on this inherited descriptor"; they are stored in
//   `connect_settings` (kit/line/connect.h).
#pragma once

#include <tessaline/session.h>

namespace tessaline::detail {

// Restores the parser's private state (the copy of the -C file name).
void cmdline_reset();

}  // namespace tessaline::detail
