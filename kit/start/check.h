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
//   the caller would be on standard input and output) and the program
//   ends: 0 when a real start would run, 1 when any line fails it. The
//   caller never receives a byte of it: where that stream is the caller's
//   connection too (inetd's descriptors 0, 1 and 2), it goes to the
//   system's log instead (the dry run opens no log of its own).
// - The request and the findings are kept below every layer that adds to
//   them (kit/base/dry_run.h); this is the part that looks and reports.
#pragma once

#include <string>

#include "kit/base/dry_run.h"

namespace tessaline::detail {

// Start-up completion's part: the drop file, the line, the log and the
// console socket.
void check_startup();
// The door's lines, the report, and the end of the program.
[[noreturn]] void check_finish();
// The report as printed (tests).
std::string check_report();

}  // namespace tessaline::detail
