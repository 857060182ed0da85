// CALLINFO.BBS (31 lines), read (it is not written back). The number
// beside each line is its number in the file, with what it holds.
#include "kit/dropfile/dropfile_text.h"

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text_lines.h"

namespace tessaline::detail {

using namespace text_lines;

// CALLINFO.BBS: 31 lines.
bool read_callinfo(FILE* file) {
    DoorControl& c = door_control;
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 name
    proper_into(FIELD(c.user_name), 35);
    if (!skip_lines(file, 1)) return false;                   // 2
    if (!next_line(file)) return false;                       // 3 location
    proper_into(FIELD(c.location), 25);
    if (!next_line(file)) return false;                       // 4 security
    c.security_level = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 5 minutes left
    c.time_left = field<int16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 6 M = monochrome
    c.user_ansi = LINE[0] != 'M';
    if (!next_line(file)) return false;                       // 7 password
    proper_into(FIELD(c.user_password), 15);
    if (!skip_lines(file, 9)) return false;                   // 8-16
    if (!next_line(file)) return false;                       // 17 phone
    proper_into(FIELD(c.voice_phone), 12);
    if (!skip_lines(file, 5)) return false;                   // 18-22
    if (!next_line(file)) return false;                       // 23 screen length
    c.screen_length = field<uint16_t>(number(LINE));
    if (!skip_lines(file, 5)) return false;                   // 24-28
    if (!next_line(file)) return false;                       // 29 COMn
    c.port_number = com_line_port();
    if (!skip_lines(file, 1)) return false;                   // 30
    if (!next_line(file)) return false;                       // 31 speed
    c.baud = field<uint32_t>(number(LINE));
    return true;
}

}  // namespace tessaline::detail
