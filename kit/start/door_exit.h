// Shut-down: door_exit settles the time, writes the drop file back, hangs
// up when asked, hands the local screen back and ends the program with the
// errorlevel.
//
// - A nested door_exit (from before_exit_hook, or from the kernel while the
//   exit waits for output) returns at once; the first call goes on.
// - With `exit_returns` set door_exit returns instead of ending the program;
//   the kit is then stopped and the next kit call starts it again.
// - kit_exit_handler runs at the process end (registered by start-up
//   completion): when the program ends without door_exit, it runs the same
//   steps with errorlevel 6 (for the log) and lets the process keep its code.
#pragma once

#include <tessaline/session.h>

#include <string>
#include <vector>

#include "kit/dropfile/dropfile.h"

namespace tessaline::detail {

// A file door_exit writes back, and who owned it when it was read.
struct ExitWriteBack {
    std::string path;
    DropFileOwner owner;
};

// The files door_exit writes back (EXITINFO.BBS and the text drop file it
// was read with, when either is written back), as read.
std::vector<ExitWriteBack> exit_write_back_paths();

// door_exit for a reason of the kit's (an ExitReason), which
// door_exit_reason then reports.
void door_exit_for(ExitReason reason, int errorlevel, bool hang_up);

// The kit's exit handler.
void kit_exit_handler();

// Back to the state of program start (tests).
void exit_reset();

}  // namespace tessaline::detail
