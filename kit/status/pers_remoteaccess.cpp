// The RemoteAccess personality: a main page, six pages of caller and system
// statistics (F2-F7) and a key help page (F9), each field shown only when
// the kind of drop file read supplies it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kit/base/control.h"
#include "kit/screen/screen.h"
#include "kit/status/pers.h"

namespace tessaline::detail {

namespace {

constexpr uint8_t PLAIN = 0x70;   // black on light grey
constexpr uint8_t ALERT = 0x99;   // blinking light blue on blue
constexpr uint8_t FIXED = 0x19;   // light blue on blue: paging always off or on

// The personality's own state.
struct RaState {
    bool keyboard_marked{};  // "(Keyboard)" was drawn (never cleared)
};

RaState ra;

// E: an EXITINFO record was read.
bool known() {
    return door_control.user_attribute_known;
}

// T(list): the drop file was one of the listed kinds.
template <size_t N>
bool type_in(const uint8_t (&types)[N]) {
    return pers_info_type_in(types, static_cast<int>(N));
}

// Pages and their pieces.
void draw_page(int page);
void page_0();
void page_1();
void page_2();
void page_3();
void page_4();
void page_5();
void page_6();
void page_7();
void update_page_0();
void set_up();

// Writes a formatted text from (column, row).
void print_at(uint8_t column, uint8_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));
void print_at(uint8_t column, uint8_t row, const char* format, ...) {
    char text[81];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    pers_text_at(column, row, text);
}

// Date of an MM-DD-YY field from (column, row); nothing when it is not one.
void date_at(uint8_t column, uint8_t row, const char* date) {
    char text[16];
    if (pers_date_text(date, text, sizeof text)) pers_text_at(column, row, text);
}

// A flag byte as eight characters, bit 0 first.
void flags_at(uint8_t column, uint8_t row, uint8_t flags) {
    char text[9];
    for (int i = 0; i < 8; i++) text[i] = (flags >> i) & 1 ? 'X' : '-';
    text[8] = '\0';
    pers_text_at(column, row, text);
}

// The local time at column 74 of row 24.
void clock_at() {
    int minute = pers_minute_of_day();
    print_at(74, 24, "%02d:%02d", minute / 60, minute % 60);
}

// Whether the time of day now lies inside the paging hours.
bool inside_paging_hours() {
    const DoorControl& dc = door_control;
    int now = pers_minute_of_day();
    if (dc.page_start < dc.page_end) return now >= dc.page_start && now < dc.page_end;
    return now >= dc.page_start || now < dc.page_end;
}

// The paging indicator at column 60 of row 24.
void page_indicator() {
    switch (door_control.page_mode) {
    case 0: pers_text_attr(60, 24, FIXED, "(PAGE OFF)"); break;
    case 1: pers_text_attr(60, 24, FIXED, "(PAGE ON) "); break;
    case 2: pers_text_attr(60, 24, PLAIN, inside_paging_hours() ? "(PAGE ON) " : "(PAGE OFF)"); break;
    default: break;
    }
    scr_set_attrib(PLAIN);
}

// "(Keyboard)" in the alert attribute, remembered for the update.
void keyboard_mark() {
    pers_text_attr(49, 24, ALERT, "(Keyboard)");
    scr_set_attrib(PLAIN);
    ra.keyboard_marked = true;
}

// Blank rows 24 (80) and 25 (79).
void blank_rows() {
    pers_template(24, 80, nullptr, 0);
    pers_template(25, 79, nullptr, 0);
}

// Page 0: caller, keyboard mark, paging, node, security, time, modes.
void page_0() {
    const DoorControl& dc = door_control;
    const PersWord row24[] = {{70, "(Node"}};
    pers_template(24, 80, row24, 1);
    print_at(1, 24, "%s of %s at %lu BPS", dc.user_name, dc.location, static_cast<unsigned long>(dc.connect_speed));
    if (!dc.user_keyboard_on) keyboard_mark();
    page_indicator();
    if (dc.node < 1000) print_at(76, 24, "%u)", dc.node);
    else pers_text_at(76, 24, "?)");
    const PersWord row25[] = {{1, "Security:"}, {18, "Time:"}, {70, "(F9)=Help"}};
    pers_template(25, 79, row25, 3);
    pers_corner(PLAIN);
    print_at(11, 25, "%u", dc.security_level);
    print_at(24, 25, "%d mins   ", dc.time_left);
    if (dc.user_ansi) pers_text_at(42, 25, "(ANSI)");
    if (dc.user_avatar) pers_text_at(48, 25, "(AVT)");
    if (dc.sysop_next) pers_text_at(53, 25, "(SN) ");
    if (dc.user_wants_chat) {
        pers_text_attr(57, 25, ALERT, "(Wants Chat)");
        scr_set_attrib(PLAIN);
    }
}

// Page 1: phones, last and first call, calls, age, birth date.
void page_1() {
    const DoorControl& dc = door_control;
    const PersWord row24[] = {{1, "Voice#:"}, {23, "Last Call"}, {35, ":"}, {59, "First Call:"}};
    const PersWord row25[] = {{1, "Data #:"}, {23, "Times Called:"}, {48, "Age:"}, {60, "Birthdate:"}};
    pers_template(24, 80, row24, 4);
    pers_template(25, 79, row25, 4);
    const uint8_t t_voice[] = {4, 6, 10}, t_data[] = {6, 10}, t_last[] = {3, 6, 10}, t_ext[] = {2, 10, 11};
    if (known() || type_in(t_voice)) print_at(8, 24, "%13.13s", dc.voice_phone);
    if (known() || type_in(t_data)) print_at(8, 25, "%13.13s", dc.data_phone);
    if (known() || type_in(t_last)) date_at(37, 24, dc.last_call_date);
    if (known() || type_in(t_data)) print_at(37, 25, "%lu", static_cast<unsigned long>(dc.times_called));
    if (type_in(t_ext)) {
        char age[8];
        pers_user_age(age, sizeof age);
        pers_text_at(53, 25, age);
        date_at(71, 24, dc.first_call_date);
        date_at(71, 25, dc.birth_date);
    }
}

// Page 2: uploads and downloads, user flags.
void page_2() {
    const DoorControl& dc = door_control;
    const uint8_t t_files[] = {4, 6, 10}, t_long[] = {6};
    if (known() || type_in(t_files)) {
        const PersWord row24[] = {{1, "Uploads:"}, {25, "Downloads:"}, {50, "Tagged: 0k (0)"}};
        pers_template(24, 80, row24, 3);
        if (type_in(t_long)) {
            print_at(10, 24, "%lu", static_cast<unsigned long>(dc.uploads));
            print_at(36, 24, "%lu", static_cast<unsigned long>(dc.downloads));
        } else {
            print_at(10, 24, "%luk (%lu)", static_cast<unsigned long>(dc.upload_kb),
                     static_cast<unsigned long>(dc.uploads));
            print_at(36, 24, "%luk (%lu)", static_cast<unsigned long>(dc.download_kb),
                     static_cast<unsigned long>(dc.downloads));
        }
    } else {
        pers_template(24, 80, nullptr, 0);
    }
    if (known()) {
        const PersWord row25[] = {
            {1, "Flags: (A):--------"}, {22, "(B):--------"}, {36, "(C):--------"}, {50, "(D):--------"}};
        pers_template(25, 79, row25, 4);
        const uint8_t columns[4] = {12, 26, 40, 54};
        for (int i = 0; i < 4; i++) flags_at(columns[i], 25, dc.user_flags[i]);
    } else {
        pers_template(25, 79, nullptr, 0);
    }
}

// Page 3: last caller, system calls, clock, next event.
void page_3() {
    const DoorControl& dc = door_control;
    const PersWord row24[] = {{68, "(Time"}, {79, ")"}};
    pers_template(24, 80, row24, 2);
    if (known())
        print_at(1, 24, "Last Caller: %s    Total System Calls: %lu", dc.last_caller,
                 static_cast<unsigned long>(dc.system_calls));
    clock_at();
    const uint8_t t_full[] = {10};
    if (known() || type_in(t_full)) {
        const PersWord row25[] = {{1, "(Printer OFF)"}, {20, "(Local Screen ON )"}, {46, "Next Event"}};
        pers_template(25, 79, row25, 3);
        if (dc.event_status == 1 || type_in(t_full)) {
            print_at(57, 25, "(%.5s, errorlevel %u)", dc.event_time, dc.event_info[0]);
        } else {
            pers_text_at(57, 25, "none, errorlevel 0");
        }
    } else {
        pers_template(25, 79, nullptr, 0);
    }
}

// Page 4: messages, last read, group, credit, handle.
void page_4() {
    const DoorControl& dc = door_control;
    const uint8_t t_full[] = {10}, t_group[] = {2, 11}, t_handle_row[] = {3, 10}, t_credit[] = {1, 2, 11},
                  t_alias[] = {2, 3, 10, 11};
    if (known() || type_in(t_full)) {
        const PersWord row24[] = {{1, "Msgs posted"}, {16, ":"}, {28, "Highread :"}, {70, "Group 1"}};
        pers_template(24, 80, row24, 4);
        print_at(18, 24, "%u", dc.msgs_posted);
        print_at(39, 24, "%lu", static_cast<unsigned long>(dc.last_read_msg));
        if (type_in(t_group)) print_at(76, 24, "%u", dc.user_group);
    } else {
        pers_template(24, 80, nullptr, 0);
    }
    if (known() || type_in(t_handle_row)) {
        const PersWord row25[] = {{1, "Credit"}, {16, ":"}, {28, "Handle"}, {37, ":"}};
        pers_template(25, 79, row25, 4);
        if (type_in(t_credit)) print_at(18, 25, "%u.00", static_cast<unsigned>(dc.user_credit & 0xFFFF));
        if (type_in(t_alias)) pers_text_at(39, 25, dc.user_alias);
    } else {
        pers_template(25, 79, nullptr, 0);
    }
}

// Page 5: the caller's comment and chat reason.
void page_5() {
    const DoorControl& dc = door_control;
    blank_rows();
    pers_corner(PLAIN);
    const uint8_t t_comment[] = {2, 10, 11};
    if (type_in(t_comment)) pers_text_at(1, 24, dc.user_comment);
    if (dc.user_wants_chat && dc.chat_reason[0] != '\0') {
        int room = 69 - static_cast<int>(strlen(dc.user_name));
        if (room < 0) room = 0;
        print_at(1, 25, "Chat (%s): %.*s", dc.user_name, room, dc.chat_reason);
    }
}

// Page 6: blank.
void page_6() {
    blank_rows();
    pers_corner(PLAIN);
}

// Page 7: the key help.
void page_7() {
    pers_text_at(1, 24, "ALT: (C)hat (H)angup (J)Shell (L)ockOut (K)eyboard (N)extOn (D)rop To BBS       ");
    const PersWord row25[] = {{36, "\x18-Inc Time \x19-Dec Time"}, {59, "(F1)-(F7)=Extra Stats"}};
    pers_template(25, 79, row25, 2);
}

// Draws page 0-7 in 70h.
void draw_page(int page) {
    scr_set_attrib(PLAIN);
    if (page != 0) pers_corner(PLAIN);
    switch (page) {
    case 0: page_0(); break;
    case 1: page_1(); break;
    case 2: page_2(); break;
    case 3: page_3(); break;
    case 4: page_4(); break;
    case 5: page_5(); break;
    case 6: page_6(); break;
    default: page_7(); break;
    }
}

// Update of page 0: time, modes, paging, keyboard mark.
void update_page_0() {
    const DoorControl& dc = door_control;
    scr_set_attrib(PLAIN);
    print_at(24, 25, "%d mins   ", dc.time_left);
    scr_gotoxy(42, 25);
    scr_puts(dc.user_ansi ? "(ANSI)" : "      ");
    scr_puts(dc.user_avatar ? "(AVT)" : "     ");
    scr_puts(dc.sysop_next ? "(SN)" : "    ");
    if (dc.user_wants_chat) {
        scr_set_attrib(ALERT);
        scr_puts("(Wants Chat)");
        scr_set_attrib(PLAIN);
    } else {
        scr_puts("            ");
    }
    page_indicator();
    if (dc.user_keyboard_on && ra.keyboard_marked) pers_text_at(49, 24, "          ");
    if (!dc.user_keyboard_on) keyboard_mark();
}

// Set-up: sysop keys, F1-F7 pages, paging shows page 5, page kept in EXITINFO.
void set_up() {
    DoorControl& dc = door_control;
    kit_state.status_page_in_dropfile = true;
    dc.page_status_page = 5;
    dc.key_hangup = 0x2300;        // Alt-H
    dc.key_drop_to_bbs = 0x2000;   // Alt-D
    dc.key_shell = 0x2400;         // Alt-J
    dc.key_chat = 0x2E00;          // Alt-C
    dc.key_sysop_next = 0x3100;    // Alt-N
    dc.key_lockout = 0x2600;       // Alt-L
    dc.key_keyboard_off = 0x2500;  // Alt-K
    dc.key_time_up = 0x4800;       // Up
    dc.key_time_down = 0x5000;     // Down
    const uint16_t pages[9] = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100,  // F1-F7
                               0x4300,                                                  // F9
                               0x4400};                                                 // F10
    for (int i = 0; i < 9; i++) dc.key_status[i] = pages[i];
}

}  // namespace

// The RemoteAccess handler: events 0-7, 10, 13, 20.
void pers_remoteaccess(uint8_t event) {
    if (event <= 7) draw_page(event);
    else if (event == 10) update_page_0();
    else if (event == 13) {
        scr_set_attrib(PLAIN);
        clock_at();
    }
    else if (event == 20) set_up();
}

// Forgets the keyboard mark.
void pers_remoteaccess_reset() {
    ra = RaState{};
}

}  // namespace tessaline::detail
