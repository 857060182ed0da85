// The DOOR32.SYS reader and its line choice.
#include "kit/dropfile/dropfile_door32.h"

#include <cstring>
#include <strings.h>

#include "kit/base/control.h"
#include "kit/base/parse.h"
#include "kit/line/connect.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

Door32Settings door32_settings;

namespace {

constexpr uint32_t SOCKET_SPEED = 38400;  // the speed a socket or terminal line reports when line 3 has none
constexpr int16_t MAX_MINUTES = 1440;

// Reads one line without its line end into `line` (longer lines are cut);
// false at the end of the file.
bool next_line(FILE* file, char* line, size_t size) {
    size_t n = 0;
    int c = EOF;
    bool any = false;
    while ((c = getc(file)) != EOF && c != 0x1A) {
        any = true;
        if (c == '\n') break;
        if (n + 1 < size) line[n++] = static_cast<char>(c);
    }
    if (c == 0x1A) fseek(file, 0, SEEK_END);  // nothing after Ctrl-Z counts
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    line[n] = '\0';
    return any;
}

// True when the text holds a digit after blanks and a sign.
bool has_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '-' || *text == '+') ++text;
    return *text >= '0' && *text <= '9';
}

// Emulation of line 10: a number or the word.
void set_emulation(const char* text) {
    DoorControl& c = door_control;
    int64_t kind = parse_decimal(text);
    if (!has_number(text)) {
        const char* const words[] = {"ASCII", "ANSI", "AVATAR", "RIP", "MAXGFX"};
        kind = 0;
        for (int i = 0; i < 5; ++i)
            if (strcasecmp(text, words[i]) == 0) kind = i;
    }
    c.user_ansi = kind >= 1 && kind <= 4;
    c.user_avatar = kind == 2;
    c.user_rip = kind == 3;
}

// Minutes left from line 9, held within 0..MAX_MINUTES.
int16_t minutes_left(const char* text) {
    if (!has_number(text)) return 60;
    int64_t value = parse_decimal(text);
    if (door32_settings.time_in_seconds) value /= 60;
    if (value < 0) return 0;
    return value > MAX_MINUTES ? MAX_MINUTES : static_cast<int16_t>(value);
}

}  // namespace

bool read_door32(FILE* file) {
    DoorControl& c = door_control;
    char line[256];
    if (!next_line(file, line, sizeof line)) return false;    // 1 comm type
    int64_t comm_type = has_number(line) ? parse_decimal(line) : -1;
    if (!next_line(file, line, sizeof line)) return false;    // 2 handle
    int64_t handle = has_number(line) ? parse_decimal(line) : -1;
    if (!next_line(file, line, sizeof line)) return false;    // 3 speed
    int64_t speed = parse_decimal(line);
    if (!next_line(file, line, sizeof line)) return false;    // 4 BBS name and version
    str_copy(c.system_name, line);
    if (!next_line(file, line, sizeof line)) return false;    // 5 user record number
    c.user_record_number = clamp_to<uint16_t>(parse_decimal(line));
    if (!next_line(file, line, sizeof line)) return false;    // 6 real name
    str_copy(c.user_name, line);
    if (!next_line(file, line, sizeof line)) return false;    // 7 alias
    str_copy(c.user_alias, line);
    if (!next_line(file, line, sizeof line)) return false;    // 8 security level
    c.security_level = clamp_to<uint16_t>(parse_decimal(line));
    if (!next_line(file, line, sizeof line)) return false;    // 9 time left
    c.time_left = minutes_left(line);
    c.user_ansi = true;
    if (next_line(file, line, sizeof line)) {                  // 10 emulation
        set_emulation(line);
        if (next_line(file, line, sizeof line) && has_number(line))  // 11 node
            c.node = clamp_to<uint16_t>(parse_decimal(line));
    }
    // DOOR32.SYS has no location line: the status line names the control
    // block's default unless the command line gave one.
    if (c.location[0] == '\0') str_copy(c.location, "Unknown Location");
    door32_choose_line(comm_type, handle, speed);
    return true;
}

void door32_choose_line(int64_t comm_type, int64_t handle, int64_t speed) {
    DoorControl& c = door_control;
    char* note = door32_settings.note;
    const size_t size = sizeof door32_settings.note;
    uint32_t remote_speed = speed > 0 ? clamp_to<uint32_t>(speed) : SOCKET_SPEED;
    long type = static_cast<long>(comm_type), fd = static_cast<long>(handle);
    if (connect_given()) {
        c.baud = remote_speed;
        snprintf(note, size, "DOOR32.SYS comm type %ld, handle %ld: the command line's connection is used",
                 type, fd);
        return;
    }
    if (comm_type == 1) {
        c.baud = remote_speed;
        c.port_number = clamp_to<int16_t>(handle > 0 ? handle - 1 : 0);
        snprintf(note, size, "DOOR32.SYS comm type 1: serial port COM%d", c.port_number + 1);
        return;
    }
    bool probed = handle >= 0 && handle <= 0x7FFFFFFF && host.link != nullptr && host.link->probe != nullptr;
    int what = probed ? host.link->probe(static_cast<int>(handle)) : LINK_PROBE_CLOSED;
    bool socket = probed && what == LINK_PROBE_SOCKET;
    if (comm_type == 2 && probed && what == LINK_PROBE_CLOSED) door32_settings.closed_handle = handle;
    if (socket) {
        c.baud = remote_speed;
        connect_settings.use_handle = true;
        connect_settings.handle_fd = static_cast<int32_t>(handle);
        snprintf(note, size, "DOOR32.SYS comm type %ld: the caller is on socket %ld", type, fd);
    } else if (comm_type == 2) {
        c.baud = remote_speed;
        connect_settings.use_stdio = true;
        snprintf(note, size,
                 "DOOR32.SYS comm type 2, handle %ld is not an open socket: the caller is on standard input "
                 "and output", fd);
    } else {
        c.baud = 0;
        snprintf(note, size, "DOOR32.SYS comm type %ld, handle %ld is not an open socket: local mode", type, fd);
    }
}

void door32_reset() {
    door32_settings = Door32Settings{};
}

}  // namespace tessaline::detail
