// DORINFOn.DEF, read (it is not written back). The number beside each
// line is its number in the file, with what it holds.
#include "kit/dropfile/dropfile_text.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text_lines.h"

namespace tessaline::detail {

using namespace text_lines;

// DORINFO: 12 lines.
bool read_dorinfo(FILE* file) {
    DoorControl& c = door_control;
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 system name
    plain_into(FIELD(c.system_name), 39);
    if (!next_line(file)) return false;                       // 2 sysop first name
    proper_into(FIELD(c.sysop_name), 19);
    if (!next_line(file)) return false;                       // 3 sysop last name
    proper_case(LINE);
    if (LINE[0] != '\0') {
        cut(LINE, 19);
        strcat(c.sysop_name, " ");
        strcat(c.sysop_name, LINE);
    }
    if (!next_line(file)) return false;                       // 4 COMn
    c.port_number = com_line_port();
    if (!keep(file, 0)) return false;                         // 5 speed
    c.baud = c.port_number == -1 ? 0 : field<uint32_t>(number(pline(0)));
    if (!keep(file, 1)) return false;                         // 6
    if (!next_line(file)) return false;                       // 7 caller first name
    proper_into(FIELD(c.user_name), 17);
    if (!next_line(file)) return false;                       // 8 caller last name
    proper_case(LINE);
    if (LINE[0] != '\0') {
        cut(LINE, 17);
        strcat(c.user_name, " ");
        strcat(c.user_name, LINE);
    }
    if (!next_line(file)) return false;                       // 9 location
    proper_into(FIELD(c.location), 25);
    if (!next_line(file)) return false;                       // 10 graphics
    c.user_ansi = LINE[0] != '0';
    if (!next_line(file)) return false;                       // 11 security
    c.security_level = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 12 minutes left
    c.time_left = field<int16_t>(number(LINE));
    return true;
}

}  // namespace tessaline::detail
