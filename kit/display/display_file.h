// Display files and hot-key menus.
//
// Principles of operation
// - A screen is kept as one base name with several kinds told apart by
//   extension: ".RIP", ".AVT", ".ANS", ".ASC", tried richest first, each
//   only when the caller's terminal has the capability. Names match case
//   insensitively (QUIB.ANS or quib.ans).
// - The file goes to the caller and is drawn on the local screen through
//   the emulator, line by line, with a kernel pass before each line, page
//   pausing at each screenful, and the caller's stop and pause keys.
// - A display file ends at its first Ctrl-Z (0x1A, the DOS end-of-file
//   mark): what follows (a SAUCE record from an art archive) is not part
//   of the picture and is neither sent nor drawn. A 1Ah that is an operand
//   of an AVATAR command (a repeat count of 26, attribute 1Ah) is picture
//   data, not the end (emu_scan_end).
// - As a menu (door_hotkey_menu), a hot key pressed while the file is
//   shown stops it at once and is returned.
#pragma once

#include <tessaline/display.h>

#include <cstdint>
#include <cstdio>

namespace tessaline::detail {

// Search levels of find_display_file.
enum DisplayLevel : int16_t {
    DISPLAY_NONE = 0,
    DISPLAY_ASC = 1,
    DISPLAY_ANS = 2,
    DISPLAY_AVT = 3,
    DISPLAY_RIP = 4,
};

// Opens the richest display file of `base` the caller can show, starting
// at *level and going down; *level is left at the kind found (0: none).
FILE* find_display_file(const char* base, int16_t* level);

// Opens `path` for reading ("rb"); when no file has exactly that name,
// the first entry of its directory whose name matches it without regard to
// case.
FILE* display_open(const char* path);

// Puts the module back into its power-on state (tests).
void display_reset();

}  // namespace tessaline::detail
