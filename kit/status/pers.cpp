// The personality manager and the status switch, and the drawing helpers
// the personalities share.
#include "kit/status/pers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kit/base/control.h"
#include "kit/base/seam.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

namespace {

// The table at program start: four personalities and an empty entry.
const PersonalityEntry INITIAL_TABLE[5] = {
    {"STANDARD", 1, 23, pers_standard},          // 0
    {"REMOTEACCESS", 1, 23, pers_remoteaccess},  // 1
    {"WILDCAT", 1, 23, pers_wildcat},            // 2
    {"PCBOARD", 1, 23, pers_pcboard},            // 3
    {"", 0, 0, nullptr},                         // 4: never matches
};

const char* const MONTH_ABBREVIATIONS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The manager's private state.
struct PersState {
    PersonalityEntry table[PERS_TABLE_SIZE]{};
    uint8_t count{};
    uint8_t current{PERS_NONE};
};

PersState pers;

// Copies at most 32 characters of `name`, upper-cased.
void upper_name(char (&out)[33], const char* name) {
    size_t n = 0;
    for (; n < 32 && name[n] != '\0'; n++) out[n] = static_cast<char>(toupper(static_cast<unsigned char>(name[n])));
    out[n] = '\0';
}

// Sends `event` to `handler` when there is one.
void send(void (*handler)(uint8_t), uint8_t event) {
    if (handler != nullptr) handler(event);
}

// Value of two characters read as a decimal number (leading digits only).
int two_digit_value(const char* p) {
    int v = 0;
    for (int i = 0; i < 2 && isdigit(static_cast<unsigned char>(p[i])); i++) v = v * 10 + (p[i] - '0');
    return v;
}

// Local calendar time now.
tm local_now() {
    time_t now = static_cast<time_t>(host.clock->now());
    tm t{};
    if (localtime_r(&now, &t) == nullptr) t = tm{};
    return t;
}

}  // namespace

// The table of five entries, nothing selected.
void pers_reset() {
    pers = PersState{};
    for (int i = 0; i < 5; i++) pers.table[i] = INITIAL_TABLE[i];
    pers.count = 5;
    pers_remoteaccess_reset();
}

// Index of the current personality.
uint8_t pers_current() {
    return pers.current;
}

// Makes selection by name available to start-up and the application.
void pers_install() {
    if (pers.count == 0) pers_reset();  // the table before the first reset
    kit_state.set_personality = door_set_personality;
}

// The table's entry of that name (any case).
int pers_find(const char* name) {
    if (pers.count == 0) pers_reset();
    if (name == nullptr || name[0] == '\0') return -1;
    char wanted[33];
    upper_name(wanted, name);
    for (int i = 0; i < pers.count; i++)
        if (pers.table[i].name[0] != '\0' && strcmp(pers.table[i].name, wanted) == 0) return i;
    return -1;
}

std::string pers_names() {
    if (pers.count == 0) pers_reset();
    std::string names;
    for (int i = 0; i < pers.count; i++)
        if (pers.table[i].name[0] != '\0') names += (names.empty() ? "" : ", ") + std::string(pers.table[i].name);
    return names;
}

// Selects a personality by name and shows its page 0.
extern "C" TESSALINE_API bool door_set_personality(const char* name) {
    if (!kit_start()) return false;
    if (pers.count == 0) pers_reset();
    if (name == nullptr || name[0] == '\0') {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return false;
    }
    int found = pers_find(name);
    if (found < 0) {
        kit_error(DOOR_ERROR_NO_PERSONALITY);
        return false;
    }
    DoorControl& dc = door_control;
    if (found == pers.current) return true;
    door_set_status_line(8);
    if (pers.current != PERS_NONE) send(pers.table[pers.current].handler, 22);
    const PersonalityEntry& entry = pers.table[found];
    dc.page_status_page = -1;
    pers.current = static_cast<uint8_t>(found);
    kit_state.status_page_in_dropfile = true;
    send(entry.handler, 20);
    scr_window(1, static_cast<uint8_t>(entry.top_row), 80, static_cast<uint8_t>(entry.bottom_row));
    kit_state.status_handler = entry.handler;
    kit_state.status_page = 255;
    door_set_status_line(0);
    return true;
}

// Appends a personality to the table.
extern "C" TESSALINE_API bool door_add_personality(const char* name, uint8_t top_row, uint8_t bottom_row,
                                                 void (*handler)(uint8_t event)) {
    if (!kit_own_thread()) return false;
    if (pers.count == 0) pers_reset();
    if (name == nullptr || handler == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return false;
    }
    if (pers.count >= PERS_TABLE_SIZE) {
        kit_error(DOOR_ERROR_NO_PERSONALITY);
        return false;
    }
    PersonalityEntry& e = pers.table[pers.count++];
    upper_name(e.name, name);
    e.top_row = top_row;
    e.bottom_row = bottom_row;
    e.handler = handler;
    return true;
}

