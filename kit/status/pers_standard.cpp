// The standard personality: the kit's own status line, black on light
// grey, with the caller's line and modes on page 0 and a key help page 7.
#include <cstdio>

#include "kit/base/control.h"
#include "kit/screen/screen.h"
#include "kit/status/pers.h"

namespace tessaline::detail {

namespace {

constexpr uint8_t PLAIN = 0x70;  // black on light grey
constexpr uint8_t ALERT = 0xF0;  // blinking black on light grey

// Second row of the help page: the keys row 24 leaves out.
constexpr char HELP_ROW_2[] =
    "  [F1]=Status [F9]=Help [F10]=Off  [Up]/[Down]=Time +/-  Alt: [N]=Sysop Next   ";
static_assert(sizeof HELP_ROW_2 - 1 == 79, "row 25 stops short of the bottom-right cell");

// Page draws and updates.
void draw_page_0();
void update_page_0();
void draw_help_page();
void set_up();

// Writes a control-block text from (column, row) when it is set.
void text_at(uint8_t column, uint8_t row, const char* text) {
    if (text != nullptr) pers_text_at(column, row, text);
}

// Minutes left with the replaceable format from (24, 25).
void time_left_at() {
    const char* format = door_control.status_time_format;
    if (format == nullptr) return;
    char text[81];
    snprintf(text, sizeof text, format, door_control.time_left);
    pers_text_at(24, 25, text);
}

// Page 0: caller line, node, security, time, modes and alerts.
void draw_page_0() {
    const DoorControl& dc = door_control;
    char text[81];
    scr_set_attrib(PLAIN);
    text_at(1, 24, dc.status_line1_text);
    if (dc.status_user_format != nullptr) {
        // The caller's line is cut to one row; the node is written after it.
        snprintf(text, sizeof text, dc.status_user_format, dc.user_name, dc.location,
                 static_cast<unsigned long>(dc.connect_speed));
        pers_text_at(1, 24, text);
    }
    if (dc.node < 1000) snprintf(text, sizeof text, "%d]", dc.node);
    else snprintf(text, sizeof text, "?]");
    pers_text_at(77, 24, text);
    text_at(1, 25, dc.status_line2_text);
    pers_corner(PLAIN);
    snprintf(text, sizeof text, "%u", dc.security_level);
    pers_text_at(11, 25, text);
    time_left_at();
    if (dc.user_ansi) pers_text_at(40, 25, "[ANSI]");
    if (dc.user_avatar) pers_text_at(47, 25, "[AVT]");
    if (dc.sysop_next) text_at(35, 25, dc.status_sysop_next_text);
    if (dc.user_wants_chat) {
        scr_set_attrib(ALERT);
        text_at(57, 25, dc.status_want_chat_text);
    }
    if (!dc.user_keyboard_on) {
        scr_set_attrib(ALERT);
        text_at(58, 24, dc.status_keyboard_off_text);
    }
}

// Update of page 0: time, modes and alerts.
void update_page_0() {
    const DoorControl& dc = door_control;
    scr_set_attrib(PLAIN);
    time_left_at();
    scr_gotoxy(35, 25);
    if (dc.sysop_next && dc.status_sysop_next_text != nullptr) scr_puts(dc.status_sysop_next_text);
    else scr_puts("     ");
    scr_puts(dc.user_ansi ? "[ANSI] " : "       ");
    scr_puts(dc.user_avatar ? "[AVT] " : "      ");
    if (dc.user_keyboard_on) {
        pers_text_at(58, 24, "          ");
    } else {
        scr_set_attrib(ALERT);
        text_at(58, 24, dc.status_keyboard_off_text);
    }
    // The blanks take the attribute in force: F0h after "[Keyboard]".
    if (dc.user_wants_chat) {
        scr_set_attrib(ALERT);
        text_at(57, 25, dc.status_want_chat_text);
    } else {
        pers_text_at(57, 25, "           ");
    }
}

// Page 7: the key help.
void draw_help_page() {
    scr_set_attrib(PLAIN);
    pers_corner(PLAIN);
    text_at(1, 24, door_control.status_help_text);
    pers_text_at(1, 25, HELP_ROW_2);
}

// Set-up: the sysop key table; paging keeps the page.
void set_up() {
    DoorControl& dc = door_control;
    dc.key_hangup = 0x2300;        // Alt-H
    dc.key_drop_to_bbs = 0x2000;   // Alt-D
    dc.key_shell = 0x2400;         // Alt-J
    dc.key_chat = 0x2E00;          // Alt-C
    dc.key_sysop_next = 0x3100;    // Alt-N
    dc.key_lockout = 0x2600;       // Alt-L
    dc.key_keyboard_off = 0x2500;  // Alt-K
    dc.key_time_up = 0x4800;       // Up
    dc.key_time_down = 0x5000;     // Down
    for (uint16_t& k : dc.key_status) k = 0;
    dc.key_status[0] = 0x3B00;     // F1
    dc.key_status[7] = 0x4300;     // F9
    dc.key_status[8] = 0x4400;     // F10
    dc.page_status_page = -1;
}

}  // namespace

// The standard handler: events 0, 7, 10, 20.
void pers_standard(uint8_t event) {
    switch (event) {
    case 0: draw_page_0(); break;
    case 7: draw_help_page(); break;
    case 10: update_page_0(); break;
    case 20: set_up(); break;
    default: break;
    }
}

}  // namespace tessaline::detail
