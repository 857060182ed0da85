// Test double of the local console, and grid dumps of the local screen.
#include "tests/support/fake_console.h"

#include <algorithm>
#include <cstring>

#include "kit/tessaline.h"
#include "kit/platform/host.h"

namespace fake {
namespace {

// Replaces the local console with counters, a copy of the last image shown and a queue of keyboard
// bytes. console_install resets that shared state and points host.console at the table; the kit
// then calls the functions and the test reads the results. The grid functions at the end do not
// use the state: they read any image of 25 rows of 80 cells, two bytes each, character before
// attribute.
struct ConsoleState {
    bool terminal = true;
    bool active = false;
    int begins = 0;
    int ends = 0;
    int presents = 0;
    int bells = 0;
    std::string shown = std::string(4000, '\0');
    int cursor_col = -1;
    int cursor_row = -1;
    std::string input;
} console_state;

bool console_begin() {
    // Counted even when the console refuses to start.
    console_state.begins++;
    console_state.active = console_state.terminal;
    return console_state.terminal;
}
void console_end() {
    console_state.ends++;
    console_state.active = false;
}
void console_present(const uint8_t* cells, int col, int row, bool visible) {
    console_state.presents++;
    // Copies 80 * 25 * 2 = 4000 bytes, so the image outlives the caller's buffer, which must be at
    // least that long.
    console_state.shown.assign(reinterpret_cast<const char*>(cells), 4000);
    console_state.cursor_col = visible ? col : -1;
    console_state.cursor_row = visible ? row : -1;
}
void console_bell() { console_state.bells++; }
void console_size(int* cols, int* rows) {
    *cols = 80;
    *rows = 25;
}
// Does not block: an empty queue gives 0, and bytes beyond size stay for the next read.
long console_read(uint8_t* buffer, size_t size) {
    size_t n = std::min(size, console_state.input.size());
    memcpy(buffer, console_state.input.data(), n);
    console_state.input.erase(0, n);
    return static_cast<long>(n);
}
int console_fd() { return -1; }

const ConsoleOps fake_console_ops{console_begin, console_end, console_present, console_bell,
                                  console_size,  console_read, console_fd};

}  // namespace

void console_install(bool terminal) {
    console_state = ConsoleState{};
    // Set after the reset, which would turn it back to true.
    console_state.terminal = terminal;
    host.console = &fake_console_ops;
}
int console_begins() { return console_state.begins; }
int console_ends() { return console_state.ends; }
int console_presents() { return console_state.presents; }
int console_bells() { return console_state.bells; }
std::string console_shown() { return console_state.shown; }
int console_cursor_col() { return console_state.cursor_col; }
int console_cursor_row() { return console_state.cursor_row; }
void console_feed(const std::string& bytes) { console_state.input += bytes; }

std::string screen_rows(const uint8_t* cells, int first, int last) {
    std::string dump;
    for (int row = first - 1; row < last; row++) {
        std::string line;
        for (int col = 0; col < 80; col++) {
            const uint8_t ch = cells[(row * 80 + col) * 2];
            line += (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : '.';
        }
        // On an all-blank line the search gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        dump += line + "\n";
    }
    return dump;
}
std::string screen_text(const uint8_t* cells) { return screen_rows(cells, 1, 25); }
// Column and row count from 1: column 3, row 2 is at (80 + 2) * 2 = 164, its attribute at 165.
uint8_t cell_char(const uint8_t* cells, int col, int row) { return cells[((row - 1) * 80 + col - 1) * 2]; }
uint8_t cell_attr(const uint8_t* cells, int col, int row) { return cells[((row - 1) * 80 + col - 1) * 2 + 1]; }

}  // namespace fake
