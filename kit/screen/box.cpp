// Boxes and pop-ups.
#include "kit/screen/box.h"

#include <cstring>
#include <new>

#include "kit/base/control.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

namespace {

// Frame characters (code page 437).
constexpr uint8_t FRAME_TOP_LEFT = 0xD6;
constexpr uint8_t FRAME_TOP_RIGHT = 0xB7;
constexpr uint8_t FRAME_BOTTOM_LEFT = 0xD3;
constexpr uint8_t FRAME_BOTTOM_RIGHT = 0xBD;
constexpr uint8_t FRAME_HORIZONTAL = 0xC4;
constexpr uint8_t FRAME_VERTICAL = 0xBA;
// Pop-ups: light blue on blue, text cut to this length.
constexpr uint8_t POPUP_ATTRIB = 0x19;
// At 73 characters the box is 73 + 4 = 77 columns wide and spans columns 2 to 78, so the longest
// pop-up still fits an 80-column window.
constexpr size_t POPUP_TEXT_MAX = 73;
// The corners travel in front of the cells so that closing needs only the handle.
constexpr size_t CORNER_BYTES = 4;

// Helpers, by role.
uint8_t* bytes_of(ScrBox* box);
void repeat(uint8_t ch, int count);

// The handle's bytes: four corners, then the saved cells.
uint8_t* bytes_of(ScrBox* box) { return reinterpret_cast<uint8_t*>(box); }

// Writes `count` copies of a character at the cursor.
void repeat(uint8_t ch, int count) {
    char run[SCR_COLUMNS];
    // Runs longer than the buffer go out in pieces of at most 80; a count of zero or less writes
    // nothing.
    while (count > 0) {
        const int n = count > SCR_COLUMNS ? SCR_COLUMNS : count;
        memset(run, ch, static_cast<size_t>(n));
        scr_write(run, static_cast<uint16_t>(n));
        count -= n;
    }
}

}  // namespace

ScrBox* scr_open_box(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t frame_attrib,
                     const char* title, uint8_t title_attrib) {
    // Besides refusing a degenerate box, this keeps `inner` below from going negative; a box two
    // columns wide has an inner width of 0.
    if (right <= left || bottom <= top) return nullptr;
    // Bytes, not cells: character and attribute take one each, so a 10 x 5 box needs 100.
    const size_t cells = static_cast<size_t>(right - left + 1) * static_cast<size_t>(bottom - top + 1) * 2;
    uint8_t* block = new (std::nothrow) uint8_t[CORNER_BYTES + cells];
    if (!block) return nullptr;
    block[0] = left;
    block[1] = top;
    block[2] = right;
    block[3] = bottom;
    // The cells must be saved before the first frame character is drawn. The corners are
    // window-relative, so the same window has to be set when the box is closed.
    scr_gettext(left, top, right, bottom, block + CORNER_BYTES);

    const int inner = right - left - 1;
    size_t title_length = title ? strlen(title) : 0;
    // A title too long for the top line is cut so the frame stays whole.
    if (title_length > 0 && static_cast<int>(title_length) + 2 > inner)
        title_length = inner > 2 ? static_cast<size_t>(inner - 2) : 0;
    const int t = title_length > 0 ? static_cast<int>(title_length) + 2 : 0;
    // An odd remainder goes to the right: inner 11 and t 6 give 2 dashes on the left and 3 on the
    // right.
    const int left_dashes = (inner - t) / 2;
    const int right_dashes = inner - t - left_dashes;

    scr_gotoxy(left, top);
    scr_set_attrib(frame_attrib);
    scr_putch(FRAME_TOP_LEFT);
    repeat(FRAME_HORIZONTAL, left_dashes);
    if (t > 0) {
        scr_set_attrib(title_attrib);
        scr_putch(' ');
        scr_write(title, static_cast<uint16_t>(title_length));
        scr_putch(' ');
        scr_set_attrib(frame_attrib);
    }
    repeat(FRAME_HORIZONTAL, right_dashes);
    scr_putch(FRAME_TOP_RIGHT);

    char side[SCR_COLUMNS + 1];
    side[0] = static_cast<char>(FRAME_VERTICAL);
    memset(side + 1, ' ', static_cast<size_t>(inner));
    side[inner + 1] = static_cast<char>(FRAME_VERTICAL);
    // Each row is placed anew and written whole, so its blanks also clear the inside.
    for (int row = top + 1; row < bottom; row++) {
        scr_gotoxy(left, static_cast<uint8_t>(row));
        scr_write(side, static_cast<uint16_t>(inner + 2));
    }

    scr_gotoxy(left, bottom);
    scr_putch(FRAME_BOTTOM_LEFT);
    repeat(FRAME_HORIZONTAL, inner);
    scr_putch(FRAME_BOTTOM_RIGHT);
    return reinterpret_cast<ScrBox*>(block);
}

void scr_close_box(ScrBox* box) {
    if (!box) return;
    uint8_t* block = bytes_of(box);
    scr_puttext(block[0], block[1], block[2], block[3], block + CORNER_BYTES);
    delete[] block;
}

ScrBox* scr_popup(const char* text) {
    if (door_control.silent_mode) return nullptr;
    char line[POPUP_TEXT_MAX + 1];
    const size_t length = strnlen(text, POPUP_TEXT_MAX);
    memcpy(line, text, length);
    line[length] = '\0';
    scr_save_state();
    // Two frame columns and a blank on either side of the text. Ten characters give n = 14,
    // columns 33 to 46, with the text starting at 42 - 7 = 35, two columns in from the left edge.
    const int n = static_cast<int>(length) + 4;
    const int left = 40 - n / 2;
    ScrBox* box = scr_open_box(static_cast<uint8_t>(left), 10, static_cast<uint8_t>(left + n - 1), 14, POPUP_ATTRIB,
                               "", POPUP_ATTRIB);
    // A failed open has drawn nothing and moved nothing, so there is no state to restore.
    if (!box) return nullptr;
    scr_gotoxy(static_cast<uint8_t>(42 - n / 2), 12);
    scr_puts(line);
    scr_restore_state();
    scr_cursor(false);
    return box;
}

void scr_popup_close(ScrBox* box) {
    if (!box) return;
    if (door_control.silent_mode) {
        delete[] bytes_of(box);  // nothing to draw, but the handle is freed
        return;
    }
    scr_save_state();
    scr_close_box(box);
    scr_restore_state();
    // Visibility is not part of the saved state, so the cursor is switched on whatever it was
    // before the pop-up.
    scr_cursor(true);
}

}  // namespace tessaline::detail
