// Texts of the data files (code page 437, NUL-ended fields) for the
// terminal, the export formats and back from the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The field up to its NUL (or whole) as UTF-8, each byte its CP437 glyph.
std::string admin_text_utf8(const char* field, size_t size);
// The field up to its NUL as plain ASCII: printable ASCII as it is, any
// other byte as '?'.
std::string admin_text_ascii(const char* field, size_t size);
// The field for the terminal: UTF-8 or ASCII.
std::string admin_text_terminal(const char* field, size_t size, bool utf8);
// Converts command-line text (UTF-8) to CP437 as a caller's typing would:
// printable characters only, at most `max` of them, not empty. False with a
// message when it cannot.
bool admin_text_from_utf8(const std::string& in, size_t max, std::string* out, std::string* error);
// Number of characters of a UTF-8 string (for column padding).
size_t admin_utf8_width(const std::string& s);
// Calendar seconds as ISO 8601 in UTC ("2026-12-23T22:00:53Z").
std::string admin_iso8601(int32_t created);
// Calendar seconds as a local date and time ("2026-12-23 22:00").
std::string admin_local_time(int32_t created);
// "1 vote", "2 votes": the count and the word that fits it.
std::string admin_count(int64_t n, const char* one, const char* many);
// True when the locale variables (LC_ALL, LC_CTYPE, LANG) ask for UTF-8.
bool admin_locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
