// DOOR.SYS, the long form (31 to 52 lines) and the short one (5): read and
// written back in the form and length it was read in. The number beside
// each line is its number in the file, with what it holds; a line only
// kept is copied back as it was read.
#include "kit/dropfile/dropfile_text.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text_lines.h"

namespace tessaline::detail {

using namespace text_lines;

// The short form, after its first line was read into the line buffer.
static bool read_door_sys_short(FILE* file) {
    DoorControl& c = door_control;
    // The form is recorded here so that write_door_sys later writes five lines and not the long
    // layout.
    c.info_type = INFO_DOOR_SYS_SHORT;
    proper_into(FIELD(c.user_name), 35);                      // 1 name
    if (!next_line(file)) return false;                       // 2 port, 0 local
    // Only the first character counts: '0' gives -1, which means local, '1' gives port 0 and '2'
    // gives port 1.
    c.port_number = static_cast<int16_t>(LINE[0] - '1');
    if (!next_line(file)) return false;                       // 3 speed
    c.baud = c.port_number == -1 ? 0 : field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 4 minutes left
    c.time_left = field<int16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 5 G graphics, M mono
    // Only a capital G at the start turns ANSI on; another letter or a blank line turns it off.
    c.user_ansi = LINE[0] == 'G';
    return true;
}

// Lines 32 to 52 of the long form; a missing line ends the reading there.
static void read_door_sys_tail(FILE* file) {
    DoorControl& c = door_control;
    if (!keep(file, 7)) return;                               // 32 birth date
    take_date(DATE_BIRTH, FIELD(c.birth_date), pline(7));
    if (!keep(file, 11) || !keep(file, 12)) return;           // 33, 34
    if (!keep(file, 13)) return;                              // 35 sysop name
    str_copy(c.sysop_name, pline(13), 40);
    cut(c.sysop_name, 39);
    proper_case(c.sysop_name);
    if (!keep(file, 14)) return;                              // 36 alias
    str_copy(LINE, pline(14), sizeof LINE);
    proper_into(FIELD(c.user_alias), 35);
    if (!next_line(file)) return;                             // 37 event time
    // Five characters are enough for a time such as 23:59, and the limit leaves out what follows
    // on the line.
    copy_upto(FIELD(c.event_time), LINE, 5);
    if (!next_line(file)) return;                             // 38 error-free
    c.error_free_connect = LINE[0] == 'y' || LINE[0] == 'Y';
    const int kept[] = {7, 13, 14, 15, 16};                   // 39-43
    for (int p : kept)
        if (!keep(file, p)) return;
    if (!next_line(file)) return;                             // 44 login time
    copy_upto(FIELD(c.login_time), LINE, 5);
    if (!next_line(file)) return;                             // 45 last call time
    copy_upto(FIELD(c.last_call_time), LINE, 5);
    if (!keep(file, 18) || !keep(file, 19)) return;           // 46, 47
    if (!next_line(file)) return;                             // 48 upload KB
    c.upload_kb = field<uint32_t>(number(LINE));
    if (!next_line(file)) return;                             // 49 download KB
    c.download_kb = field<uint32_t>(number(LINE));
    if (!next_line(file)) return;                             // 50 comment
    plain_into(FIELD(c.user_comment), 79);
    if (!keep(file, 20)) return;                              // 51
    if (!next_line(file)) return;                             // 52 messages posted
    c.msgs_posted = field<uint16_t>(number(LINE));
    c.info_type = INFO_DOOR_SYS_FULL;
}

// DOOR.SYS: the long form (31 to 52 lines) or the short form (5).
bool read_door_sys(FILE* file) {
    DoorControl& c = door_control;
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 COMn:
    // The long form is known by a first line such as COM1:, with the colon at index 4. Any other
    // first line is taken as the caller's name, which opens the short form. The comparison is for
    // capitals only.
    if (!(strncmp(LINE, "COM", 3) == 0 && line_char(4) == ':')) return read_door_sys_short(file);
    c.info_type = INFO_DOOR_SYS_LONG;
    c.port_number = com_line_port();
    if (!keep(file, 0)) return false;                         // 2 connect speed
    // The line is both kept and turned into a number. The writer copies the kept text, so a later
    // change to connect_speed does not reach the file.
    c.connect_speed = field<uint32_t>(number(pline(0)));
    if (!keep(file, 1)) return false;                         // 3
    if (!next_line(file)) return false;                       // 4 node
    c.node = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 5 speed, N or Y
    // Capitals first, so that a small n or y is found by the searches below. N is looked for
    // before Y and wins if the line holds both.
    to_upper(LINE);
    if (strchr(LINE, 'N') != nullptr) {
        dropfile_text.doorsys_speed_mode = DOORSYS_SPEED_N;
        c.baud = field<uint32_t>(number(pline(0)));
    } else if (strchr(LINE, 'Y') != nullptr) {
        dropfile_text.doorsys_speed_mode = DOORSYS_SPEED_Y;
        c.baud = 19200;
    } else {
        dropfile_text.doorsys_speed_mode = DOORSYS_SPEED_NUMBER;
        c.baud = field<uint32_t>(number(LINE));
    }
    // This has to follow the three cases above, as each of them sets a speed. Port -1 is a local
    // session, and the writer puts COM0: only when the speed is 0.
    if (c.port_number == -1) c.baud = 0;
    for (int p = 3; p <= 5; ++p)                              // 6-8
        if (!keep(file, p)) return false;
    if (!keep(file, 22)) return false;                        // 9
    if (!next_line(file)) return false;                       // 10 name
    proper_into(FIELD(c.user_name), 35);
    if (!next_line(file)) return false;                       // 11 location
    plain_into(FIELD(c.location), 25);
    if (!next_line(file)) return false;                       // 12 voice phone
    proper_into(FIELD(c.voice_phone), 12);
    if (!next_line(file)) return false;                       // 13 data phone
    proper_into(FIELD(c.data_phone), 12);
    if (!next_line(file)) return false;                       // 14 password
    plain_into(FIELD(c.user_password), 15);
    if (!next_line(file)) return false;                       // 15 security
    c.security_level = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 16 times called
    c.times_called = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 17 last call date
    proper_case(LINE);
    take_date(DATE_LAST_CALL, FIELD(c.last_call_date), LINE);
    if (!next_line(file)) return false;                       // 18 seconds left
    if (!next_line(file)) return false;                       // 19 minutes left
    c.time_left = field<int16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 20 graphics
    to_upper(LINE);
    // The line end has to go before the comparison, since strcmp matches RIP only if nothing
    // follows it.
    chop_line_end(LINE);
    if (strcmp(LINE, "RIP") == 0) {
        c.user_rip = true;
        // RIP callers count as ANSI callers too, so code that tests only user_ansi still gives
        // them graphics.
        c.user_ansi = true;
    } else if (LINE[0] == 'G') {
        c.user_rip = false;
        c.user_ansi = true;
    } else {
        c.user_rip = false;
        c.user_ansi = false;
    }
    if (!next_line(file)) return false;                       // 21 screen length
    c.screen_length = field<uint16_t>(number(LINE));
    if (!keep(file, 8)) return false;                         // 22
    bool ended = false;                                       // 23, rest skipped
    // This line is read directly, because one that does not fit the 79 characters is to be cut and
    // not carried over into the next read.
    size_t got = read_line(file, pline(9), 79, &ended);
    if (got == 0) return false;
    if (!ended && got == 79) {
        pline(9)[78] = '\n';
        skip_rest(file);
    }
    do {                                                      // 24, comma lines dropped
        if (!keep(file, 10)) return false;
    } while (strchr(pline(10), ',') != nullptr);
    if (!next_line(file)) return false;                       // 25 expiry date
    proper_case(LINE);
    take_date(DATE_EXPIRY, FIELD(c.expiry_date), LINE);
    if (!next_line(file)) return false;                       // 26 record number
    c.user_record_number = field<uint16_t>(number(LINE));
    if (!keep(file, 6)) return false;                         // 27
    if (!next_line(file)) return false;                       // 28 uploads
    c.uploads = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 29 downloads
    c.downloads = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 30 KB downloaded today
    c.today_download_kb = field<uint32_t>(number(LINE));
    if (!keep(file, 21)) return false;                        // 31
    // The tail reports nothing back: the 31 required lines are in, so the file counts as read
    // wherever the tail stops.
    read_door_sys_tail(file);
    return true;
}

// DOOR.SYS written back in the form and length it was read in.
bool write_door_sys(const char* path) {
    const DoorControl& c = door_control;
    Out out{};
    if (!out_open(out, path)) return false;
    // The short form is finished and closed inside this block, so nothing of the long layout can
    // follow it.
    if (c.info_type == INFO_DOOR_SYS_SHORT) {
        put(out, c.user_name);                                // 1
        if (c.baud == 0)                                      // 2
            put(out, "-1");
        else
            putf(out, "%d", c.port_number + 1);
        putf(out, "%lu", static_cast<unsigned long>(c.baud)); // 3
        putf(out, "%d", c.time_left);                         // 4
        put(out, c.user_ansi ? "G" : "M");                    // 5
        return out_close(out);
    }
    // The speed decides, not port_number. Otherwise the port goes back to counting from 1, so port
    // 0 is written as COM1:.
    if (c.baud == 0)                                          // 1
        put(out, "COM0:");
    else
        putf(out, "COM%d:", c.port_number + 1);
    put_kept(out, 0);                                         // 2
    put_kept(out, 1);                                         // 3
    putf(out, "%u", c.node);                                  // 4
    // A letter goes back as that letter. Only a line that held neither N nor Y gets the speed from
    // the control block.
    switch (dropfile_text.doorsys_speed_mode) {               // 5
    case DOORSYS_SPEED_N: put(out, "N"); break;
    case DOORSYS_SPEED_Y: put(out, "Y"); break;
    default: putf(out, "%lu", static_cast<unsigned long>(c.baud)); break;
    }
    for (int p = 3; p <= 5; ++p) put_kept(out, p);            // 6-8
    put_kept(out, 22);                                        // 9
    put_upper(out, c.user_name);                              // 10
    put(out, c.location);                                     // 11
    put(out, c.voice_phone);                                  // 12
    put(out, c.data_phone);                                   // 13
    put(out, c.user_password);                                // 14
    putf(out, "%u", c.security_level);                        // 15
    putf(out, "%lu", static_cast<unsigned long>(c.times_called));  // 16
    put(out, date_text(DATE_LAST_CALL, c.last_call_date));    // 17
    // 45 minutes give 2700. The product is worked out as an int, and even the largest count the
    // reader can store, 32767, gives 1966020, which fits.
    putf(out, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(c.time_left * 60)));  // 18
    putf(out, "%d", c.time_left);                             // 19
    // RIP is tested first because the reader sets user_ansi along with user_rip; the other order
    // would turn RIP callers into GR.
    put(out, c.user_rip ? "RIP" : c.user_ansi ? "GR" : "NG"); // 20
    putf(out, "%d", c.screen_length);                         // 21
    put_kept(out, 8);                                         // 22
    put_kept(out, 9);                                         // 23
    put_kept(out, 10);                                        // 24
    put(out, date_text(DATE_EXPIRY, c.expiry_date));          // 25
    putf(out, "%u", c.user_record_number);                    // 26
    put_kept(out, 6);                                         // 27
    putf(out, "%lu", static_cast<unsigned long>(c.uploads));  // 28
    putf(out, "%lu", static_cast<unsigned long>(c.downloads));  // 29
    putf(out, "%lu", static_cast<unsigned long>(c.today_download_kb));  // 30
    put_kept(out, 21);                                        // 31
    if (c.info_type == INFO_DOOR_SYS_FULL) {
        put(out, date_text(DATE_BIRTH, c.birth_date));        // 32
        put_kept(out, 11);                                    // 33
        put_kept(out, 12);                                    // 34
        put(out, c.sysop_name);                               // 35
        put_upper(out, c.user_alias);                         // 36
        put(out, c.event_time);                               // 37
        put(out, c.error_free_connect ? "Y" : "N");           // 38
        // This is the reader's list again; a change to one needs the same change in the other.
        const int kept[] = {7, 13, 14, 15, 16};               // 39-43
        for (int p : kept) put_kept(out, p);
        put(out, c.login_time);                               // 44
        put(out, c.last_call_time);                           // 45
        put_kept(out, 18);                                    // 46
        put_kept(out, 19);                                    // 47
        putf(out, "%lu", static_cast<unsigned long>(c.upload_kb));    // 48
        putf(out, "%lu", static_cast<unsigned long>(c.download_kb));  // 49
        put(out, c.user_comment);                             // 50
        put_kept(out, 20);                                    // 51
        putf(out, "%u", c.msgs_posted);                       // 52
    }
    return out_close(out);
}

}  // namespace tessaline::detail
