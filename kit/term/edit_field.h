// The local edit field: one line of text typed on the local screen (the
// sysop's name at a local log-on).
//
// Principles of operation
// - The field reads whole keys from the kit's input queue (the kernel keeps
//   running while it waits) and edits the text in place on the local
//   screen only, in a run of medium-shade cells.
// - The first printable key replaces the initial text; Backspace (BS, or
//   DEL as most terminals send it) erases; extended keys edit nothing;
//   Enter or line feed ends it.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Edits `buffer` (its text is the initial value; room for max + 1 bytes)
// in a field of max + 1 cells at (x, y); returns the key that ended it,
// 13 (carriage return) or 10 (line feed).
int scr_edit_field(uint8_t x, uint8_t y, char* buffer, uint8_t max);

}  // namespace tessaline::detail
