// CP437 and UTF-8, dates.
#include "admin/text.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "app/records.h"
#include "kit/platform/cp437.h"
#include "kit/tessaline.h"

// The field's glyphs as UTF-8.
std::string admin_text_utf8(const char* field, size_t size) {
    size_t length = record_text_length(field, size);
    std::string out;
    char glyph[3];
    for (size_t i = 0; i < length; ++i) {
        int n = cp437_glyph_utf8(static_cast<uint8_t>(field[i]), glyph);
        out.append(glyph, static_cast<size_t>(n));
    }
    return out;
}

// The field with everything but printable ASCII as '?'.
std::string admin_text_ascii(const char* field, size_t size) {
    size_t length = record_text_length(field, size);
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        auto ch = static_cast<unsigned char>(field[i]);
        out += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
    }
    return out;
}

// UTF-8 or ASCII by the terminal's character set.
std::string admin_text_terminal(const char* field, size_t size, bool utf8) {
    return utf8 ? admin_text_utf8(field, size) : admin_text_ascii(field, size);
}

// Decodes one UTF-8 character at in[*at]; -1 when the bytes are not UTF-8.
static long next_code(const std::string& in, size_t* at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
    unsigned char first = byte(*at);
    int extra;
    uint32_t code;
    if (first < 0x80) {
        ++*at;
        return first;
    } else if ((first & 0xE0) == 0xC0) {
        extra = 1;
        code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        extra = 2;
        code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        extra = 3;
        code = first & 0x07;
    } else {
        return -1;
    }
    if (*at + static_cast<size_t>(extra) >= in.size()) return -1;  // cut short
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = byte(*at + static_cast<size_t>(i));
        if ((next & 0xC0) != 0x80) return -1;
        code = code << 6 | (next & 0x3F);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    *at += static_cast<size_t>(extra) + 1;
    return static_cast<long>(code);
}

// Command-line text to CP437 with the caller's limits.
bool admin_text_from_utf8(const std::string& in, size_t max, std::string* out, std::string* error) {
    out->clear();
    size_t at = 0;
    while (at < in.size()) {
        long code = next_code(in, &at);
        if (code < 0) {
            *error = "the text is not valid UTF-8";
            return false;
        }
        int ch = cp437_from_unicode(static_cast<uint32_t>(code));
        if (ch < 0) {
            char hex[24];  // room for any unsigned long, though a code point has at most six digits
            snprintf(hex, sizeof hex, "U+%04lX", static_cast<unsigned long>(code));
            *error = std::string("the character ") + hex + " has no place in code page 437";
            return false;
        }
        *out += static_cast<char>(ch);
    }
    if (out->empty()) {
        *error = "the text is empty";
        return false;
    }
    if (out->size() > max) {
        *error = "the text has " + std::to_string(out->size()) + " characters; at most " + std::to_string(max) +
                 " fit";
        return false;
    }
    return true;
}

// Counts the bytes that start a character.
size_t admin_utf8_width(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The stored seconds as the door wrote them (an unsigned 32-bit time).
static time_t stored_time(int32_t created) {
    return static_cast<time_t>(static_cast<uint32_t>(created));
}

// UTC, ISO 8601 with seconds.
std::string admin_iso8601(int32_t created) {
    time_t t = stored_time(created);
    struct tm utc {};
    if (gmtime_r(&t, &utc) == nullptr) utc = tm{};
    char out[80];
    snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
             utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}

// Local time to the minute.
std::string admin_local_time(int32_t created) {
    time_t t = stored_time(created);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) local = tm{};
    char out[80];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min);
    return out;
}

// The first locale variable that is set decides, as setlocale() would.
bool admin_locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* value = nullptr;
    for (const char* v : {lc_all, lc_ctype, lang}) {
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return false;
    std::string lower;
    for (const char* p = value; *p; ++p) lower += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string admin_count(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
