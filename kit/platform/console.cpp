// The console renderer's pure core (cells in, bytes out) and the headless
// console.
#include "kit/platform/console.h"

#include <cstring>

#include "kit/platform/cp437.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
const uint8_t ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends to a fixed buffer; stops (and remembers) once it is full.
struct Out {
    char* bytes;
    size_t cap;
    size_t size;
    bool full;
};

// Helpers, by role.
void put(Out* o, const char* bytes, size_t n);
void put_str(Out* o, const char* text);
void put_number(Out* o, int n);
void move_to(Out* o, ConsoleView* v, int col, int row);

// Appends `n` bytes, or marks the buffer full.
void put(Out* o, const char* bytes, size_t n) {
    if (o->full || o->cap - o->size < n) {
        o->full = true;
        return;
    }
    memcpy(o->bytes + o->size, bytes, n);
    o->size += n;
}

// Appends a NUL-terminated text.
void put_str(Out* o, const char* text) { put(o, text, strlen(text)); }

// Appends a decimal number (0-999).
void put_number(Out* o, int n) {
    char digits[4];
    int len = 0;
    if (n >= 100) digits[len++] = static_cast<char>('0' + n / 100);
    if (n >= 10) digits[len++] = static_cast<char>('0' + n / 10 % 10);
    digits[len++] = static_cast<char>('0' + n % 10);
    put(o, digits, static_cast<size_t>(len));
}

// Positions the terminal cursor (CUP) unless it is already there.
void move_to(Out* o, ConsoleView* v, int col, int row) {
    if (v->cursor_col == col && v->cursor_row == row) return;
    put_str(o, "\x1b[");
    put_number(o, row + 1);
    put_str(o, ";");
    put_number(o, col + 1);
    put_str(o, "H");
    v->cursor_col = col;
    v->cursor_row = row;
}

// The headless console: no terminal; the image lives only in memory.
bool headless_begin() { return false; }
void headless_end() {}
void headless_present(const uint8_t*, int, int, bool) {}
void headless_bell() {}
void headless_size(int* cols, int* rows) {
    *cols = CONSOLE_COLUMNS;
    *rows = CONSOLE_ROWS;
}
long headless_read(uint8_t*, size_t) { return 0; }
int headless_fd() { return -1; }

}  // namespace

const ConsoleOps console_headless_ops{headless_begin, headless_end, headless_present, headless_bell,
                                      headless_size,  headless_read, headless_fd};

int console_sgr(uint8_t attrib, char* out) {
    Out o{out, 16, 0, false};
    const int fg = ansi_colour[attrib & 7];
    put_str(&o, "\x1b[0;");
    put_number(&o, (attrib & 0x08 ? 90 : 30) + fg);
    put_str(&o, ";");
    put_number(&o, 40 + ansi_colour[(attrib >> 4) & 7]);
    if (attrib & 0x80) put_str(&o, ";5");
    put_str(&o, "m");
    return static_cast<int>(o.size);
}

size_t console_render(ConsoleView* view, const uint8_t* cells, int cursor_col, int cursor_row,
                      bool cursor_visible, char* out, size_t cap) {
    Out o{out, cap, 0, false};
    const bool repaint = !view->valid;
    if (repaint) {
        // Unknown content: clear in the terminal's own colours, draw all.
        put_str(&o, "\x1b[0m\x1b[2J");
        view->attrib = -1;
        view->cursor_col = -1;
        view->cursor_row = -1;
    }
    const int cols = view->cols < CONSOLE_COLUMNS ? view->cols : CONSOLE_COLUMNS;
    const int rows = view->rows < CONSOLE_ROWS ? view->rows : CONSOLE_ROWS;
    bool drew = false;
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < cols; col++) {
            const int at = (row * CONSOLE_COLUMNS + col) * 2;
            const uint8_t ch = cells[at];
            const uint8_t attrib = cells[at + 1];
            if (!repaint && view->cells[at] == ch && view->cells[at + 1] == attrib) continue;
            if (!drew && view->cursor_shown != 0) {
                put_str(&o, "\x1b[?25l");  // no cursor flicker while drawing
                view->cursor_shown = 0;
            }
            drew = true;
            move_to(&o, view, col, row);
            if (view->attrib != attrib) {
                char sgr[16];
                put(&o, sgr, static_cast<size_t>(console_sgr(attrib, sgr)));
                view->attrib = attrib;
            }
            char glyph[3];
            put(&o, glyph, static_cast<size_t>(cp437_glyph_utf8(ch, glyph)));
            view->cells[at] = ch;
            view->cells[at + 1] = attrib;
            // The terminal's cursor moves on; at its right edge it stays
            // put or wraps depending on the terminal, so it is not known.
            if (col + 1 < view->cols) {
                view->cursor_col = col + 1;
            } else {
                view->cursor_col = -1;
                view->cursor_row = -1;
            }
        }
    }
    // Cells beyond a small terminal are not drawn but count as shown: a
    // resize invalidates the view, and that repaint draws them.
    if (repaint) memcpy(view->cells, cells, CONSOLE_CELL_BYTES);
    const bool cursor_on_terminal = cursor_visible && cursor_col >= 0 && cursor_row >= 0 &&
                                    cursor_col < cols && cursor_row < rows;
    if (cursor_on_terminal) {
        move_to(&o, view, cursor_col, cursor_row);
        if (view->cursor_shown != 1) {
            put_str(&o, "\x1b[?25h");
            view->cursor_shown = 1;
        }
    } else if (view->cursor_shown != 0) {
        put_str(&o, "\x1b[?25l");
        view->cursor_shown = 0;
    }
    view->valid = !o.full;
    return o.size;
}

}  // namespace tessaline::detail
