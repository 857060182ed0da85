// door_set_attrib, door_set_colour and door_clr_scr: ANSI, AVATAR and RIP.
#include "kit/term/colour.h"

#include "kit/base/control.h"
#include "kit/base/session.h"
#include "kit/screen/screen.h"
#include "kit/term/output.h"

namespace tessaline::detail {

// ANSI colour number (minus 30) of each PC colour 0..7.
static const uint8_t ansi_colour[8] = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown / yellow
    7,  // grey / white
};

// Builds and sends the ANSI SGR sequence that turns `current_attrib` into a.
static void ansi_send(uint8_t a);

// Builds and sends the ANSI SGR sequence that turns `current_attrib` into a.
static void ansi_send(uint8_t a) {
    int old = door_control.current_attrib;
    bool full = old == -1 || door_control.colour_full_always;
    // Flashing and bright can only be switched off by a reset.
    if (!full && (((old & 0x80) && !(a & 0x80)) || ((old & 0x08) && !(a & 0x08)))) {
        door_control.current_attrib = -1;
        old = -1;
        full = true;
    }
    char seq[32] = "\x1b[";
    int len = 2;
    // Appends one decimal parameter (0 to 47) with its separator; by hand,
    // as a screen changes colour dozens of times.
    auto add = [&](int value) {
        if (len > 2) seq[len++] = ';';
        if (value >= 10) seq[len++] = static_cast<char>('0' + value / 10);
        seq[len++] = static_cast<char>('0' + value % 10);
    };
    if (full) {
        add(0);
        if (a & 0x80) add(5);
        if (a & 0x08) add(1);
    } else {
        if ((a ^ old) & 0x80) add(5);
        if ((a ^ old) & 0x08) add(1);
    }
    if (full || ((a ^ old) & 0x07)) add(30 + ansi_colour[a & 0x07]);
    if (full || ((a ^ old) & 0x70)) add(40 + ansi_colour[(a >> 4) & 0x07]);
    if (len > 2) {
        seq[len++] = 'm';
        door_disp(seq, static_cast<int16_t>(len), 0);
    }
}

// Sets the colour on both sides; -1 changes nothing.
extern "C" TESSALINE_API void door_set_attrib(int16_t attrib) {
    if (!output_start()) return;
    if (attrib == -1) return;
    if (attrib < 0 || attrib > 0xFF) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    uint8_t a = static_cast<uint8_t>(attrib);
    if (door_control.user_avatar) {
        if (attrib == door_control.current_attrib && !door_control.colour_full_always) return;
        door_control.current_attrib = attrib;
        scr_set_attrib(a);
        const char code[3] = {0x16, 0x01, static_cast<char>(a)};  // AVATAR ^V ^A attr
        door_disp(code, 3, 0);
    } else if (door_control.user_ansi) {
        ansi_send(a);
        door_control.current_attrib = attrib;
        scr_set_attrib(a);
    } else {
        kit_error(DOOR_ERROR_NO_COLOUR);
    }
}

// Sets the colour from a foreground (0..15) and a background (0..15).
extern "C" TESSALINE_API void door_set_colour(uint8_t foreground, uint8_t background) {
    door_set_attrib(static_cast<int16_t>(background * 16 + foreground));
}

// Clears both screens when the caller accepts clearing (a form feed, and for
// an ANSI caller ESC[2J ESC[H after it), then re-sends the colour.
extern "C" TESSALINE_API void door_clr_scr() {
    if (!output_start()) return;
    bool refused = !door_control.always_clear && !(door_control.user_attribute & 0x02) &&
                   (door_control.user_attribute_known || door_control.info_type == INFO_CUSTOM);
    if (refused) return;
    if (door_control.user_rip) {
        door_disp("!|*", 3, 0);  // RIPscrip: reset windows (clears the text and graphics screens)
        if (!door_control.rip_no_window_reset) door_disp("!|w0000270M12", 13, 0);  // text window
    }
    door_disp("\x0c", 1, 0);  // clears BBS (ANSI-BBS, AVATAR) terminals
    // Other ANSI terminals take the form feed as a line feed: erase the
    // display and home the cursor. A RIP terminal was cleared by its reset.
    if (door_control.user_ansi && !door_control.user_avatar && !door_control.user_rip)
        door_disp("\x1b[2J\x1b[H", 7, 0);
    scr_clear();
    int16_t saved = door_control.current_attrib;
    door_control.current_attrib = -1;
    door_set_attrib(saved);
}

}  // namespace tessaline::detail
