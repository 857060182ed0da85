// The local text screen: cell image, window, cursor, writers, rectangles.
#include "kit/screen/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "kit/base/control.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

constexpr int CELLS = SCR_COLUMNS * SCR_ROWS;
constexpr uint8_t PARK_COLUMN = 79;  // hidden cursor: one row below the screen
constexpr uint8_t PARK_ROW = 25;

struct ScrState {
    uint8_t video[SCR_BYTES]{};     // the image the console shows
    uint8_t* silent_image{};        // silent mode: the image, never shown
    bool released{};                // silent image freed by scr_shutdown
    bool console_active{};          // the console was taken by scr_init
    bool console_lent{};            // the console is handed to a child program
    uint8_t left{0}, top{0};        // window, 0-based absolute, inclusive
    uint8_t right{SCR_COLUMNS - 1}, bottom{SCR_ROWS - 1};
    uint8_t col{}, row{};           // logical cursor, window-relative
    uint8_t attrib{7};
    bool scrolling{true};
    bool cursor_visible{};
    uint8_t hw_col{PARK_COLUMN};    // hardware cursor, 0-based absolute
    uint8_t hw_row{PARK_ROW};
    char format[81]{};              // scr_printf's line
    ScrTextInfo saved{};            // scr_save_state / scr_restore_state
    ScrMirror mirror{};             // also shown to this (the sysop console sockets), or null
};

ScrState scr;

// Helpers, by role.
// Geometry
uint8_t* base();
int width();
int height();
uint8_t* cell_at(int row, int col);
void clamp_cursor();
// Hardware cursor
void track_hardware();
void place_hardware();
// Drawing
void blank(uint8_t* cell, int count);
bool plain_char(uint8_t c);
void scroll_up();
void line_feed();

// The image being drawn on, or null after a silent shutdown.
uint8_t* base() {
    if (scr.silent_image) return scr.silent_image;
    return scr.released ? nullptr : scr.video;
}

// Window width in columns.
int width() { return scr.right - scr.left + 1; }

// Window height in rows.
int height() { return scr.bottom - scr.top + 1; }

// Address of a window-relative cell.
uint8_t* cell_at(int row, int col) {
    return base() + ((scr.top + row) * SCR_COLUMNS + scr.left + col) * 2;
}

// Keeps the logical cursor inside the window.
void clamp_cursor() {
    if (scr.col > width() - 1) scr.col = static_cast<uint8_t>(width() - 1);
    if (scr.row > height() - 1) scr.row = static_cast<uint8_t>(height() - 1);
}

// While the cursor is visible, continues from the hardware cursor.
void track_hardware() {
    if (!scr.cursor_visible) return;
    scr.col = static_cast<uint8_t>(scr.hw_col - scr.left);
    scr.row = static_cast<uint8_t>(scr.hw_row - scr.top);
}

// While the cursor is visible, moves the hardware cursor to the logical one.
void place_hardware() {
    if (!scr.cursor_visible) return;
    scr.hw_col = static_cast<uint8_t>(scr.left + scr.col);
    scr.hw_row = static_cast<uint8_t>(scr.top + scr.row);
}

// True for a byte scr_write draws as it is (not bell, backspace, tab, line feed or return).
bool plain_char(uint8_t c) {
    return c > 13 || (c != 7 && c != 8 && c != 9 && c != 10 && c != 13);
}

// Writes `count` blanks in the current attribute from `cell` on: one cell,
// then copies of what is written, doubling.
void blank(uint8_t* cell, int count) {
    if (count <= 0) return;
    cell[0] = ' ';
    cell[1] = scr.attrib;
    for (int done = 1; done < count;) {
        const int n = done < count - done ? done : count - done;
        memcpy(cell + done * 2, cell, static_cast<size_t>(n) * 2);
        done += n;
    }
}

// Scrolls the window up one row and blanks its last row (scrolling on only).
void scroll_up() {
    if (!scr.scrolling) return;
    for (int r = 0; r + 1 < height(); r++)
        memmove(cell_at(r, 0), cell_at(r + 1, 0), static_cast<size_t>(width()) * 2);
    blank(cell_at(height() - 1, 0), width());
}

// Moves the cursor down a row, scrolling on the last row.
void line_feed() {
    if (scr.row >= height() - 1)
        scroll_up();
    else
        scr.row++;
}

}  // namespace

