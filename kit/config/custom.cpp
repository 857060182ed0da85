// Custom drop-file formats described in the configuration file.
#include "kit/config/custom.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/base/control.h"
#include "kit/base/parse.h"
#include "kit/config/keywords.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

constexpr size_t CUSTOM_LINE_MAX = 254;  // characters kept of one line

struct CustomState {
    FILE* file;
    std::string path;  // the file opened (kept after it is closed)
};

CustomState custom;

// Reads the next line of the custom file: at most 254 characters are kept,
// the rest is skipped, the line end (LF or CR LF) removed. False at the end
// of the file.
bool read_line(char (&line)[CUSTOM_LINE_MAX + 1]) {
    size_t n = 0;
    int c = getc(custom.file);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = getc(custom.file))
        if (n < CUSTOM_LINE_MAX) line[n++] = static_cast<char>(c);
    if (n > 0 && line[n - 1] == '\r' && c == '\n') --n;
    line[n] = '\0';
    return true;
}

// Upper-cases an ASCII text in place.
void upper(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

// Position of a line-type name in `custom_line_keywords`, or -1.
int find_type(const char* type) {
    char key[33];
    str_copy(key, type);
    upper(key);
    for (int i = 0; i < CUSTOM_LINE_KEYWORD_COUNT; ++i) {
        char entry[33];
        str_copy(entry, door_control.custom_line_keywords[i]);
        upper(entry);
        if (strcmp(key, entry) == 0) return i;
    }
    return -1;
}

// Adds minutes to `time_left`, held within its range.
void add_minutes(int64_t minutes) {
    door_control.time_left = clamp_to<int16_t>(door_control.time_left + minutes);
}

// Appends a blank and `text` to `field`, cut to `max` characters.
void append_name(char* field, size_t max, const char* text) {
    size_t n = strnlen(field, max);
    if (n < max) field[n++] = ' ';
    size_t room = max - n;
    size_t m = strnlen(text, room);
    memcpy(field + n, text, m);
    field[n + m] = '\0';
}

}  // namespace

bool custom_open(const char* name) {
    if (custom.file != nullptr || door_control.force_local) return false;
    char path[HOST_PATH_SIZE];
    if (name == nullptr || name[0] == '\0' || !dropfile_locate(name, path, sizeof path)) return false;
    custom.file = fopen(path, "r");
    if (custom.file == nullptr) return false;
    custom.path = path;

    DoorControl& dc = door_control;
    dc.info_type = INFO_CUSTOM;
    dc.user_attribute = 0x06;  // screen clearing and page pausing
    dc.screen_length = 23;
    dc.user_ansi = true;
    dc.user_rip = false;
    dc.user_avatar = false;
    dc.page_pausing = true;
    dc.page_duration = 15;
    dc.time_left = 0;
    str_copy(dc.user_name, "Unknown User");
    str_copy(dc.location, "Unknown Location");
    dc.security_level = 1;
    return true;
}

bool custom_is_open() { return custom.file != nullptr; }

void custom_line(const char* type) {
    if (custom.file == nullptr) return;
    char line[CUSTOM_LINE_MAX + 1];
    if (!read_line(line)) return;

    DoorControl& dc = door_control;
    uint32_t n[3];
    switch (find_type(type == nullptr ? "" : type)) {
    case CL_COM_PORT:
        dc.port_number = clamp_to<int16_t>(int64_t(parse_config_number(line)) - 1);
        break;
    case CL_FOSSIL_PORT:
        dc.port_number = clamp_to<int16_t>(parse_config_number(line));
        break;
    case CL_MODEM_BPS:
        // The whole number: speeds above 65535 (57600 and 115200 are in the
        // speed table) must not wrap.
        dc.baud = parse_config_number(line);
        break;
    case CL_LOCAL_MODE:
        if (parse_config_bool(line)) dc.baud = 0;
        break;
    case CL_USER_NAME:
    case CL_USER_FIRST_NAME:
        proper_case(line);
        str_copy(dc.user_name, line, 35);  // 34 characters
        break;
    case CL_USER_LAST_NAME:
        proper_case(line);
        append_name(dc.user_name, 35, line);
        break;
    case CL_ALIAS:
        proper_case(line);
        str_copy(dc.user_alias, line);
        break;
    case CL_HOURS_LEFT:
        parse_number_list(line, n, nullptr);
        add_minutes(int64_t(n[0]) * 60);
        break;
    case CL_MINUTES_LEFT:
        if (parse_number_list(line, n, nullptr) >= 2)
            add_minutes(int64_t(n[0]) * 60 + n[1]);
        else
            add_minutes(n[0]);
        break;
    case CL_SECONDS_LEFT:
        switch (parse_number_list(line, n, nullptr)) {
        case 3: add_minutes(int64_t(n[0]) * 60 + n[1] + n[2] / 60); break;
        case 2: add_minutes(int64_t(n[0]) + n[1] / 60); break;
        default: add_minutes(n[0] / 60); break;
        }
        break;
    case CL_ANSI:
        dc.user_ansi = parse_config_bool(line);
        break;
    case CL_AVATAR:
        dc.user_avatar = parse_config_bool(line);
        break;
    case CL_PAGE_PAUSING:
        dc.page_pausing = parse_config_bool(line);
        break;
    case CL_SCREEN_LENGTH:
        dc.screen_length = clamp_to<uint16_t>(parse_config_number(line));
        break;
    case CL_SCREEN_CLEARING:
        if (parse_config_bool(line))
            dc.user_attribute |= 0x02;
        else
            dc.user_attribute &= static_cast<uint8_t>(~0x02);
        break;
    case CL_SECURITY:
        dc.security_level = clamp_to<uint16_t>(parse_config_number(line));
        break;
    case CL_CITY:
        proper_case(line);
        str_copy(dc.location, line);
        break;
    case CL_NODE:
        kit_state.config_node = clamp_to<int16_t>(parse_config_number(line));
        break;
    case CL_SYSOP_NAME:
    case CL_SYSOP_FIRST_NAME:
        proper_case(line);
        str_copy(dc.sysop_name, line, 39);  // 38 characters
        break;
    case CL_SYSOP_LAST_NAME:
        proper_case(line);
        append_name(dc.sysop_name, 39, line);
        break;
    case CL_SYSTEM_NAME:
        str_copy(dc.system_name, line);
        break;
    case CL_RIP:
        dc.user_rip = parse_config_bool(line);
        break;
    default:  // "Ignore" and unknown line types use the line up
        break;
    }
}

bool custom_type_known(const char* type) { return find_type(type == nullptr ? "" : type) >= 0; }

void custom_close() {
    if (custom.file != nullptr) fclose(custom.file);
    custom.file = nullptr;
}

void custom_reset() {
    custom_close();
    custom = CustomState{};
}

const char* custom_path() { return custom.path.c_str(); }

}  // namespace tessaline::detail
