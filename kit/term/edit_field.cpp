// The local edit field: keys from the input queue edit the text in place.
#include "kit/term/edit_field.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/base/input_queue.h"
#include "kit/screen/screen.h"
#include "kit/term/queue.h"

namespace tessaline::detail {

namespace {

// Edit-field filler (medium shade).
constexpr uint8_t FIELD_FILLER = 0xB1;

// Writes `count` filler cells at the cursor.
void fill(int count) {
    char run[SCR_COLUMNS];
    while (count > 0) {
        const int n = count > SCR_COLUMNS ? SCR_COLUMNS : count;
        memset(run, FIELD_FILLER, static_cast<size_t>(n));
        scr_write(run, static_cast<uint16_t>(n));
        count -= n;
    }
}

// The next whole key, waiting with the kernel running: a character, or an
// extended key's key word (above 0xFF); a NUL from the caller is no key.
int next_key() {
    for (;;) {
        // Without a queue no key can come: the field ends as Enter would.
        InputEvent event{};
        if (!kit_state.input_queue || queue_pop(kit_state.input_queue, &event, 0) != QUEUE_OK) return 13;
        if (event.kind == INPUT_SCAN_CODE) return static_cast<uint8_t>(event.key) << 8;
        if (event.key != 0) return static_cast<uint8_t>(event.key);
        // A NUL: from the sysop, its scan code is the next event.
    }
}

}  // namespace

int scr_edit_field(uint8_t x, uint8_t y, char* buffer, uint8_t max) {
    size_t len = strlen(buffer);
    scr_gotoxy(x, y);
    scr_puts(buffer);
    if (len <= max) fill(max + 1 - static_cast<int>(len));
    bool first_key = true;
    for (;;) {
        scr_gotoxy(static_cast<uint8_t>(x + len), y);
        const int ch = next_key();
        if (ch == 13 || ch == 10) return ch;
        if (ch > 0xFF) {
            // An extended key edits nothing.
        } else if (ch == 8 || ch == 0x7F) {  // BS, or DEL as most terminals send it
            if (len > 0) {
                len--;
                scr_gotoxy(static_cast<uint8_t>(x + len), y);
                scr_putch(FIELD_FILLER);
                buffer[len] = '\0';
            }
        } else if (ch >= 32) {
            if (first_key) {
                len = 0;
                buffer[0] = '\0';
                scr_gotoxy(x, y);
                fill(max + 1);
            }
            if (len < max) {
                scr_gotoxy(static_cast<uint8_t>(x + len), y);
                scr_putch(static_cast<uint8_t>(ch));
                buffer[len] = static_cast<char>(ch);
                buffer[++len] = '\0';
            }
        }
        first_key = false;
    }
}

}  // namespace tessaline::detail