int scr_init() {
    if (door_control.silent_mode) {
        if (!scr.silent_image) scr.silent_image = new (std::nothrow) uint8_t[SCR_BYTES];
        if (!scr.silent_image) return 2;
        scr.released = false;
    } else {
        delete[] scr.silent_image;
        scr.silent_image = nullptr;
        scr.released = false;
        if (!scr.console_active) scr.console_active = host.console->begin();
    }
    scr_window(1, 1, SCR_COLUMNS, SCR_ROWS);
    scr.attrib = 7;
    scr.scrolling = true;
    scr_clear();
    scr.cursor_visible = false;
    scr_cursor(true);
    return 0;
}

bool scr_console_shown() {
    return scr.console_active;
}

void scr_shutdown() {
    if (scr.silent_image) {
        delete[] scr.silent_image;
        scr.silent_image = nullptr;
        scr.released = true;
        return;
    }
    if (scr.console_active) {
        scr_flush();
        host.console->end();
        scr.console_active = false;
    }
}

void scr_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    // Corners outside the screen are brought onto it, so no write can leave
    // the image.
    auto fit = [](int v, int low, int high) { return v < low ? low : (v > high ? high : v); };
    int l = fit(left, 1, SCR_COLUMNS);
    int t = fit(top, 1, SCR_ROWS);
    int r = fit(right, l, SCR_COLUMNS);
    int b = fit(bottom, t, SCR_ROWS);
    scr.left = static_cast<uint8_t>(l - 1);
    scr.top = static_cast<uint8_t>(t - 1);
    scr.right = static_cast<uint8_t>(r - 1);
    scr.bottom = static_cast<uint8_t>(b - 1);
    clamp_cursor();
    place_hardware();
}

void scr_gotoxy(uint8_t x, uint8_t y) {
    scr.col = static_cast<uint8_t>(x - 1);
    scr.row = static_cast<uint8_t>(y - 1);
    clamp_cursor();
    place_hardware();
}

void scr_set_attrib(uint8_t attribute) { scr.attrib = attribute; }

void scr_set_scroll(bool on) { scr.scrolling = on; }

void scr_cursor(bool visible) {
    if (visible == scr.cursor_visible) return;
    scr.cursor_visible = visible;
    if (visible) {
        place_hardware();
    } else {
        scr.hw_col = PARK_COLUMN;
        scr.hw_row = PARK_ROW;
    }
}

void scr_get_text_info(ScrTextInfo* info) {
    info->left = static_cast<uint8_t>(scr.left + 1);
    info->top = static_cast<uint8_t>(scr.top + 1);
    info->right = static_cast<uint8_t>(scr.right + 1);
    info->bottom = static_cast<uint8_t>(scr.bottom + 1);
    info->attribute = scr.attrib;
    info->cursor_x = static_cast<uint8_t>(scr.col + 1);
    info->cursor_y = static_cast<uint8_t>(scr.row + 1);
}

void scr_save_state() { scr_get_text_info(&scr.saved); }

void scr_restore_state() {
    const ScrTextInfo s = scr.saved;
    scr_window(s.left, s.top, s.right, s.bottom);
    scr_set_attrib(s.attribute);
    scr_gotoxy(s.cursor_x, s.cursor_y);
}

void scr_putch(uint8_t ch) {
    const char c = static_cast<char>(ch);
    scr_write(&c, 1);
}

void scr_write(const char* bytes, uint16_t count) {
    if (!base()) return;
    track_hardware();
    clamp_cursor();
    const uint8_t attrib = scr.attrib;
    const int w = width();
    uint8_t* cell = cell_at(scr.row, scr.col);
    int room = w - scr.col;  // columns left before the right edge
    for (uint16_t i = 0; i < count; i++) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        switch (c) {
        case 7:
            if (!door_control.silent_mode) host.console->bell();
            break;
        case 8:
            if (scr.col > 0) {
                scr.col--;
                cell -= 2;
                room++;
            }
            break;
        case 9: {
            const int stop = scr.col / 8 * 8 + 8;
            if (stop > w - 1) {
                scr.col = 0;
                line_feed();
                cell = cell_at(scr.row, 0);
                room = w;
            } else {
                cell += (stop - scr.col) * 2;
                room -= stop - scr.col;
                scr.col = static_cast<uint8_t>(stop);
            }
            break;
        }
        case 10:
            line_feed();
            cell = cell_at(scr.row, scr.col);
            break;
        case 13:
            cell -= scr.col * 2;
            room = w;
            scr.col = 0;
            break;
        default: {
            // The run of plain characters from here up to the edge, at once.
            int run = 0;
            do {
                cell[2 * run] = static_cast<uint8_t>(bytes[i + run]);
                cell[2 * run + 1] = attrib;
                ++run;
            } while (run < room && i + run < count && plain_char(static_cast<uint8_t>(bytes[i + run])));
            cell += 2 * run;
            scr.col = static_cast<uint8_t>(scr.col + run);
            i = static_cast<uint16_t>(i + run - 1);
            room -= run;
            if (room == 0) {
                scr.col = 0;
                line_feed();
                cell = cell_at(scr.row, 0);
                room = w;
            }
            break;
        }
        }
    }
    place_hardware();
}

