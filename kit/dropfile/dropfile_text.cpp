// Readers and writers of the text drop files. The number beside each line
// read or written is that line's number in the file (from 1), with what it
// holds; a line only kept is copied back as it was read.
#include "kit/dropfile/dropfile_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

DropFileTextState dropfile_text;

// Line input
static size_t read_line(FILE* file, char* buffer, size_t limit, bool* ended);
static bool skip_rest(FILE* file);
static bool next_line(FILE* file);
static bool keep(FILE* file, int p);
static char* pline(int p);
// Values
static int64_t number(const char* text);
static void chop_line_end(char* text);
static void cut(char* text, size_t n);
static void to_upper(char* text);
static void copy_upto(char* field, size_t field_size, const char* text, size_t n);
// Output
struct Out;
static void put(Out& out, const char* text);
static void putf(Out& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void put_kept(Out& out, int p);

// Back to the state of program start.
void dropfile_text_reset() {
    dropfile_text = DropFileTextState{};
}

// ---------------------------------------------------------------------------
// Line input

// Reads one character as a DOS text-mode stream gives it: CR LF becomes LF,
// Ctrl-Z ends the file. Returns EOF at the end.
static int text_getc(FILE* file) {
    int c = getc(file);
    if (c == 0x1A) {
        // Everything after Ctrl-Z is past the end of a DOS text file.
        fseek(file, 0, SEEK_END);
        getc(file);
        return EOF;
    }
    if (c == '\r') {
        int next = getc(file);
        if (next == '\n') {
            ++dropfile_text.crlf_lines;
            return '\n';
        }
        if (next != EOF) ungetc(next, file);
        return '\r';
    }
    if (c == '\n') ++dropfile_text.lf_lines;
    return c;
}

// Reads one line of at most `limit` characters (its line end counted) into
// `buffer`, which must hold limit + 1 bytes, the way fgets does: it stops
// after a line end or at the limit. `ended` tells whether the line end was
// read. Returns the characters read: 0 at the end of the file, with
// `buffer` unchanged.
static size_t read_line(FILE* file, char* buffer, size_t limit, bool* ended) {
    char line[256];
    if (limit > sizeof line - 1) limit = sizeof line - 1;
    size_t n = 0;
    bool end = false;
    while (n < limit) {
        int c = text_getc(file);
        if (c == EOF) break;
        line[n++] = static_cast<char>(c);
        if (c == '\n') {
            end = true;
            break;
        }
    }
    if (n == 0) return 0;
    memcpy(buffer, line, n);
    buffer[n] = '\0';
    if (ended != nullptr) *ended = end;
    return n;
}

// Skips the rest of the physical line; false when the file ended first.
static bool skip_rest(FILE* file) {
    for (;;) {
        int c = text_getc(file);
        if (c == EOF) return false;
        if (c == '\n') return true;
    }
}

// Reads the next line into the line buffer (254 characters); false at the end.
static bool next_line(FILE* file) {
    return read_line(file, dropfile.line_buffer, 254, nullptr) > 0;
}

// The preserved-line buffer Pn (the readers make sure they exist).
static char* pline(int p) {
    return dropfile.preserved_lines[p];
}

// Readers start here: allocates the preserved-line buffers when door_init
// has not, empties them and counts line ends afresh. False without memory.
static bool begin_read() {
    dropfile_text.crlf_lines = 0;
    dropfile_text.lf_lines = 0;
    memset(dropfile_text.date_lines, 0, sizeof dropfile_text.date_lines);
    return dropfile_alloc_lines();
}

// Reads the next line into Pn (79 characters); false at the end.
static bool keep(FILE* file, int p) {
    return read_line(file, pline(p), 79, nullptr) > 0;
}

// ---------------------------------------------------------------------------
// Values

// The number at the start of the text, after blanks and an optional sign;
// 0 without digits. A value that 32 bits cannot hold is out of range and
// comes back as NUMBER_TOO_BIG (or NUMBER_TOO_SMALL with a minus sign).
constexpr int64_t NUMBER_TOO_BIG = INT64_MAX;
constexpr int64_t NUMBER_TOO_SMALL = INT64_MIN;
static int64_t number(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0xFFFFFFFFll) return negative ? NUMBER_TOO_SMALL : NUMBER_TOO_BIG;
    }
    return negative ? -value : value;
}

