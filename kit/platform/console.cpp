// The console renderer's pure core (cells in, bytes out), the CP437 glyph
// table, and the headless console.
#include "kit/platform/console.h"

#include <cstring>

#include "kit/platform/host.h"

namespace {

// Glyphs of the control codes 0x00-0x1F (0x00 shows as a blank).
const uint16_t control_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// Glyphs of 0x80-0xFF.
const uint16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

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

uint32_t console_glyph(uint8_t ch) {
    if (ch < 0x20) return control_glyphs[ch];
    if (ch == 0x7F) return 0x2302;
    if (ch < 0x80) return ch;
    return high_glyphs[ch - 0x80];
}

int console_glyph_utf8(uint8_t ch, char* out) {
    const uint32_t cp = console_glyph(ch);
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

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
            put(&o, glyph, static_cast<size_t>(console_glyph_utf8(ch, glyph)));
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
