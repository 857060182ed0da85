// Test double of the local console, and grid dumps of the local screen.
#pragma once

#include <cstdint>
#include <string>

namespace fake {

// Installs a console that records what the screen presents and feeds
// keyboard bytes the test queues. `terminal` false makes begin() refuse
// (headless).
void console_install(bool terminal = true);
int console_begins();                 // begin() calls
int console_ends();                   // end() calls
int console_presents();               // present() calls
int console_bells();                  // bell() calls
std::string console_shown();          // the last presented image (4000 bytes)
int console_cursor_col();             // last presented cursor, -1 hidden
int console_cursor_row();
void console_feed(const std::string& bytes);  // keyboard bytes to read

// The characters of a cell image as 25 lines, each cut after its last
// non-blank; bytes below 0x20 and above 0x7E show as '.'.
std::string screen_text(const uint8_t* cells);
// Rows `first`..`last` (1-based) of screen_text.
std::string screen_rows(const uint8_t* cells, int first, int last);
// Character and attribute of a cell (1-based absolute column and row).
uint8_t cell_char(const uint8_t* cells, int col, int row);
uint8_t cell_attr(const uint8_t* cells, int col, int row);

}  // namespace fake
