// The Wildcat personality: a single page with the caller's details and
// three state flags, and a key set of its own, most of it custom sysop keys
// (time up and down, paging bell, end chat, end the call).
#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/kernel/kernel.h"
#include "kit/screen/screen.h"
#include "kit/status/pers.h"

namespace tessaline::detail {

namespace {

constexpr uint8_t LABEL = 0x70;  // black on light grey: labels and flags
constexpr uint8_t VALUE = 0x71;  // blue on light grey: values

constexpr uint16_t KEY_F8 = 0x4200;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_ALT_1 = 0x7800;
constexpr uint16_t KEY_ALT_9 = 0x8000;
constexpr uint16_t KEY_F5 = 0x3F00;
constexpr uint16_t KEY_F4 = 0x3E00;

// The fourteen custom keys, in the order they are registered.
constexpr uint16_t CUSTOM_KEYS[14] = {
    KEY_F8,  // end chat
    KEY_UP,  // five minutes more
    KEY_DOWN,  // five minutes less
    0x7800, 0x7900, 0x7A00, 0x7B00, 0x7C00, 0x7D00, 0x7E00, 0x7F00, 0x8000,  // Alt-1..Alt-9: end the call
    KEY_F5,  // paging bell
    KEY_F4,  // paging bell
};

// E: an EXITINFO record was read.
bool known() {
    return door_control.user_attribute_known;
}

// T(list): the drop file was one of the listed kinds.
template <size_t N>
bool type_in(const uint8_t (&types)[N]) {
    return pers_info_type_in(types, static_cast<int>(N));
}

// The changing fields: minutes left and the three flags.
void update_page_0() {
    const DoorControl& dc = door_control;
    int t = dc.time_left;
    const char* format = t <= 9 ? "   %d" : t <= 99 ? "  %d" : t <= 999 ? " %d" : "%d";
    char text[16];
    snprintf(text, sizeof text, format, t);
    text[6] = '\0';  // columns 74-79: never the bottom-right cell
    pers_text_attr(74, 25, VALUE, text);
    scr_set_attrib(LABEL);
    scr_gotoxy(56, 24);
    scr_puts(dc.page_mode == 1 ? "Page Bell " : "          ");
    scr_puts(dc.user_keyboard_on ? "Kybd " : "     ");
    scr_puts(dc.sysop_next ? "Local-Next" : "          ");
}

// Page 0: caller, speed, phone, age, security, first call, then the update.
void page_0() {
    const DoorControl& dc = door_control;
    char text[96];
    scr_set_attrib(LABEL);
    const PersWord row24[] = {{37, "Baud:"}};
    const PersWord row25[] = {{1, "Phone:"}, {38, "Sec:"}, {64, "Time Left:"}};
    pers_template(24, 80, row24, 1);
    pers_template(25, 79, row25, 3);
    pers_corner(LABEL);
    scr_set_attrib(VALUE);
    // The caller in parentheses, then where he calls from, right-aligned.
    char caller[80];
    if (dc.location[0] != '\0') snprintf(caller, sizeof caller, "(%.35s), %.25s", dc.user_name, dc.location);
    else snprintf(caller, sizeof caller, "(%.35s)", dc.user_name);
    snprintf(text, sizeof text, "%34.34s", caller);
    pers_text_at(1, 24, text);
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(dc.connect_speed));
    pers_text_at(43, 24, text);
    const uint8_t t_phone[] = {4, 6, 10}, t_ext[] = {2, 10, 11};
    if (known() || type_in(t_phone)) pers_text_at(8, 25, dc.voice_phone);
    if (type_in(t_ext)) {
        pers_text_attr(28, 25, LABEL, "Age: ");
        pers_user_age(text, 8);
        scr_set_attrib(VALUE);
        scr_puts(text);
    }
    snprintf(text, sizeof text, "%u", dc.security_level);
    pers_text_attr(43, 25, VALUE, text);
    if (type_in(t_ext) && strlen(dc.first_call_date) == 8) {
        pers_text_attr(49, 25, LABEL, "Since: ");
        const char* d = dc.first_call_date;
        const char since[6] = {d[0], d[1], '/', d[6], d[7], '\0'};
        scr_set_attrib(VALUE);
        scr_puts(since);
    }
    update_page_0();
}

// Set-up: sysop keys and the fourteen custom keys.
void set_up() {
    DoorControl& dc = door_control;
    dc.page_status_page = -1;
    for (uint16_t key : CUSTOM_KEYS) kern_add_custom_key(key);
    dc.key_hangup = 0;
    dc.key_drop_to_bbs = 0x4400;   // F10
    dc.key_shell = 0x2000;         // Alt-D
    dc.key_chat = 0x4100;          // F7
    dc.key_sysop_next = 0x3B00;    // F1
    dc.key_lockout = 0x8100;       // Alt-0
    dc.key_keyboard_off = 0x2500;  // Alt-K
    dc.key_time_up = 0;
    dc.key_time_down = 0;
    for (uint16_t& k : dc.key_status) k = 0;
}

// Acts on the custom key just pressed; changes show at once.
void custom_key() {
    DoorControl& dc = door_control;
    uint16_t key = dc.last_custom_key;
    bool changed = false;
    if (key == KEY_F8) {
        dc.chat_active = false;
    } else if (key == KEY_UP) {
        if (dc.time_left <= 1435) {
            dc.time_left += 5;
            changed = true;
        }
    } else if (key == KEY_DOWN) {
        dc.time_left -= 5;
        changed = true;
    } else if (key >= KEY_ALT_1 && key <= KEY_ALT_9 && (key & 0xFF) == 0) {
        dc.last_custom_key = 0;
        kit_seam.exit_for(EXIT_HANGUP, 2, true);
    } else if (key == KEY_F5 || key == KEY_F4) {
        dc.page_mode = dc.page_mode == 1 ? 0 : 1;
        changed = true;
    }
    if (changed) {
        kit_state.status_update_now = true;
        door_kernel();
    }
    dc.last_custom_key = 0;
}

// Leaving: all fourteen custom keys go with the personality.
void leave() {
    for (uint16_t key : CUSTOM_KEYS) kern_remove_custom_key(key);
}

}  // namespace

// The Wildcat handler: events 0, 10, 20, 21, 22.
void pers_wildcat(uint8_t event) {
    switch (event) {
    case 0: page_0(); break;
    case 10: update_page_0(); break;
    case 20: set_up(); break;
    case 21: custom_key(); break;
    case 22: leave(); break;
    default: break;
    }
}

}  // namespace tessaline::detail