// The number as the field of type T keeps it: a value within 32 bits as
// its low bits (as the BBSes write them), one out of range as the largest
// (or smallest) value the field holds.
template <typename T>
static T field(int64_t value) {
    if (value == NUMBER_TOO_BIG) return std::numeric_limits<T>::max();
    if (value == NUMBER_TOO_SMALL) return std::numeric_limits<T>::min();
    return static_cast<T>(static_cast<int32_t>(value));
}

// Seconds as whole minutes, keeping a value out of range so.
static int64_t seconds_to_minutes(int64_t seconds) {
    if (seconds == NUMBER_TOO_BIG || seconds == NUMBER_TOO_SMALL) return seconds;
    return static_cast<int32_t>(seconds) / 60;
}

// A port number one lower (1 is the first port), keeping a value out of range so.
static int64_t less_one(int64_t value) {
    if (value == NUMBER_TOO_BIG || value == NUMBER_TOO_SMALL) return value;
    return static_cast<int32_t>(value) - 1;
}

// Removes one line end at the end of the text.
static void chop_line_end(char* text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
}

// Shortens the text to its first n characters.
static void cut(char* text, size_t n) {
    if (strlen(text) > n) text[n] = '\0';
}

// Upper-cases the ASCII letters of the text.
static void to_upper(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

// Copies at most n characters of the text, stopping at its line end, into
// the field.
static void copy_upto(char* field, size_t field_size, const char* text, size_t n) {
    size_t len = 0;
    while (len < n && text[len] != '\0' && text[len] != '\n') ++len;
    if (len > field_size - 1) len = field_size - 1;
    memcpy(field, text, len);
    field[len] = '\0';
}

// Names in proper case: lower case, capitals at the start of each word.
void proper_case(char* text) {
    chop_line_end(text);
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    for (char* p = text; *p; ++p) {
        bool start = p == text || p[-1] == ' ' || p[-1] == '\t' || p[-1] == ',' || p[-1] == '-' ||
                     p[-1] == '.';
        if (start && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    }
}

// Takes a date of at most 8 characters into the field and keeps the
// whole text it came from for the write-back.
static void take_date(int which, char* field, size_t field_size, const char* text) {
    copy_upto(field, field_size, text, 8);
    copy_upto(dropfile_text.date_lines[which], sizeof dropfile_text.date_lines[which], text, 79);
}

// The text to write back for a date: the line as read while the field
// still holds what was taken from it, else the field.
static const char* date_text(int which, const char* field) {
    const char* line = dropfile_text.date_lines[which];
    if (strlen(line) > 8 && strncmp(line, field, 8) == 0 && strlen(field) == 8) return line;
    return field;
}

// Shorthands for the common line rules.
#define LINE (dropfile.line_buffer)
#define FIELD(f) f, sizeof(f)

// The line buffer, cut to n, proper-cased, into the field.
static void proper_into(char* field, size_t field_size, size_t n) {
    cut(LINE, n);
    proper_case(LINE);
    str_copy(field, LINE, field_size);
}

// The line buffer, cut to n, line end removed, into the field.
static void plain_into(char* field, size_t field_size, size_t n) {
    cut(LINE, n);
    chop_line_end(LINE);
    str_copy(field, LINE, field_size);
}

// Reads a line straight into a field with the field's limit, proper-cased.
static bool field_line(FILE* file, char* field, size_t limit) {
    if (read_line(file, field, limit, nullptr) == 0) return false;
    proper_case(field);
    return true;
}

// The character at position i of the line buffer (NUL past its end).
static char line_char(size_t i) {
    return strlen(LINE) > i ? LINE[i] : '\0';
}

// The port of a "COMn" line: n - 1 for a digit n (COM0 is local, -1); the
// first port when the line has no digit there (too short, or another
// character).
static int16_t com_line_port() {
    char digit = line_char(3);
    return static_cast<int16_t>(digit >= '0' && digit <= '9' ? digit - '1' : 0);
}

// True when the upper-cased line buffer starts with 'T' (TRUE).
static bool line_true() {
    return line_char(0) == 'T' || line_char(0) == 't';
}

// ---------------------------------------------------------------------------
// DORINFO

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

// ---------------------------------------------------------------------------
// Output

// A drop file being written back, with the line end its reading used.
struct Out {
    FILE* file;
    const char* line_end;
    bool failed;
};

// Opens `path` for the write-back (contents replaced, never through a
// symbolic link in its place); false when it cannot.
static bool out_open(Out& out, const char* path) {
    out.file = path != nullptr && path[0] != '\0' ? host.replace_file->open(path, "wb") : nullptr;
    out.line_end = dropfile_text.lf_lines > dropfile_text.crlf_lines ? "\n" : "\r\n";
    out.failed = out.file == nullptr;
    return out.file != nullptr;
}

// Closes the file; false when a write failed.
static bool out_close(Out& out) {
    if (out.file == nullptr) return false;
    if (fclose(out.file) != 0) out.failed = true;
    out.file = nullptr;
    return !out.failed;
}

// Writes one line: the text (without any line end of its own), then the
// file's line end.
static void put(Out& out, const char* text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') --n;
    if (fwrite(text, 1, n, out.file) != n) out.failed = true;
    if (fputs(out.line_end, out.file) == EOF) out.failed = true;
}

// Writes one formatted line.
static void putf(Out& out, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    put(out, text);
}

// Writes Pn back as it was read (an empty line without the buffers).
static void put_kept(Out& out, int p) {
    put(out, pline(p) != nullptr ? pline(p) : "");
}

// Writes "TRUE" or "FALSE".
static void put_bool(Out& out, bool value) {
    put(out, value ? "TRUE" : "FALSE");
}

// Writes the text upper-cased.
static void put_upper(Out& out, const char* text) {
    char copy[256];
    str_copy(copy, text, sizeof copy);
    to_upper(copy);
    put(out, copy);
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

// CHAIN.TXT: 30 lines.
bool read_chain_txt(FILE* file) {
    DoorControl& c = door_control;
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 record number
    c.user_record_number = field<uint16_t>(number(LINE));
    if (!field_line(file, c.user_alias, 34)) return false;    // 2 alias
    if (!field_line(file, c.user_name, 34)) return false;     // 3 real name
    if (!field_line(file, c.call_sign, 11)) return false;     // 4 call sign
    if (!keep(file, 0)) return false;                         // 5
    if (!next_line(file)) return false;                       // 6 sex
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
    c.time_left = field<int16_t>(seconds_to_minutes(number(LINE)));
    for (int p = 3; p <= 5; ++p)                              // 17-19
        if (!keep(file, p)) return false;
    if (!next_line(file)) return false;                       // 20 speed, "KB" local
    c.baud = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 21 port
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
    return out_close(out);
}

// ---------------------------------------------------------------------------
// DOOR.SYS

// The short form, after its first line was read into the line buffer.
static bool read_door_sys_short(FILE* file) {
    DoorControl& c = door_control;
    c.info_type = INFO_DOOR_SYS_SHORT;
    proper_into(FIELD(c.user_name), 35);                      // 1 name
    if (!next_line(file)) return false;                       // 2 port, 0 local
    c.port_number = static_cast<int16_t>(LINE[0] - '1');
    if (!next_line(file)) return false;                       // 3 speed
    c.baud = c.port_number == -1 ? 0 : field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 4 minutes left
    c.time_left = field<int16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 5 G graphics, M mono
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
    if (!(strncmp(LINE, "COM", 3) == 0 && line_char(4) == ':')) return read_door_sys_short(file);
    c.info_type = INFO_DOOR_SYS_LONG;
    c.port_number = com_line_port();
    if (!keep(file, 0)) return false;                         // 2 connect speed
    c.connect_speed = field<uint32_t>(number(pline(0)));
    if (!keep(file, 1)) return false;                         // 3
    if (!next_line(file)) return false;                       // 4 node
    c.node = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 5 speed, N or Y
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
    chop_line_end(LINE);
    if (strcmp(LINE, "RIP") == 0) {
        c.user_rip = true;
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
    read_door_sys_tail(file);
    return true;
}

// DOOR.SYS written back in the form and length it was read in.
bool write_door_sys(const char* path) {
    const DoorControl& c = door_control;
    Out out{};
    if (!out_open(out, path)) return false;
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
    if (c.baud == 0)                                          // 1
        put(out, "COM0:");
    else
        putf(out, "COM%d:", c.port_number + 1);
    put_kept(out, 0);                                         // 2
    put_kept(out, 1);                                         // 3
    putf(out, "%u", c.node);                                  // 4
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
    putf(out, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(c.time_left * 60)));  // 18
    putf(out, "%d", c.time_left);                             // 19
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

// ---------------------------------------------------------------------------
// SFDOORS.DAT layout

// SFDOORS.DAT layout: 32 lines, 7 more optional.
bool read_sfdoors(FILE* file) {
    DoorControl& c = door_control;
    if (!begin_read()) return false;
    if (!next_line(file)) return false;                       // 1 record number
    c.user_record_number = field<uint16_t>(number(LINE));
    if (!next_line(file)) return false;                       // 2 name
    proper_into(FIELD(c.user_name), 35);
    if (!next_line(file)) return false;                       // 3 password
    proper_into(FIELD(c.user_password), 15);
    if (!keep(file, 0)) return false;                         // 4
    if (!next_line(file)) return false;                       // 5 speed
    c.baud = field<uint32_t>(number(LINE));
    if (!next_line(file)) return false;                       // 6 port
    c.port_number = field<int16_t>(less_one(number(LINE)));
    if (!next_line(file)) return false;                       // 7 minutes left
    c.time_left = field<int16_t>(number(LINE));
    if (!keep(file, 13) || !keep(file, 14)) return false;     // 8, 9
    if (!next_line(file)) return false;                       // 10 ANSI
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
        int minutes = field<int16_t>(number(pline(2)));
        char text[32];
        snprintf(text, sizeof text, "%.2d:%.2d", minutes / 60, minutes % 60);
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
    if (!next_line(file)) return true;                        // 34 RIP
    c.user_rip = line_true();
    if (!next_line(file)) return true;                        // 35 wants chat
    c.user_wants_chat = line_true();
    if (!keep(file, 17)) return true;                         // 36
    if (!next_line(file)) return true;                        // 37 IRQ
    c.port_irq = field<uint8_t>(number(LINE));
    if (!next_line(file)) return true;                        // 38 port address
    c.port_address = field<uint16_t>(number(LINE));
    keep(file, 18);                                           // 39
    return true;
}

// SFDOORS.DAT layout written back: 32 lines, or 39 with line 33.
bool write_sfdoors(const char* path) {
    const DoorControl& c = door_control;
    Out out{};
    if (!out_open(out, path)) return false;
    putf(out, "%u", c.user_record_number);                    // 1
    put(out, c.user_name);                                    // 2
    put(out, c.user_password);                                // 3
    put_kept(out, 0);                                         // 4
    putf(out, "%lu", static_cast<unsigned long>(c.baud));     // 5
    putf(out, "%d", c.port_number + 1);                       // 6
    putf(out, "%d", c.time_left);                             // 7
    put_kept(out, 13);                                        // 8
    put_kept(out, 14);                                        // 9
    put_bool(out, c.user_ansi);                               // 10
    putf(out, "%u", c.security_level);                        // 11
    putf(out, "%lu", static_cast<unsigned long>(c.uploads));  // 12
    putf(out, "%lu", static_cast<unsigned long>(c.downloads));  // 13
    put_kept(out, 1);                                         // 14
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
    return out_close(out);
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

// Reads and ignores n lines; false when the file ends first.
static bool skip_lines(FILE* file, int n) {
    for (int i = 0; i < n; ++i)
        if (!next_line(file)) return false;
    return true;
}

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