// Shows page 0-7 or removes the status line, leaving window, attribute and cursor as they were.
extern "C" TESSALINE_API void door_set_status_line(int page) {
    if (!kit_start()) return;
    DoorControl& dc = door_control;
    if (!dc.status_enabled) return;
    if (page < 0 || page > 8) page = 0;
    if (!dc.status_refresh && page == kit_state.status_page) return;
    ScrTextInfo saved;
    scr_get_text_info(&saved);
    scr_window(1, 1, 80, 25);
    // Coming back from no status line with the cursor below row 23: the
    // screen moves up so the caller's current line stays in sight.
    if (kit_state.status_page == 8 && saved.top + saved.cursor_y - 1 > 23) {
        int row = saved.top + saved.cursor_y - 1;
        int d = row - 23;
        scr_movetext(1, static_cast<uint8_t>(1 + d), 80, static_cast<uint8_t>(23 + d), 1, 1);
        saved.cursor_y = static_cast<uint8_t>(23 - saved.top + 1);
    }
    kit_state.status_page = static_cast<uint8_t>(page);
    if (page == 8) {
        scr_set_attrib(7);
        const uint8_t blank[2] = {' ', 7};
        scr_puttext(80, 25, 80, 25, blank);
        scr_gotoxy(1, 24);
        for (int i = 0; i < 80; i++) scr_putch(' ');
        scr_gotoxy(1, 25);
        for (int i = 0; i < 79; i++) scr_putch(' ');
    } else {
        scr_cursor(false);
        scr_set_scroll(false);
        send(kit_state.status_handler, static_cast<uint8_t>(page));
        scr_cursor(true);
        scr_set_scroll(true);
        scr_window(1, 1, 80, 23);
    }
    scr_set_attrib(saved.attribute);
    scr_gotoxy(saved.cursor_x, saved.cursor_y);
}

// The status switch for the kernel and the pager.
void pers_show_page(uint8_t page) {
    door_set_status_line(page);
}

// The caller's age from an MM-DD-YY birth date of the drop files that carry one.
void pers_user_age(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    const DoorControl& dc = door_control;
    const char* b = dc.birth_date;
    bool valid = (dc.info_type == INFO_EXITINFO_EXT || dc.info_type == INFO_DOOR_SYS_FULL ||
                  dc.info_type == INFO_EXITINFO_LARGE) &&
                 strlen(b) == 8 && two_digit_value(b) <= 12 && isdigit(static_cast<unsigned char>(b[6])) &&
                 isdigit(static_cast<unsigned char>(b[7])) && b[3] >= '0' && b[3] <= '3' && b[4] >= '0' &&
                 b[4] <= '9';
    if (!valid) {
        snprintf(buffer, size, "?");
        return;
    }
    int month = two_digit_value(b);
    int day = two_digit_value(b + 3);
    int year = two_digit_value(b + 6);
    tm now = local_now();
    int age = (now.tm_year + 1900) % 100 - year;
    if (age < 0) age += 100;
    int this_month = now.tm_mon + 1;
    if (this_month < month || (this_month == month && now.tm_mday < day)) age--;
    // Two-digit years: a birthday still to come in the year of birth means
    // a century earlier, not a negative age.
    if (age < 0) age += 100;
    snprintf(buffer, size, "%d", age);
}

// A row of spaces with words at their columns.
void pers_template(uint8_t row, int width, const PersWord* words, int count) {
    char line[81];
    if (width > 80) width = 80;
    memset(line, ' ', static_cast<size_t>(width));
    line[width] = '\0';
    for (int i = 0; i < count; i++) {
        int at = words[i].column - 1;
        for (const char* p = words[i].text; *p != '\0' && at < width; p++) line[at++] = *p;
    }
    pers_text_at(1, row, line);
}

// Text from a whole-screen position.
void pers_text_at(uint8_t column, uint8_t row, const char* text) {
    scr_gotoxy(column, row);
    scr_puts(text);
}

// Text from a whole-screen position in an attribute.
void pers_text_attr(uint8_t column, uint8_t row, uint8_t attribute, const char* text) {
    scr_set_attrib(attribute);
    pers_text_at(column, row, text);
}

// The bottom-right cell, put without moving the cursor.
void pers_corner(uint8_t attribute) {
    const uint8_t cell[2] = {' ', attribute};
    scr_puttext(80, 25, 80, 25, cell);
}

// Whether the drop file read is one of the listed kinds.
bool pers_info_type_in(const uint8_t* types, int count) {
    for (int i = 0; i < count; i++)
        if (door_control.info_type == types[i]) return true;
    return false;
}

// MM-DD-YY as DD-Mon-YY.
bool pers_date_text(const char* date, char* out, size_t size) {
    if (size > 0) out[0] = '\0';
    auto digit = [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; };
    if (strlen(date) != 8 || !digit(date[0]) || !digit(date[1]) || !digit(date[3]) || !digit(date[4]) ||
        !digit(date[6]) || !digit(date[7]))
        return false;
    int month = two_digit_value(date);
    int day = two_digit_value(date + 3);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const char* name = door_control.month_names[month - 1];
    if (name == nullptr) name = MONTH_ABBREVIATIONS[month - 1];
    snprintf(out, size, "%c%c-%s-%c%c", date[3], date[4], name, date[6], date[7]);
    return true;
}

// Minutes after local midnight.
int pers_minute_of_day() {
    tm t = local_now();
    return t.tm_hour * 60 + t.tm_min;
}

}  // namespace tessaline::detail
