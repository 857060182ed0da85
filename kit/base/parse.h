// Number and value syntaxes shared by the command line and the
// configuration file. Pure functions on NUL-terminated texts; they never
// read past the terminating NUL and never overflow: a number too large for
// the result is held at the result's maximum.
#pragma once

#include <cstdint>
#include <limits>

namespace tessaline::detail {

// Command-line number: leading blanks and one sign allowed, reading stops at
// the first non-digit, no digits gives 0. Held within -2^32..2^32.
int64_t parse_decimal(const char* text);

// Command-line hexadecimal number: leading blanks and an optional "0x",
// then hexadecimal digits up to the first other character. Held at 0xFFFF.
uint16_t parse_hex16(const char* text);

// Configuration number: everything up to the first digit is skipped, then a
// decimal number is read (no sign). Held at 0xFFFFFFFF.
uint32_t parse_config_number(const char* text);

// Configuration hex number: everything up to the first digit or letter A-F
// (either case) is skipped, then a hexadecimal number is read. Held at 0xFFFF.
uint16_t parse_config_hex(const char* text);

// Configuration boolean: the first character after blanks and tabs decides;
// Y, T, G (either case) or 1 mean true.
bool parse_config_bool(const char* text);

// Number list: up to three decimal numbers, each separated from the next by
// exactly one of ':', '.', ',' or ';'; blanks and tabs are skipped only
// before the first number; reading stops at any other character. Fills
// `numbers` (missing ones 0) and returns how many were read. `end`, when not
// null, receives the position where reading stopped.
int parse_number_list(const char* text, uint32_t numbers[3], const char** end);

// Time of day as a number list of hours and minutes: hours * 60 + minutes,
// held at 0xFFFF. `end` as for parse_number_list.
uint16_t parse_time_of_day(const char* text, const char** end);

// Checks of configuration values, for the reader's warnings: true when the
// text is what its syntax asks for, so that the parsers above read it
// without skipping or cutting anything.

// A decimal number of digits only, from 0 to `max`.
bool parse_config_number_ok(const char* text, uint32_t max);
// Hexadecimal digits only (after an optional '$'), from 0 to `max`.
bool parse_config_hex_ok(const char* text, uint32_t max);
// A yes-or-no word: its first character one of Y, T, G, 1 (yes) or N, F, 0 (no), either case.
bool parse_config_bool_ok(const char* text);
// Two times of day separated by blanks, each hours (0-24) and optional
// minutes (0-59) joined by one of ':', '.', ',', no later than 24:00.
bool parse_config_times_ok(const char* text);

// Converts a signed value into the range of the integer type T, holding it
// at T's minimum or maximum.
template <typename T>
constexpr T clamp_to(int64_t value) {
    constexpr int64_t lo = static_cast<int64_t>(std::numeric_limits<T>::min());
    constexpr int64_t hi = static_cast<int64_t>(std::numeric_limits<T>::max());
    return static_cast<T>(value < lo ? lo : value > hi ? hi : value);
}

}  // namespace tessaline::detail
