// The BBS display codes of a display file: Ctrl-F followed by a letter
// shows a field of the caller's, Ctrl-K followed by a letter one of the
// system's. The local emulator (kit/display/emulator.h) reads the code and
// hands its letter here.
//
// Principles of operation
// - The expansion goes out through the output core, to both sides; a
//   letter that names no field shows nothing.
// - Texts are cut at their fields' ends; a flag set shows as eight
//   characters, bit 0 first ('X' set, '-' clear); a switch as ON or OFF.
// - Ctrl-K X hangs up: the session ends for a reason of the kit's
//   (errorlevel 2).
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Shows the caller's field that `code` (the letter after Ctrl-F) names.
void display_codes_caller(uint8_t code);
// Shows the system's field that `code` (the letter after Ctrl-K) names; X hangs up.
void display_codes_system(uint8_t code);

}  // namespace tessaline::detail
