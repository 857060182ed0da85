// The SFDOORS.DAT layout (32 lines, 7 more optional): read and written
// back. The number beside each line is its number in the file, with what
// it holds; a line only kept is copied back as it was read.
#include "kit/dropfile/dropfile_text.h"

#include <cstdio>

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text_lines.h"

namespace tessaline::detail {

using namespace text_lines;

// SFDOORS.DAT layout: 32 lines, 7 more optional.
bool read_sfdoors(FILE* file) {
    DoorControl& c = door_control;
    // The first 32 lines must all be there. A shorter file returns false, with the fields of the
    // lines before the gap already stored.
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 record number
    c.user_record_number = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 2 name
    proper_into(FIELD(c.user_name), 35);
    if (!next_line(file)) return false;                       // 3 password
    proper_into(FIELD(c.user_password), 15);
    if (!keep(file, 0)) return false;                         // 4
    if (!next_line(file)) return false;                       // 5 speed
    // The speed is taken as it stands, with no check against the port on the next line.
    c.baud = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 6 port
    // The control block counts ports from 0, so port 2 in the file is held as 1 and written back
    // as 2.
    c.port_number = field<int16_t>(less_one(number(LINE)));
    if (!next_line(file)) return false;                       // 7 minutes left
    c.time_left = field<int16_t>(number(LINE));
    if (!keep(file, 13) || !keep(file, 14)) return false;     // 8, 9
    if (!next_line(file)) return false;                       // 10 ANSI
    // line_true judges the line just read, so it has to come straight after its next_line, before
    // another read replaces the text.
    c.user_ansi = line_true();
    if (!next_line(file)) return false;                       // 11 security
    c.security_level = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 12 uploads
    c.uploads = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 13 downloads
    c.downloads = field<uint32_t>(number(LINE));
    if (!keep(file, 1)) return false;                         // 14
    if (!keep(file, 2)) return false;                         // 15 login minute
    {
        // The line gives the login time as minutes since midnight. For 605, the division gives 10
        // and the remainder 5, and the two-digit format makes that 10:05.
        int minutes = field<int16_t>(number(pline(2)));
        char text[32];
        snprintf(text, sizeof text, "%.2d:%.2d", minutes / 60, minutes % 60);
        // Only this text form goes into the control block. The number itself stays in slot 2 for
        // the writer, so a changed login_time does not show in the file.
        str_copy(c.login_time, text);
    }
    if (!keep(file, 3)) return false;                         // 16
    if (!next_line(file)) return false;                       // 17 sysop next
    c.sysop_next = line_true();
    for (int p = 4; p <= 6; ++p)                              // 18-20
        if (!keep(file, p)) return false;
    if (!next_line(file)) return false;                       // 21 error-free
    c.error_free_connect = line_true();
    if (!next_line(file)) return false;                       // 22
    // This number and the next are held in the control block and not in slots, so the writer
    // prints them as numbers and not as the text that was read.
    c.xi_number_1 = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 23
    c.xi_number_2 = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 24 node
    c.node = field<uint16_t>(number(LINE));
    for (int p = 10; p <= 12; ++p)                            // 25-27
        if (!keep(file, p)) return false;
    if (!next_line(file)) return false;                       // 28 KB downloaded today
    c.today_download_kb = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 29 upload KB
    c.upload_kb = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 30 download KB
    c.download_kb = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 31 phone
    proper_into(FIELD(c.voice_phone), 12);
    if (!next_line(file)) return false;                       // 32 location
    proper_into(FIELD(c.location), 25);
    // Lines 33 to 39 are optional.
    if (!keep(file, 15)) return true;                         // 33
    // From here on a missing line is a normal end: the result is true, and the fields of the lines
    // not reached keep the values they had before.
    if (!next_line(file)) return true;                        // 34 RIP
    c.user_rip = line_true();
    if (!next_line(file)) return true;                        // 35 wants chat
    c.user_wants_chat = line_true();
    if (!keep(file, 17)) return true;                         // 36
    if (!next_line(file)) return true;                        // 37 IRQ
    // field narrows the number to the width of its target: 8 bits for the IRQ and 16 for the port
    // address on the next line.
    c.port_irq = field<uint8_t>(number(LINE));
    if (!next_line(file)) return true;                        // 38 port address
    c.port_address = field<uint16_t>(number(LINE));
    // The result is not looked at because the answer is true either way.
    keep(file, 18);                                           // 39
    return true;
}

// SFDOORS.DAT layout written back: 32 lines, or 39 with line 33.
bool write_sfdoors(const char* path) {
    // The order of the calls below is the file format itself. A call added, dropped or moved
    // shifts the lines after it for whatever reads the file.
    const DoorControl& c = door_control;
    Out out{};
    if (!out_open(out, path)) return false;
    putf(out, "%u", c.user_record_number);                    // 1
    put(out, c.user_name);                                    // 2
    put(out, c.user_password);                                // 3
    put_kept(out, 0);                                         // 4
    putf(out, "%lu", static_cast<unsigned long>(c.baud));     // 5
    // This undoes the step made on reading: a held port of 0 goes out as 1, and -1 goes out as 0.
    putf(out, "%d", c.port_number + 1);                       // 6
    putf(out, "%d", c.time_left);                             // 7
    put_kept(out, 13);                                        // 8
    put_kept(out, 14);                                        // 9
    // Yes-or-no lines are written anew from the control block, so they need not match the text
    // that was read.
    put_bool(out, c.user_ansi);                               // 10
    putf(out, "%u", c.security_level);                        // 11
    putf(out, "%lu", static_cast<unsigned long>(c.uploads));  // 12
    putf(out, "%lu", static_cast<unsigned long>(c.downloads));  // 13
    put_kept(out, 1);                                         // 14
    // This is the login minute as it was read, not login_time turned back into minutes.
    put_kept(out, 2);                                         // 15
    put_kept(out, 3);                                         // 16
    put_bool(out, c.sysop_next);                              // 17
    for (int p = 4; p <= 6; ++p) put_kept(out, p);            // 18-20
    put_bool(out, c.error_free_connect);                      // 21
    putf(out, "%u", c.xi_number_1);                           // 22
    putf(out, "%u", c.xi_number_2);                           // 23
    putf(out, "%u", c.node);                                  // 24
    for (int p = 10; p <= 12; ++p) put_kept(out, p);          // 25-27
    putf(out, "%lu", static_cast<unsigned long>(c.today_download_kb));  // 28
    putf(out, "%lu", static_cast<unsigned long>(c.upload_kb));  // 29
    putf(out, "%lu", static_cast<unsigned long>(c.download_kb));  // 30
    put(out, c.voice_phone);                                  // 31
    put(out, c.location);                                     // 32
    // pline may give a null pointer for a slot, so an empty text takes its place before the first
    // character is looked at.
    const char* p15 = pline(15) != nullptr ? pline(15) : "";
    if (p15[0] != '\0') {
        put_kept(out, 15);                                    // 33
        put_bool(out, c.user_rip);                            // 34
        put_bool(out, c.user_wants_chat);                     // 35
        put_kept(out, 17);                                    // 36
        putf(out, "%d", c.port_irq);                          // 37
        putf(out, "%d", c.port_address);                      // 38
        put_kept(out, 18);                                    // 39
    }
    // A failed open has already returned false at the top; from there on the outcome rests on the
    // close alone.
    return out_close(out);
}

}  // namespace tessaline::detail
