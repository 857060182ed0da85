// Value syntaxes of the configuration file: number lists, times of day,
// numbers, hex numbers and booleans.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "kit/base/parse.h"
#include "kit/tessaline.h"

namespace {

TEST(ConfigValues, NumberLists) {
    struct Case {
        const char* text;
        int count;
        uint32_t a, b, c;
        const char* rest;  // where reading stopped
    };
    // Leading blanks are skipped, but whatever follows the last number is left in rest. At most
    // three numbers are taken, so "1;2;3;4" stops before ";4".
    const Case cases[] = {
        {"1:30", 2, 1, 30, 0, ""},
        {" \t0:1:45 x", 3, 0, 1, 45, " x"},
        {"1.2,3", 3, 1, 2, 3, ""},
        {"1;2;3;4", 3, 1, 2, 3, ";4"},
        {"12", 1, 12, 0, 0, ""},
        {"9: 30", 1, 9, 0, 0, ": 30"},    // exactly one separator, then a digit
        {"9::30", 1, 9, 0, 0, "::30"},
        {"x9", 0, 0, 0, 0, "x9"},         // no skipping of other characters
        {"", 0, 0, 0, 0, ""},
        {"99999999999999999999:7", 2, 0xFFFFFFFFu, 7, 0, ""},
    };
    for (const Case& c : cases) {
        // Left uninitialized on purpose of the check: the parser must write all three slots, zeros
        // included, even when it returns 0.
        uint32_t n[3];
        const char* end = nullptr;
        EXPECT_EQ(parse_number_list(c.text, n, &end), c.count) << c.text;
        EXPECT_EQ(n[0], c.a) << c.text;
        EXPECT_EQ(n[1], c.b) << c.text;
        EXPECT_EQ(n[2], c.c) << c.text;
        EXPECT_EQ(std::string(end), c.rest) << c.text;
    }
}

TEST(ConfigValues, TimesOfDay) {
    EXPECT_EQ(parse_time_of_day("9:00", nullptr), 540);
    // Minutes since midnight: 17 * 60 + 30 = 1050.
    EXPECT_EQ(parse_time_of_day("17:30", nullptr), 1050);
    EXPECT_EQ(parse_time_of_day("23.59", nullptr), 1439);
    EXPECT_EQ(parse_time_of_day("8", nullptr), 480);
    // 99999 * 60 is far beyond 16 bits, so the result is held at 0xFFFF instead of wrapping.
    EXPECT_EQ(parse_time_of_day("99999:0", nullptr), 0xFFFF);
}

TEST(ConfigValues, NumbersHexAndBooleans) {
    EXPECT_EQ(parse_config_number("about 25 minutes"), 25u);
    EXPECT_EQ(parse_config_number("-5"), 5u);  // no sign
    EXPECT_EQ(parse_config_number("none"), 0u);
    // One more than 32 bits can hold, expected to saturate, not wrap to 0.
    EXPECT_EQ(parse_config_number("4294967296"), 0xFFFFFFFFu);
    EXPECT_EQ(parse_config_hex("2F8"), 0x2F8);
    // None of the letters in "port" is a hex digit, so reading starts at 3 and ends at h.
    EXPECT_EQ(parse_config_hex("port 3e8h"), 0x3E8);
    EXPECT_EQ(parse_config_hex("12345"), 0xFFFF);
    for (const char* yes : {"Yes", "y", " true", "\tGraphics", "1"}) EXPECT_TRUE(parse_config_bool(yes)) << yes;
    // Unlike the number parsers, this one doesn't search ahead: the 1 in "x1" doesn't count.
    for (const char* no : {"No", "false", "0", "", "off", "x1"}) EXPECT_FALSE(parse_config_bool(no)) << no;
}

}  // namespace
