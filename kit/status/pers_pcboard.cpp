// The PCBoard personality: one compact information page and a key help
// page toggled with Alt-H, function keys for the sysop's commands, and
// Alt-F1/Alt-F2 to take away or give time in steps of five minutes.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/kernel/kernel.h"
#include "kit/screen/screen.h"
#include "kit/status/pers.h"

namespace tessaline::detail {

namespace {

constexpr uint8_t PLAIN = 0x70;        // black on light grey
constexpr uint16_t KEY_ALT_H = 0x2300;
constexpr uint16_t KEY_ALT_F1 = 0x6800;  // less time
constexpr uint16_t KEY_ALT_F2 = 0x6900;  // more time

// Page 0's background and the help page, both rows at once.
constexpr char BACKGROUND[] =
    "                                                      ALT-H=Help"
    "                                                                                                ";
constexpr char HELP[] =
    "  Alt-> N=Next X=DOS F1/F2=Time                                                 "
    "  2=LkOut 5=SHELL 8=HngUp 10=Chat                                               ";
static_assert(sizeof BACKGROUND - 1 == 160 && sizeof HELP - 1 == 160, "two full rows");

// E: an EXITINFO record was read.
bool known() {
    return door_control.user_attribute_known;
}

// T(list): the drop file was one of the listed kinds.
template <size_t N>
bool type_in(const uint8_t (&types)[N]) {
    return pers_info_type_in(types, static_cast<int>(N));
}

// Minutes left at (70, 25).
void time_left_at() {
    char text[16];
    snprintf(text, sizeof text, "%4d", door_control.time_left);
    pers_text_at(70, 25, text);
}

// Page 0: speed, caller, graphics mark, security, calls, files, time.
void page_0() {
    const DoorControl& dc = door_control;
    char text[96];
    pers_text_at(1, 24, BACKGROUND);
    if (dc.baud != 0) snprintf(text, sizeof text, "(%lu) ", static_cast<unsigned long>(dc.connect_speed));
    else snprintf(text, sizeof text, "(Local) ");
    pers_text_at(3, 24, text);
    snprintf(text, sizeof text, "%.35s - %.25s", dc.user_name, dc.location);
    text[42] = '\0';  // 42 characters at most
    for (char* p = text; *p != '\0'; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    scr_puts(text);
    const uint8_t t_first[] = {2, 10, 11}, t_calls[] = {3, 6, 10}, t_files[] = {4, 6, 10};
    pers_text_at(1, 25, dc.user_ansi || dc.user_avatar || dc.user_rip ? "G" : "A");
    if (type_in(t_first)) {
        snprintf(text, sizeof text, " (%.8s)", dc.first_call_date);
        scr_puts(text);
    }
    snprintf(text, sizeof text, "Sec(0)=%u  ", dc.security_level);
    pers_text_at(15, 25, text);
    if (known() || type_in(t_calls)) {
        snprintf(text, sizeof text, "Times On=%lu  ", static_cast<unsigned long>(dc.times_called));
        scr_puts(text);
    }
    if (known() || type_in(t_files)) {
        snprintf(text, sizeof text, "Up:Dn=%lu:%lu", static_cast<unsigned long>(dc.uploads),
                 static_cast<unsigned long>(dc.downloads));
        scr_puts(text);
    }
    time_left_at();
    door_control.key_status[0] = 0;
    door_control.key_status[1] = KEY_ALT_H;
}

// Page 1: the key help.
void page_1() {
    pers_text_at(1, 24, HELP);
    door_control.key_status[0] = KEY_ALT_H;
    door_control.key_status[1] = 0;
}

// Set-up: sysop keys, the two time keys, paging shows page 0.
void set_up() {
    DoorControl& dc = door_control;
    dc.page_status_page = 0;
    kern_add_custom_key(KEY_ALT_F2);
    kern_add_custom_key(KEY_ALT_F1);
    dc.key_hangup = 0x4200;        // F8
    dc.key_drop_to_bbs = 0x2D00;   // Alt-X
    dc.key_shell = 0x3F00;         // F5
    dc.key_chat = 0x4400;          // F10
    dc.key_sysop_next = 0x3100;    // Alt-N
    dc.key_lockout = 0x3C00;       // F2
    dc.key_keyboard_off = 0x2500;  // Alt-K
    dc.key_time_up = 0;
    dc.key_time_down = 0;
    for (uint16_t& k : dc.key_status) k = 0;
    dc.key_status[1] = KEY_ALT_H;
}

// Alt-F2 gives time, Alt-F1 takes it; a change shows at once.
void custom_key() {
    DoorControl& dc = door_control;
    int16_t before = dc.time_left;
    if (dc.last_custom_key == KEY_ALT_F2) {
        if (dc.time_left < 5) dc.time_left++;
        else if (dc.time_left <= 1435) dc.time_left += 5;
    } else if (dc.last_custom_key == KEY_ALT_F1) {
        if (dc.time_left > 5) dc.time_left -= 5;
        else if (dc.time_left >= 2) dc.time_left--;
    }
    if (dc.time_left != before) {
        kit_state.status_update_now = true;
        door_kernel();
    }
    dc.last_custom_key = 0;
}

// Leaving: the two time keys go with the personality.
void leave() {
    kern_remove_custom_key(KEY_ALT_F2);
    kern_remove_custom_key(KEY_ALT_F1);
}

}  // namespace

// The PCBoard handler: events 0, 1, 10, 20, 21, 22.
void pers_pcboard(uint8_t event) {
    switch (event) {
    case 0: scr_set_attrib(PLAIN); page_0(); break;
    case 1: scr_set_attrib(PLAIN); page_1(); break;
    case 10: scr_set_attrib(PLAIN); time_left_at(); break;
    case 20: set_up(); break;
    case 21: custom_key(); break;
    case 22: leave(); break;
    default: break;
    }
}

}  // namespace tessaline::detail
