// Boxes and pop-ups, drawn on the local screen.
//
// Principles of operation
// - A box is framed in code page 437 line characters (double vertical,
//   single horizontal: D6h B7h D3h BDh, C4h, BAh), with an optional title
//   centred in its top line. Opening it saves the cells it covers; closing
//   it puts them back and frees the handle.
// - Coordinates are 1-based and relative to the current window. Drawing
//   leaves the cursor and attribute where it ended; callers save and
//   restore the screen state around boxes (the pop-ups do so themselves).
// - A pop-up is a one-line message centred in a light blue box on rows
//   10-14; in silent mode there are none.
//
// Interface summary
//   scr_open_box / scr_close_box     framed box that restores what it covered
//   scr_popup / scr_popup_close      centred one-line message
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Handle of an open box: the corners as given, then the saved cells.
struct ScrBox;

// Opens a framed box (window-relative corners, inclusive) with an optional
// title; returns its handle, or null when memory is short or the box has
// no inside (fewer than 2 columns or rows); nothing is drawn then.
ScrBox* scr_open_box(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t frame_attrib,
                     const char* title, uint8_t title_attrib);
// Puts back what the box covered and frees the handle (null: nothing).
void scr_close_box(ScrBox* box);
// Shows `text` (at most 73 characters) in a centred box; returns its
// handle, or null in silent mode or when memory is short.
ScrBox* scr_popup(const char* text);
// Removes a pop-up (null: nothing) and shows the cursor again.
void scr_popup_close(ScrBox* box);

}  // namespace tessaline::detail