void scr_puts(const char* text) {
    const size_t n = strlen(text);
    // A text longer than one call can count is written in pieces.
    for (size_t done = 0; done < n;) {
        const size_t piece = n - done > 0xFFFF ? 0xFFFF : n - done;
        scr_write(text + done, static_cast<uint16_t>(piece));
        done += piece;
    }
}

int scr_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(scr.format, sizeof scr.format, format, args);
    va_end(args);
    if (n < 0) return 0;
    scr_puts(scr.format);
    return n < static_cast<int>(sizeof scr.format) ? n : static_cast<int>(sizeof scr.format) - 1;
}

void scr_clear() {
    if (base() && width() == SCR_COLUMNS) {
        blank(cell_at(0, 0), SCR_COLUMNS * height());  // whole rows lie end to end
    } else if (base()) {
        for (int r = 0; r < height(); r++) blank(cell_at(r, 0), width());
    }
    scr.col = 0;
    scr.row = 0;
    place_hardware();
}

void scr_clear_eol() {
    if (!base()) return;
    blank(cell_at(scr.row, scr.col), width() - scr.col);
}

int scr_gettext(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t* buffer) {
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    const uint8_t* b = base();
    const int first = (y1 - 1 + scr.top) * SCR_COLUMNS + scr.left + x1 - 1;
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            const int index = first + r * SCR_COLUMNS + c;
            uint8_t* out = buffer + (r * w + c) * 2;
            if (b && index >= 0 && index < CELLS) {
                out[0] = b[index * 2];
                out[1] = b[index * 2 + 1];
            } else {
                out[0] = ' ';  // a cell off the screen reads as a blank
                out[1] = 7;
            }
        }
    }
    return 1;
}

int scr_puttext(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, const uint8_t* buffer) {
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    uint8_t* b = base();
    if (!b) return 1;
    const int first = (y1 - 1 + scr.top) * SCR_COLUMNS + scr.left + x1 - 1;
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            const int index = first + r * SCR_COLUMNS + c;
            if (index < 0 || index >= CELLS) continue;  // off the screen
            const uint8_t* in = buffer + (r * w + c) * 2;
            b[index * 2] = in[0];
            b[index * 2 + 1] = in[1];
        }
    }
    return 1;
}

int scr_movetext(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t dx, uint8_t dy) {
    auto inside = [](int v, int limit) { return v >= 1 && v <= limit; };
    const int w = width();
    const int h = height();
    if (!inside(x1, w) || !inside(x2, w) || !inside(dx, w)) return 0;
    if (!inside(y1, h) || !inside(y2, h) || !inside(dy, h)) return 0;
    if (x2 < x1 || y2 < y1) return 0;
    uint8_t cells[SCR_BYTES];
    scr_gettext(x1, y1, x2, y2, cells);
    scr_puttext(dx, dy, static_cast<uint8_t>(dx + x2 - x1), static_cast<uint8_t>(dy + y2 - y1), cells);
    return 1;
}

void scr_flush() {
    if (scr.mirror != nullptr && base() != nullptr) scr.mirror(base(), scr.hw_col, scr.hw_row, scr.cursor_visible);
    if (!scr.console_active) return;
    host.console->present(scr.video, scr.hw_col, scr.hw_row, scr.cursor_visible);
}

const uint8_t* scr_image() { return base(); }

void scr_set_mirror(ScrMirror mirror) { scr.mirror = mirror; }

void scr_reset() {
    delete[] scr.silent_image;
    scr = ScrState{};
}

void scr_suspend() {
    if (!scr.console_active) return;
    scr_flush();
    host.console->end();
    scr.console_active = false;
    scr.console_lent = true;
}

void scr_resume() {
    if (!scr.console_lent) return;
    scr.console_lent = false;
    scr.console_active = host.console->begin();
}

}  // namespace tessaline::detail
