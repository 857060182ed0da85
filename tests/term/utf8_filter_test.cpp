// UTF-8 callers: CP437 to UTF-8 with escape sequences untouched, and UTF-8
// to CP437 with split, unmappable and malformed sequences.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/line/utf8_filter.h"

namespace {

// Each piece stands for one write. The shared state is what lets an escape sequence continue from
// one write into the next.
std::string encode(const std::vector<std::string>& pieces) {
    Utf8Out s{};
    std::string out;
    for (const std::string& p : pieces) {
        // A single CP437 byte can need three UTF-8 bytes, as 0xC4 does (E2 94 80).
        std::vector<uint8_t> buf(p.size() * 3);
        size_t n = utf8_encode(&s, reinterpret_cast<const uint8_t*>(p.data()), p.size(), buf.data());
        out.append(reinterpret_cast<char*>(buf.data()), n);
    }
    return out;
}

std::string decode_bytewise(const std::string& in) {
    Utf8In s{};
    std::string out;
    for (char c : in) {
        // Two bytes of room for one byte in: after a pending 0xC3, the letter b releases both the
        // question mark for the broken sequence and the b itself.
        uint8_t b = static_cast<uint8_t>(c), buf[2];
        size_t n = utf8_decode(&s, &b, 1, buf);
        out.append(reinterpret_cast<char*>(buf), n);
    }
    return out;
}

// Decodes the whole input in one call, as the counterpart to decode_bytewise; both must agree.
std::string decode(const std::string& in) {
    Utf8In s{};
    std::vector<uint8_t> buf(in.size() + 1);
    size_t n = utf8_decode(&s, reinterpret_cast<const uint8_t*>(in.data()), in.size(), buf.data());
    return std::string(reinterpret_cast<char*>(buf.data()), n);
}

// Low control bytes fall into two groups: those that act on the terminal, such as BEL, TAB and CR,
// pass through, while 0x03 or 0x10 become their CP437 pictures. Text resumes right after a
// sequence's final byte, so the 0xC4 behind "\x1B[1;31mA" is converted.
TEST(Utf8Encode, TextBecomesGlyphsWhileSequencesAndControlsPassUntouched) {
    struct Row {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"box drawing rule", "\xC4\xC4", "\xE2\x94\x80\xE2\x94\x80"},
        {"bar graph block", "\xDC", "\xE2\x96\x84"},
        {"accented letter", "caf\x82", "caf\xC3\xA9"},
        {"0xFF is a no-break space", "\xFF", "\xC2\xA0"},
        {"picture controls", "\x03\x10\x7F", "\xE2\x99\xA5\xE2\x96\xBA\xE2\x8C\x82"},
        {"acting controls", std::string("\a\b\t\n\f\r\0", 7), std::string("\a\b\t\n\f\r\0", 7)},
        {"colour sequence", "\x1B[1;31mA\xC4", "\x1B[1;31mA\xE2\x94\x80"},
        {"two-byte escape", "\x1B" "7\xB3", "\x1B" "7\xE2\x94\x82"},
        {"cursor move with its parameters", "\x1B[10;20H", "\x1B[10;20H"},
    };
    for (const Row& r : rows) EXPECT_EQ(encode({r.in}), r.out) << r.name;
    // A sequence split between writes is still a sequence.
    EXPECT_EQ(encode({"\x1B", "[", "0;3", "2m\xC4"}), "\x1B[0;32m\xE2\x94\x80");
}

// One question mark stands for one rejected sequence, not for one byte. 0xE0 is a valid lead, so
// E0 80 AF is taken together and gives a single mark; 0xC0 can never lead, so C0 and AF give one
// each. A byte that interrupts a sequence is not lost: in E2 94 C3 A9 the C3 ends the first
// sequence and starts the next.
TEST(Utf8Decode, SequencesBecomeCp437AndMalformedInputBecomesOneQuestionMark) {
    struct Row {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"ASCII", "abc\r", "abc\r"},
        {"e acute", "caf\xC3\xA9", "caf\x82"},
        {"box drawing", "\xE2\x94\x80", "\xC4"},
        {"no CP437 form", "\xE2\x82\xAC" "x", "?x"},
        {"four-byte emoji", "\xF0\x9F\x98\x80" "y", "?y"},
        {"face glyph is not Ctrl-A", "\xE2\x98\xBA", "?"},
        {"stray continuation", "\x80" "a", "?a"},
        {"cut short, next key kept", "\xC3" "b", "?b"},
        {"cut short by another lead", "\xE2\x94\xC3\xA9", "?\x82"},
        {"overlong slash", "\xC0\xAF" "c", "??c"},
        {"overlong three-byte", "\xE0\x80\xAF", "?"},
        {"surrogate", "\xED\xA0\x80", "?"},
        {"beyond Unicode", "\xF4\x90\x80\x80", "?"},
        {"invalid leads", "\xF8\xFF" "d", "??d"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(decode(r.in), r.out) << r.name;
        // Byte by byte, a sequence has to be carried over in the state, with no early question
        // mark for an unfinished one.
        EXPECT_EQ(decode_bytewise(r.in), r.out) << r.name << " (split at every byte)";
    }
}

// Shows that the two directions are inverses: 0xFF, for instance, goes out as C2 A0 and comes back
// as 0xFF. The range starts at 0x20 because control pictures are not decoded back to control
// bytes.
TEST(Utf8, EveryPrintableCp437ByteSurvivesTheRoundTrip) {
    // `b` is an int because an 8-bit counter could never exceed 0xFF and the loop would not end.
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;  // the house glyph is not typed back as DEL
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(decode(encode({one})), one) << std::hex << b;
    }
}

}  // namespace
