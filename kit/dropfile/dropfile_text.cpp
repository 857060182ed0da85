// The text drop files' shared parts: the readers' and writers' state, and
// the lines as the formats read and write them (kit/dropfile/dropfile_text_lines.h):
// a DOS text-mode reader with length limits, the preserved lines, the value
// rules, the write-back's line writer with the file's own line end. Each
// format is a file of its own (dropfile_dorinfo.cpp, dropfile_chain.cpp,
// dropfile_doorsys.cpp, dropfile_sfdoors.cpp, dropfile_callinfo.cpp).
#include "kit/dropfile/dropfile_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "kit/base/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text_lines.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

DropFileTextState dropfile_text;

// Back to the state of program start.
void dropfile_text_reset() {
    dropfile_text = DropFileTextState{};
}

// Names in proper case: lower case, capitals at the start of each word.
void proper_case(char* text) {
    text_lines::chop_line_end(text);
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    for (char* p = text; *p; ++p) {
        bool start = p == text || p[-1] == ' ' || p[-1] == '\t' || p[-1] == ',' || p[-1] == '-' ||
                     p[-1] == '.';
        if (start && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    }
}

namespace text_lines {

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
size_t read_line(FILE* file, char* buffer, size_t limit, bool* ended) {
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
bool skip_rest(FILE* file) {
    for (;;) {
        int c = text_getc(file);
        if (c == EOF) return false;
        if (c == '\n') return true;
    }
}

// Reads the next line into the line buffer (254 characters); false at the end.
bool next_line(FILE* file) {
    return read_line(file, dropfile.line_buffer, 254, nullptr) > 0;
}

// The preserved-line buffer Pn (the readers make sure they exist).
char* pline(int p) {
    return dropfile.preserved_lines[p];
}

// Readers start here: allocates the preserved-line buffers when door_init
// has not, empties them and counts line ends afresh. False without memory.
bool begin_read() {
    dropfile_text.crlf_lines = 0;
    dropfile_text.lf_lines = 0;
    memset(dropfile_text.date_lines, 0, sizeof dropfile_text.date_lines);
    return dropfile_alloc_lines();
}

// Reads the next line into Pn (79 characters); false at the end.
bool keep(FILE* file, int p) {
    return read_line(file, pline(p), 79, nullptr) > 0;
}

// Reads and ignores n lines; false when the file ends first.
bool skip_lines(FILE* file, int n) {
    for (int i = 0; i < n; ++i)
        if (!next_line(file)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Values

// The number at the start of the text, after blanks and an optional sign;
// 0 without digits. A value that 32 bits cannot hold is out of range and
// comes back as NUMBER_TOO_BIG (or NUMBER_TOO_SMALL with a minus sign).
int64_t number(const char* text) {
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

// Seconds as whole minutes, keeping a value out of range so.
int64_t seconds_to_minutes(int64_t seconds) {
    if (seconds == NUMBER_TOO_BIG || seconds == NUMBER_TOO_SMALL) return seconds;
    return static_cast<int32_t>(seconds) / 60;
}

// A port number one lower (1 is the first port), keeping a value out of range so.
int64_t less_one(int64_t value) {
    if (value == NUMBER_TOO_BIG || value == NUMBER_TOO_SMALL) return value;
    return static_cast<int32_t>(value) - 1;
}

// Removes one line end at the end of the text.
void chop_line_end(char* text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
}

// Shortens the text to its first n characters.
void cut(char* text, size_t n) {
    if (strlen(text) > n) text[n] = '\0';
}

// Upper-cases the ASCII letters of the text.
void to_upper(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

// Copies at most n characters of the text, stopping at its line end, into
// the field.
void copy_upto(char* field, size_t field_size, const char* text, size_t n) {
    size_t len = 0;
    while (len < n && text[len] != '\0' && text[len] != '\n') ++len;
    if (len > field_size - 1) len = field_size - 1;
    memcpy(field, text, len);
    field[len] = '\0';
}

// Takes a date of at most 8 characters into the field and keeps the
// whole text it came from for the write-back.
void take_date(int which, char* field, size_t field_size, const char* text) {
    copy_upto(field, field_size, text, 8);
    copy_upto(dropfile_text.date_lines[which], sizeof dropfile_text.date_lines[which], text, 79);
}

// The text to write back for a date: the line as read while the field
// still holds what was taken from it, else the field.
const char* date_text(int which, const char* field) {
    const char* line = dropfile_text.date_lines[which];
    if (strlen(line) > 8 && strncmp(line, field, 8) == 0 && strlen(field) == 8) return line;
    return field;
}

// The line buffer, cut to n, proper-cased, into the field.
void proper_into(char* field, size_t field_size, size_t n) {
    cut(LINE, n);
    proper_case(LINE);
    str_copy(field, LINE, field_size);
}

// The line buffer, cut to n, line end removed, into the field.
void plain_into(char* field, size_t field_size, size_t n) {
    cut(LINE, n);
    chop_line_end(LINE);
    str_copy(field, LINE, field_size);
}

// Reads a line straight into a field with the field's limit, proper-cased.
bool field_line(FILE* file, char* field, size_t limit) {
    if (read_line(file, field, limit, nullptr) == 0) return false;
    proper_case(field);
    return true;
}

// The character at position i of the line buffer (NUL past its end).
char line_char(size_t i) {
    return strlen(LINE) > i ? LINE[i] : '\0';
}

// The port of a "COMn" line: n - 1 for a digit n (COM0 is local, -1); the
// first port when the line has no digit there (too short, or another
// character).
int16_t com_line_port() {
    char digit = line_char(3);
    return static_cast<int16_t>(digit >= '0' && digit <= '9' ? digit - '1' : 0);
}

// True when the upper-cased line buffer starts with 'T' (TRUE).
bool line_true() {
    return line_char(0) == 'T' || line_char(0) == 't';
}

// ---------------------------------------------------------------------------
// Output

// Opens `path` for the write-back (contents replaced, never through a
// symbolic link in its place); false when it cannot.
bool out_open(Out& out, const char* path) {
    out.file = path != nullptr && path[0] != '\0' ? host.replace_file->open(path, "wb") : nullptr;
    out.line_end = dropfile_text.lf_lines > dropfile_text.crlf_lines ? "\n" : "\r\n";
    out.failed = out.file == nullptr;
    return out.file != nullptr;
}

// Closes the file; false when a write failed.
bool out_close(Out& out) {
    if (out.file == nullptr) return false;
    if (fclose(out.file) != 0) out.failed = true;
    out.file = nullptr;
    return !out.failed;
}

// Writes one line: the text (without any line end of its own), then the
// file's line end.
void put(Out& out, const char* text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') --n;
    if (fwrite(text, 1, n, out.file) != n) out.failed = true;
    if (fputs(out.line_end, out.file) == EOF) out.failed = true;
}

// Writes one formatted line.
void putf(Out& out, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    put(out, text);
}

// Writes Pn back as it was read (an empty line without the buffers).
void put_kept(Out& out, int p) {
    put(out, pline(p) != nullptr ? pline(p) : "");
}

// Writes "TRUE" or "FALSE".
void put_bool(Out& out, bool value) {
    put(out, value ? "TRUE" : "FALSE");
}

// Writes the text upper-cased.
void put_upper(Out& out, const char* text) {
    char copy[256];
    str_copy(copy, text, sizeof copy);
    to_upper(copy);
    put(out, copy);
}

}  // namespace text_lines

}  // namespace tessaline::detail
