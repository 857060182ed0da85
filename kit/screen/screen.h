// The local text screen: an 80 x 25 grid of (character, attribute) cells
// mirrored on the sysop's console.
//
// Principles of operation
// - The screen is a 4000-byte cell image (2 bytes a cell: CP437 character,
//   then PC attribute; 160 bytes a row). Every operation is a plain memory
//   write into it; the console backend (host.console) shows it when
//   `scr_flush()` is called. In silent mode the image is a separate buffer
//   that is never shown.
// - One text window (1-based absolute corners) receives the writers'
//   output; cursor positions and rectangles are 1-based and relative to the
//   window's top-left cell.
// - A logical cursor and a "hardware" cursor: while the cursor is visible
//   the writers take the hardware position as their starting point and put
//   the hardware cursor after the text; the console shows the hardware
//   cursor. While hidden, the hardware cursor is parked below the screen.
// - Controls in `scr_putch`/`scr_write`: 7 bell (console bell unless
//   silent), 8 backspace (never erases), 9 tab (next multiple of 8, or the
//   next row), 10 line feed, 13 carriage return; every other byte is
//   stored as a glyph. Writing the window's last column wraps at once; a
//   wrap or line feed on the last row scrolls the window when scrolling is
//   on.
// - Rectangles are never written outside the 80 x 25 image; a cell that
//   would lie outside it is skipped.
//
// Interface summary
//   scr_init / scr_shutdown          start (takes the console) and finish
//   scr_window / scr_gotoxy          window corners, cursor position
//   scr_set_attrib / scr_set_scroll / scr_cursor
//   scr_get_text_info / scr_save_state / scr_restore_state
//   scr_putch / scr_write / scr_puts / scr_printf
//   scr_clear / scr_clear_eol
//   scr_gettext / scr_puttext / scr_movetext
//   scr_flush                        show the image on the console (waits, exit)
//   scr_image                        the current image (tests, inspection)
#pragma once

#include <cstdint>

namespace tessaline::detail {

constexpr int SCR_COLUMNS = 80;
constexpr int SCR_ROWS = 25;
constexpr int SCR_BYTES = SCR_COLUMNS * SCR_ROWS * 2;  // 4000

// Window, attribute and cursor, all 1-based: corners absolute, cursor
// relative to the window.
struct ScrTextInfo {
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
    uint8_t attribute;
    uint8_t cursor_x;
    uint8_t cursor_y;
};
static_assert(sizeof(ScrTextInfo) == 7);

// Starts the screen: window 1-80 x 1-25, attribute 7, scrolling on, screen
// cleared, cursor shown. Returns 0, or 2 when the silent-mode image cannot
// be allocated.
int scr_init();
// True while the screen is shown on a terminal (the console's begin took it).
bool scr_console_shown();
// Finishes the screen: shows the last image and gives the console back; in
// silent mode frees the image (later drawing then does nothing).
void scr_shutdown();
// Sets the window (1-based absolute corners); the cursor keeps its
// relative position, clamped into the new window.
void scr_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// Moves the cursor (1-based, window-relative); values beyond the window,
// and 0, end on the last column or row.
void scr_gotoxy(uint8_t x, uint8_t y);
// Sets the attribute for later writes, clears and scrolls.
void scr_set_attrib(uint8_t attribute);
// Switches scrolling at the window's last row on or off.
void scr_set_scroll(bool on);
// Shows or hides the cursor; nothing happens when the state does not change.
void scr_cursor(bool visible);
// Fills `info` with the window, attribute and cursor.
void scr_get_text_info(ScrTextInfo* info);
// Saves window, attribute and cursor in one static record (saves do not nest).
void scr_save_state();
// Restores what scr_save_state saved: window, attribute, then cursor.
void scr_restore_state();
// Writes one character with control handling.
void scr_putch(uint8_t ch);
// Writes `count` bytes with control handling.
void scr_write(const char* bytes, uint16_t count);
// Writes a NUL-terminated text.
void scr_puts(const char* text);
// Formats at most 80 characters and writes them; returns how many.
int scr_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Blanks the window in the current attribute; cursor to its top-left.
void scr_clear();
// Blanks from the cursor to the window's right edge; the cursor stays.
void scr_clear_eol();
// Copies the rectangle's cells (window-relative, inclusive) into `buffer`,
// which holds (x2 - x1 + 1) * (y2 - y1 + 1) * 2 bytes. Returns 1.
int scr_gettext(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t* buffer);
// Copies cells from `buffer` into the rectangle; no control handling, the
// cursor does not move. Returns 1.
int scr_puttext(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const uint8_t* buffer);
// Moves the rectangle's cells so its top-left lands on (dx, dy); overlap is
// safe. Returns 1, or 0 (nothing drawn) when a corner or the destination
// lies outside the window.
int scr_movetext(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t dx, uint8_t dy);
// Shows the image on the console: only what changed since the last flush.
// Called at each wait (before the poll blocks) and at exit.
void scr_flush();
// Hands the local terminal to a child program: shows the image, then gives
// the terminal back in the state it was found.
void scr_suspend();
// Takes the terminal back after a child; the next flush repaints it all.
void scr_resume();
// The current cell image (4000 bytes), or null after a silent shutdown.
const uint8_t* scr_image();
// Something else that is shown the image at every flush, whether or not a
// local console shows it (the sysop console sockets): the cells and the
// hardware cursor as `present` gets them.
using ScrMirror = void (*)(const uint8_t* cells, int cursor_col, int cursor_row, bool cursor_visible);
// Sets the mirror (null: none).
void scr_set_mirror(ScrMirror mirror);
// Puts the module back into its power-on state (tests).
void scr_reset();

}  // namespace tessaline::detail
