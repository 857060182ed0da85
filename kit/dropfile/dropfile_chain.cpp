// CHAIN.TXT: read and written back. The number beside each line is its
// number in the file, with what it holds; a line only kept is copied back
// as it was read.
#include "kit/dropfile/dropfile_text.h"

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text_lines.h"

namespace tessaline::detail {

using namespace text_lines;

// CHAIN.TXT: 30 lines.
bool read_chain_txt(FILE* file) {
    // Each field is stored as soon as its line is read, so a false return part way leaves the
    // earlier fields already changed.
    DoorControl& c = door_control;
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 record number
    c.user_record_number = field<uint16_t>(number(LINE));
    if (!field_line(file, c.user_alias, 34)) return false;    // 2 alias
    if (!field_line(file, c.user_name, 34)) return false;     // 3 real name
    if (!field_line(file, c.call_sign, 11)) return false;     // 4 call sign
    if (!keep(file, 0)) return false;                         // 5
    if (!next_line(file)) return false;                       // 6 sex
    // The line buffer still holds its line end, so '\n' as the first character means a blank line.
    // That is stored as '\0', which the writer turns back into a blank line.
    c.user_sex = LINE[0] == '\n' ? '\0' : LINE[0];
    if (!keep(file, 1)) return false;                         // 7
    if (!next_line(file)) return false;                       // 8 last call date
    take_date(DATE_LAST_CALL, FIELD(c.last_call_date), LINE);
    if (!next_line(file)) return false;                       // 9 columns
    c.screen_width = field<uint8_t>(number(LINE));
    if (!next_line(file)) return false;                       // 10 rows
    c.screen_length = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 11 security
    c.security_level = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 12 sysop flag
    dropfile_text.chain_sysop_flag = field<uint8_t>(number(LINE));
    if (!next_line(file)) return false;                       // 13 co-sysop flag
    dropfile_text.chain_cosysop_flag = field<uint8_t>(number(LINE));
    if (!next_line(file)) return false;                       // 14 ANSI
    c.user_ansi = number(LINE) != 0;
    if (!next_line(file)) return false;                       // 15 remote
    if (!next_line(file)) return false;                       // 16 seconds left
    // The file counts seconds and the control block minutes, so the writer can only give back a
    // multiple of 60.
    c.time_left = field<int16_t>(seconds_to_minutes(number(LINE)));
    for (int p = 3; p <= 5; ++p)                              // 17-19
        if (!keep(file, p)) return false;
    if (!next_line(file)) return false;                       // 20 speed, "KB" local
    c.baud = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 21 port
    // Ports count from 1 in the file and from 0 in the control block: 1 is held as 0, and the
    // writer adds the one back.
    c.port_number = field<int16_t>(less_one(number(LINE)));
    if (!keep(file, 6)) return false;                         // 22
    if (!field_line(file, c.user_password, 14)) return false; // 23 password
    if (!keep(file, 2)) return false;                         // 24
    for (int p = 7; p <= 12; ++p)                             // 25-30
        if (!keep(file, p)) return false;
    return true;
}

// CHAIN.TXT written back: 30 lines.
bool write_chain_txt(const char* path) {
    const DoorControl& c = door_control;
    Out out{};
    if (!out_open(out, path)) return false;
    putf(out, "%d", c.user_record_number);                    // 1
    put(out, c.user_alias);                                   // 2
    put(out, c.user_name);                                    // 3
    put(out, c.call_sign);                                    // 4
    put_kept(out, 0);                                         // 5
    // user_sex is a single character with no terminator after it, so the precision of 1 keeps the
    // output from reading past it.
    putf(out, "%.1s", c.user_sex != '\0' ? &c.user_sex : ""); // 6
    put_kept(out, 1);                                         // 7
    put(out, date_text(DATE_LAST_CALL, c.last_call_date));    // 8
    putf(out, "%d", c.screen_width);                          // 9
    putf(out, "%d", c.screen_length);                         // 10
    putf(out, "%d", c.security_level);                        // 11
    putf(out, "%d", dropfile_text.chain_sysop_flag);          // 12
    putf(out, "%d", dropfile_text.chain_cosysop_flag);        // 13
    putf(out, "%d", c.user_ansi ? 1 : 0);                     // 14
    put(out, c.baud != 0 ? "1" : "0");                        // 15
    // With 45 minutes left this gives 2700.00 after four blanks. The cast comes before the
    // multiplication, so the product is worked out as a long.
    putf(out, "    %ld.00", static_cast<long>(c.time_left) * 60);  // 16
    for (int p = 3; p <= 5; ++p) put_kept(out, p);            // 17-19
    if (c.baud == 0)                                          // 20
        put(out, "KB");
    else
        putf(out, "%ld", static_cast<long>(static_cast<int32_t>(c.baud)));
    putf(out, "%d", c.port_number + 1);                       // 21
    put_kept(out, 6);                                         // 22
    put(out, c.user_password);                                // 23
    put_kept(out, 2);                                         // 24
    for (int p = 7; p <= 12; ++p) put_kept(out, p);           // 25-30
    // The single puts are not checked, so once the file is open this is the only result the caller
    // gets.
    return out_close(out);
}

}  // namespace tessaline::detail
