// The lines of the text drop files as their readers and writers take them
// (the files of kit/dropfile/ that read and write one format each; nothing
// else includes this).
//
// Principles of operation
// - A file is read as a DOS text-mode reader sees it (CR LF and LF alone
//   end a line, Ctrl-Z ends the file), one line at a time with a length
//   limit: 254 characters into the line buffer LINE, 79 into a preserved
//   line Pn (`keep`), or a field's own. The rest of a longer line is the
//   next line. begin_read starts a file: the line ends counted afresh.
// - The value rules: a number as the field of its type keeps it (`field`),
//   texts cut, proper-cased or taken plain into their fields, dates kept
//   whole beside their 8-character fields for the write-back.
// - The write-back (`Out`) replaces the file and ends each line with the
//   line end most of the file's lines had when read.
// - The names are short, as the formats use them on every line; they live
//   in namespace text_lines, which each format's file uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text.h"

namespace tessaline::detail::text_lines {

// Shorthands for the common line rules: the line buffer, and a field with its size.
#define LINE (dropfile.line_buffer)
#define FIELD(f) f, sizeof(f)

// Line input
size_t read_line(FILE* file, char* buffer, size_t limit, bool* ended);
bool skip_rest(FILE* file);
bool next_line(FILE* file);
char* pline(int p);
bool begin_read();
bool keep(FILE* file, int p);
bool skip_lines(FILE* file, int n);

// Values
constexpr int64_t NUMBER_TOO_BIG = INT64_MAX;
constexpr int64_t NUMBER_TOO_SMALL = INT64_MIN;
int64_t number(const char* text);
// The number as the field of type T keeps it: a value within 32 bits as
// its low bits (as the BBSes write them), one out of range as the largest
// (or smallest) value the field holds.
template <typename T>
T field(int64_t value) {
    if (value == NUMBER_TOO_BIG) return std::numeric_limits<T>::max();
    if (value == NUMBER_TOO_SMALL) return std::numeric_limits<T>::min();
    return static_cast<T>(static_cast<int32_t>(value));
}

int64_t seconds_to_minutes(int64_t seconds);
int64_t less_one(int64_t value);
void chop_line_end(char* text);
void cut(char* text, size_t n);
void to_upper(char* text);
void copy_upto(char* field, size_t field_size, const char* text, size_t n);
void take_date(int which, char* field, size_t field_size, const char* text);
const char* date_text(int which, const char* field);
void proper_into(char* field, size_t field_size, size_t n);
void plain_into(char* field, size_t field_size, size_t n);
bool field_line(FILE* file, char* field, size_t limit);
char line_char(size_t i);
int16_t com_line_port();
bool line_true();

// Output
// A drop file being written back, with the line end its reading used.
struct Out {
    FILE* file;
    const char* line_end;
    bool failed;
};

bool out_open(Out& out, const char* path);
bool out_close(Out& out);
void put(Out& out, const char* text);
void putf(Out& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put_kept(Out& out, int p);
void put_bool(Out& out, bool value);
void put_upper(Out& out, const char* text);

}  // namespace tessaline::detail::text_lines
