// Kit start-up: door_init runs on the first call of any public operation.
//
// Principles of operation
// - The first call fills the built-in defaults (program name, colour words,
//   keyword tables), installs the personality system and, when the
//   configuration reader is linked in, hands over to it: the reader reads
//   its file with `config_reading` set (door_init then returns at once) and
//   calls door_init again with `config_reentry` set, which goes on with the
//   rest of the start-up.
// - The rest: multitasker detection, the start time, the preserved-line
//   buffers, the node number ("TASK", else configuration "Node", else 1),
//   the caller defaults, the input queue, then the drop file (kit/core/
//   dropfile.h) or local mode, and finally start-up completion.
// - A drop file that cannot be read leads to the application's
//   `drop_file_missing_hook`, then local mode when `force_local` is set, a
//   run without a drop file when the command line gave both speed and port,
//   or the fatal message "Unable to read door information (drop) file.".
#pragma once

#include <tessaline/session.h>

namespace tessaline::detail {

// Writes `program_name`, ": " and the text on the console (standard output,
// or standard error when the caller is on standard output), followed by the
// -HELP hint line when the application handed its command line to the kit.
void door_fatal_message(const char* text);

// Writes `program_name`, ": " and the text as one line on standard error:
// after a fatal message, what was tried and the system's reason.
void door_fatal_detail(const char* text);

// A start-up warning that does not stop the door: for some seconds on the
// status line's first row when the local screen is shown (a line on its
// terminal would spoil it), else `program_name`, ": " and the text as one
// line on standard error.
void door_warning(const char* text);

}  // namespace tessaline::detail
