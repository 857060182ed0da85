// Number and value syntaxes of the command line and the configuration file.
#include "kit/base/parse.h"

namespace tessaline::detail {

namespace {

// Cap on the magnitude parse_decimal reads: one past the largest uint32_t, so a value too big for
// 32 bits still shows as too big after the cap, and negating it stays inside int64_t.
constexpr int64_t DECIMAL_LIMIT = int64_t(1) << 32;

// True for a decimal digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Value of a hexadecimal digit, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads decimal digits at *p, advancing it; held at `limit`.
uint64_t read_digits(const char*& p, uint64_t limit) {
    uint64_t value = 0;
    while (is_digit(*p)) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Capping at each digit keeps the next multiplication inside 64 bits for the limits used
        // here. The loop still consumes the remaining digits, so p ends after the whole number:
        // with limit 100, "1234" goes 1, 12, 100, 100.
        if (value > limit) value = limit;
        ++p;
    }
    return value;
}

// Reads hexadecimal digits at p; held at 0xFFFF.
uint16_t read_hex(const char* p) {
    uint32_t value = 0;
    for (int d; (d = hex_value(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<uint32_t>(d);
        if (value > 0xFFFF) value = 0xFFFF;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

int64_t parse_decimal(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    // Steps over one sign only; in "--5" the second '-' is no digit, so the result is 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = static_cast<int64_t>(read_digits(p, DECIMAL_LIMIT));
    return negative ? -value : value;
}

uint16_t parse_hex16(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // The tests run left to right, so p[2] is read only after p[1] proved not to be the
    // terminator.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) p += 2;
    return read_hex(p);
}

uint32_t parse_config_number(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p != '\0' && !is_digit(*p)) ++p;
    return static_cast<uint32_t>(read_digits(p, 0xFFFFFFFFu));
}

// A '$' or a blank is passed over, so "$3F8" gives 0x3F8, but a letter A-F in a leading word
// already starts the number.
uint16_t parse_config_hex(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p != '\0' && hex_value(*p) < 0) ++p;
    return read_hex(p);
}

bool parse_config_bool(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    switch (*p) {
    case 'Y': case 'y': case 'T': case 't': case 'G': case 'g': case '1':
        return true;
    default:
        return false;
    }
}

int parse_number_list(const char* text, uint32_t numbers[3], const char** end) {
    numbers[0] = numbers[1] = numbers[2] = 0;
    const char* p = text == nullptr ? "" : text;
    while (*p == ' ' || *p == '\t') ++p;
    int count = 0;
    while (count < 3 && is_digit(*p)) {
        numbers[count++] = static_cast<uint32_t>(read_digits(p, 0xFFFFFFFFu));
        // A separator is consumed only when a digit follows and a slot is free: "12:30:" stops at
        // the last ':', and "1:2:3:4" stops before ":4".
        if (count < 3 && (*p == ':' || *p == '.' || *p == ',' || *p == ';') && is_digit(p[1])) {
            ++p;
        } else {
            break;
        }
    }
    if (end != nullptr) *end = p;
    return count;
}

uint16_t parse_time_of_day(const char* text, const char** end) {
    uint32_t n[3];
    parse_number_list(text, n, end);
    // Widened first because hours may be as large as 0xFFFFFFFF. "14:30" gives 870; a third number
    // is read past but not counted, and minutes above 59 are simply added.
    uint64_t minutes = uint64_t(n[0]) * 60 + n[1];
    return static_cast<uint16_t>(minutes > 0xFFFF ? 0xFFFF : minutes);
}

bool parse_config_number_ok(const char* text, uint32_t max) {
    if (text == nullptr || !is_digit(*text)) return false;
    const char* p = text;
    // The cap is one above max, so an excess stays visible: with max 255, "300" is held at 256 and
    // fails. Widening before the addition keeps max 0xFFFFFFFF from wrapping to 0.
    uint64_t value = read_digits(p, uint64_t(max) + 1);
    return *p == '\0' && value <= max;
}

bool parse_config_hex_ok(const char* text, uint32_t max) {
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '$') ++p;
    if (hex_value(*p) < 0) return false;
    uint64_t value = 0;
    for (int d; (d = hex_value(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<uint64_t>(d);
        // Leaving at the first excess also bounds value before the next multiplication, so long
        // digit strings cannot overflow it.
        if (value > max) return false;
    }
    return *p == '\0';
}

bool parse_config_bool_ok(const char* text) {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t') ++text;
    switch (*text) {
    // The first row must match the true cases of parse_config_bool, or a value could be accepted
    // here and read differently there.
    case 'Y': case 'y': case 'T': case 't': case 'G': case 'g': case '1':
    case 'N': case 'n': case 'F': case 'f': case '0':
        return true;
    default:
        return false;
    }
}

// One time of day at p (hours, then optional minutes after one separator),
// advancing p; false when it is not one or is later than 24:00.
static bool time_of_day_ok(const char*& p) {
    if (!is_digit(*p)) return false;
    // 100 lies above both the hour and minute bounds, so a capped number still fails the final
    // test.
    uint64_t hours = read_digits(p, 100), minutes = 0;
    if ((*p == ':' || *p == '.' || *p == ',') && is_digit(p[1])) {
        ++p;
        minutes = read_digits(p, 100);
    }
    // The sum is what limits hour 24: "24:00" gives 1440 and passes, "24:01" fails.
    return minutes <= 59 && hours * 60 + minutes <= 24 * 60;
}

bool parse_config_times_ok(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    if (!time_of_day_ok(p)) return false;
    if (*p != ' ' && *p != '\t') return false;
    while (*p == ' ' || *p == '\t') ++p;
    // The call must come first because it moves p; only then does the terminator test reject
    // trailing text, even a blank.
    return time_of_day_ok(p) && *p == '\0';
}

}  // namespace tessaline::detail
