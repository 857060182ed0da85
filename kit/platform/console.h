// The console renderer's pure core: turns the 80 x 25 cell image into the
// terminal bytes that bring a terminal from what it shows now to the new
// image (no I/O here; console_posix.cpp writes the bytes).
//
// Principles of operation
// - `ConsoleView` remembers what the terminal shows: the cells, the colour
//   last selected, where the terminal's cursor is and whether it is shown.
//   An invalid view (start, resize, after a foreign program) means the
//   terminal's content is unknown: it is cleared and every cell is drawn.
// - Only the cells that differ from the view are sent, each run of them
//   after one cursor positioning (CSI row;col H). Colours are SGR: 30-37
//   and 90-97 for the 16 foregrounds, 40-47 for the 8 backgrounds, 5 for
//   blink, always from a reset (0) so no earlier state leaks in.
// - Glyphs are code page 437 translated to UTF-8 (kit/platform/cp437.h), all 256 of them (the
//   control-code glyphs 0x01-0x1F and 0x7F included; 0x00 is a blank).
// - A terminal smaller than 80 x 25 shows the top-left part; cells beyond
//   its edge are not drawn, and the cursor is hidden while it lies there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

constexpr int CONSOLE_COLUMNS = 80;
constexpr int CONSOLE_ROWS = 25;
constexpr int CONSOLE_CELL_BYTES = CONSOLE_COLUMNS * CONSOLE_ROWS * 2;

// Room that one render never exceeds: per cell a cursor move (8), a colour
// (12) and a glyph (3), plus the clear and cursor sequences around them.
constexpr size_t CONSOLE_RENDER_MAX = CONSOLE_COLUMNS * CONSOLE_ROWS * 24 + 128;

// What the terminal shows now.
struct ConsoleView {
    uint8_t cells[CONSOLE_CELL_BYTES]{};
    bool valid{};            // false: content unknown, clear and draw all
    int16_t attrib{-1};      // attribute of the last SGR sent, -1 none
    int cursor_col{-1};      // terminal cursor, 0-based, -1 unknown
    int cursor_row{-1};
    int8_t cursor_shown{-1}; // 1 shown, 0 hidden, -1 unknown
    int cols{CONSOLE_COLUMNS};  // terminal size
    int rows{CONSOLE_ROWS};
};

// Writes into `out` (room for `cap` bytes; CONSOLE_RENDER_MAX always
// suffices) the bytes that make the terminal show `cells` with the cursor
// at 0-based (cursor_col, cursor_row) when `cursor_visible`, and updates
// `view`. Returns the byte count. Should `cap` run out, the view is marked
// invalid, so the next render starts over.
size_t console_render(ConsoleView* view, const uint8_t* cells, int cursor_col, int cursor_row,
                      bool cursor_visible, char* out, size_t cap);

// The SGR sequence for a PC attribute into `out` (room for 16); returns the count.
int console_sgr(uint8_t attrib, char* out);

}  // namespace tessaline::detail
