// The local terminal emulator: draws ANSI, AVATAR and BBS display codes on
// the local screen, and optionally passes every byte on to the caller.
//
// Principles of operation
// - A byte-stream interpreter with persistent state: a sequence may be
//   split across lines or calls. door_send_file resets it before each file
//   (emu_reset).
// - ANSI: a small subset (cursor moves, clears, colours, save/restore).
//   Parameters of more than three characters or more than ten parameters
//   abandon the sequence; its remaining characters print as text.
// - AVATAR: the level-0 command set with insert mode, delete character,
//   area scroll, clear and fill, and pattern repeat. Areas are clipped to
//   the window, so no operand can draw outside the 80 x 25 image.
// - Display codes (Ctrl-A wait for Enter, Ctrl-F caller information,
//   Ctrl-K system information) are interpreted only while
//   `display_codes_off` is clear; their expansions go out through the
//   output core, to both sides.
// - With `emulate_baud` set the local drawing is throttled to the
//   connection's character rate, 54 ms at a time.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Interprets and draws `length` bytes locally (NUL included as an ordinary
// byte); with `send` set and a remote caller, every byte that is not part of
// a display code also goes to the caller.
void emu_write_bytes(const char* bytes, uint32_t length, bool send);

// Starts a new file: attribute 7, no sequence pending, insert mode off.
void emu_reset();

// Puts the whole interpreter back into its power-on state (tests).
void emu_reset_all();

// Where a display file's bytes stand in the ANSI and AVATAR syntax, so a
// Ctrl-Z (1Ah) that is an operand of an AVATAR command (a repeat count, an
// attribute, a row, a pattern byte...) is not taken for the end of the
// file. Zero-initialised at the start of each file.
struct EmuEndScan {
    uint8_t escape_mode;
    uint8_t avatar_state;
    uint8_t digit_count;
    uint8_t param_count;
    uint8_t pattern_length;
    uint8_t pattern_index;
};

// Follows one byte of a display file; true when it is the Ctrl-Z that ends
// the file (one that the interpreter would not take as an operand).
bool emu_scan_end(EmuEndScan* scan, uint8_t ch);
// True when no sequence or code is pending in the scan, so that a byte of
// 20h or above leaves it as it is (and is never the end).
bool emu_scan_in_text(const EmuEndScan* scan);

// True when the scan stands where the interpreter does (after both took the
// same bytes from a reset): escape mode, AVATAR state, pattern position.
bool emu_scan_matches(const EmuEndScan* scan);

// True while the interpreter's state lies within its bounds: modes and
// states known, digit, parameter and pattern counts within their buffers,
// each text buffer ending within its array (tests, fuzzing).
bool emu_consistent();

}  // namespace tessaline::detail
