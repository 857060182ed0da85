// The dry run (-CHECK): what a start of the door would find and do, told
// instead of done.
//
// Principles of operation
// - The command line's -CHECK (check_request) makes the run a dry run.
//   door_init and the configuration reader run as for a real start, reading
//   the configuration and the drop file; warnings are kept, not shown.
//   Where a real start would end with a fatal message (a named
//   configuration file missing, no drop file), the dry run notes the
//   failure and goes on, so that the rest is told too.
// - Start-up completion stops where a real start opens the caller's line:
//   check_startup notes the drop file read, the line the door would take
//   and why (DOOR32.SYS's reasoning included), the log and the console
//   socket, each with whether it can be had, judged by the host's probes
//   (host.probe) without opening or creating anything.
// - check_finish runs at the end of the outermost door_init, in the
//   directory a real start would work in: the door's check hook adds its
//   lines, the report is printed (standard output, or standard error when
//   -STDIO puts the caller there) and the program ends: 0 when a
//   real start would run, 1 when any line fails it.
#pragma once

#include <string>

#include <tessaline/check.h>

namespace tessaline::detail {

// Parts of the report, in the order they are printed.
enum CheckSection : int {
    CHECK_CONFIG = 0,
    CHECK_WARNINGS,
    CHECK_DROP_FILE,
    CHECK_LINE,
    CHECK_LOG,
    CHECK_CONSOLE,
    CHECK_DOOR,  // the door's own lines
};

// -CHECK was given: this run is a dry run. Its report goes to standard
// output, or to standard error when `to_stderr` (-STDIO on the command line).
void check_request(bool to_stderr);
// True during a dry run.
bool check_active();
// Adds a line to a part of the report.
void check_add(CheckSection section, const std::string& topic, DoorCheckVerdict verdict, const std::string& text);
// The configuration file the reader looked for: the name, the real path it
// opened ("" when none) and the system's reason when none; `named` when the
// command line or the door named it (its absence then fails the start).
void check_config_file(const std::string& name, const std::string& path, int error, bool named);
// No drop file to read (a real start ends here): why.
void check_no_drop_file(const std::string& why);
// Start-up completion's part: the drop file, the line, the log and the
// console socket.
void check_startup();
// The door's lines, the report, and the end of the program.
[[noreturn]] void check_finish();
// The report as printed (tests).
std::string check_report();
// Back to program start (tests).
void check_reset();

}  // namespace tessaline::detail
