// The local terminal emulator: ANSI subset, AVATAR commands, display codes,
// state carried across calls, and hostile input.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/display/emulator.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"
#include "tests/display/screen_dump.h"

namespace {

// Drives the terminal emulator with raw byte strings and checks what is left on the screen: cell
// characters, cursor and attribute. SetUp puts the global screen, door and parser state into a
// known start, with an 80 x 25 window and display codes off. A test then calls feed and reads the
// result back through info(), screen_row and screen_attr. Screen and parser state carry over from
// one feed to the next, so the order of the steps within a test matters, and later expectations
// build on earlier ones.
class EmulatorTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit_state.kit_initialised = true;  // no start-up in these tests
        door_control.display_codes_off = true;
        scr_init();
        scr_window(1, 1, 80, 25);
        emu_reset();
    }
    // Feeds raw bytes (NUL allowed) to the emulator, local only.
    void feed(const std::string& bytes, bool send = false) {
        // The length is passed separately, so NUL bytes reach the emulator. A test that needs a
        // NUL must build its std::string with an explicit length, or the literal ends at the first
        // \x00.
        emu_write_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()), send);
    }
    ScrTextInfo info() {
        ScrTextInfo i{};
        scr_get_text_info(&i);
        return i;
    }
};

TEST_F(EmulatorTest, ClearScreenOnlyForParameterTwo) {
    feed("hello");
    // A missing parameter and 0 both leave the text alone. Only 2 clears, and it also homes the
    // cursor.
    feed("\x1b[J\x1b[0J");
    EXPECT_EQ(screen_row(1), "hello");
    feed("\x1b[2J");
    EXPECT_EQ(screen_row(1), "");
    EXPECT_EQ(info().cursor_x, 1);
    EXPECT_EQ(info().cursor_y, 1);
}

// Attributes hold the foreground in the low four bits, the background in bits 4-6 and blink in bit
// 7.
struct ColourCase {
    const char* name;
    uint8_t start;
    const char* sequence;
    uint8_t expected;
};

class EmulatorColourTest : public EmulatorTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(EmulatorColourTest, SelectGraphicRendition) {
    const ColourCase& c = GetParam();
    // The screen and door_control each keep the attribute. Both start equal here, because the
    // sequence must leave both at the expected value.
    scr_set_attrib(c.start);
    door_control.current_attrib = c.start;
    feed(c.sequence);
    EXPECT_EQ(info().attribute, c.expected);
    EXPECT_EQ(door_control.current_attrib, c.expected);
}

// ANSI and PC colour numbers differ in bit order: ANSI red 1 is PC 4, so 1;31 gives 4 + 8 = 0x0C,
// and 36;44 gives foreground 3 on background 1 = 0x13. Reverse swaps the two halves, 0x0E to 0xE0.
// Underline sets the colour to 1 but keeps the bright bit, 0x4F to 0x49. Conceal copies the
// background into the foreground, 0x1F to 0x11. A new background keeps blink: 0x87 becomes 0x80 +
// 0x10 + 7 = 0x97.
INSTANTIATE_TEST_SUITE_P(
    Sgr, EmulatorColourTest,
    ::testing::Values(ColourCase{"BrightRed", 0x07, "\x1b[1;31m", 0x0C},
                      ColourCase{"Reverse", 0x0E, "\x1b[7m", 0xE0},
                      ColourCase{"NoParameters", 0x1E, "\x1b[m", 0x07},
                      ColourCase{"Reset", 0x1E, "\x1b[0m", 0x07},
                      ColourCase{"Dim", 0x0F, "\x1b[2m", 0x07},
                      ColourCase{"Underline", 0x4F, "\x1b[4m", 0x49},
                      ColourCase{"Blink", 0x07, "\x1b[5m", 0x87},
                      ColourCase{"Conceal", 0x1F, "\x1b[8m", 0x11},
                      ColourCase{"BackgroundKeepsBlink", 0x87, "\x1b[44m", 0x97},
                      ColourCase{"CyanOnBlue", 0x07, "\x1b[36;44m", 0x13},
                      ColourCase{"UnknownIgnored", 0x07, "\x1b[99m", 0x07}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(EmulatorTest, OverlongParameterAbandonsTheSequence) {
    // Three digits are the limit. The fourth is swallowed as the sequence is dropped, so only the
    // m after it is drawn, and the colour stays as it was.
    feed("\x1b[1234m");
    EXPECT_EQ(screen_row(1), "m");
    EXPECT_EQ(info().attribute, 0x07);
}

TEST_F(EmulatorTest, EleventhParameterAbandonsTheSequence) {
    // The semicolon before 31 is the last byte swallowed. From there on the input is plain text,
    // so 31m is drawn and sets no colour.
    feed("\x1b[1;1;1;1;1;1;1;1;1;1;1;31mX");
    EXPECT_EQ(screen_row(1), "31mX");
}

TEST_F(EmulatorTest, CursorPositionRules) {
    // An empty column counts as 1.
    feed("\x1b[5;H");
    EXPECT_EQ(info().cursor_y, 5);
    EXPECT_EQ(info().cursor_x, 1);
    // A lone 0 returns to column 1 of the current row, unlike the bare ESC[H below, which goes to
    // the top left.
    feed("abc\x1b[0H");
    EXPECT_EQ(info().cursor_y, 5);
    EXPECT_EQ(info().cursor_x, 1);
    feed("\x1b[10;20H");
    EXPECT_EQ(info().cursor_y, 10);
    EXPECT_EQ(info().cursor_x, 20);
    feed("\x1b[H");
    EXPECT_EQ(info().cursor_y, 1);
    EXPECT_EQ(info().cursor_x, 1);
    feed("\x1b[0;0H");  // 0 ends on the last row and column
    EXPECT_EQ(info().cursor_y, 25);
    EXPECT_EQ(info().cursor_x, 80);
    // 999 is the largest value three digits allow, and it is held to the last row and column.
    feed("\x1b[999;999H");
    EXPECT_EQ(info().cursor_y, 25);
    EXPECT_EQ(info().cursor_x, 80);
}

TEST_F(EmulatorTest, CursorMovesAreHeldOnScreen) {
    feed("\x1b[10;10H\x1b[3A");
    EXPECT_EQ(info().cursor_y, 7);
    feed("\x1b[50A");
    EXPECT_EQ(info().cursor_y, 1);
    // A missing count moves by one.
    feed("\x1b[B");
    EXPECT_EQ(info().cursor_y, 2);
    feed("\x1b[200C");
    EXPECT_EQ(info().cursor_x, 80);
    feed("\x1b[D");
    EXPECT_EQ(info().cursor_x, 79);
    // Saves column 79 of row 2, moves away and comes back to it.
    feed("\x1b[s\x1b[1;1H\x1b[u");
    EXPECT_EQ(info().cursor_x, 79);
    EXPECT_EQ(info().cursor_y, 2);
    feed("\x1b[?9h");
    EXPECT_EQ(info().cursor_x, 1);
    EXPECT_EQ(info().cursor_y, 1);
}

TEST_F(EmulatorTest, ClearToEndOfLine) {
    // The clear includes the cursor's own cell: from column 3, c to f go and ab stays.
    feed("abcdef\x1b[1;3H\x1b[K");
    EXPECT_EQ(screen_row(1), "ab");
    // Parameter 1 has no effect on the row, even with the cursor on its first cell.
    feed("\x1b[1;1H\x1b[1K");
    EXPECT_EQ(screen_row(1), "ab");
}

TEST_F(EmulatorTest, EscapeWithoutBracketDrawsBothGlyphs) {
    feed("\x1bQ");
    std::string row = screen_row(1);
    // Must be an ASSERT, since the lines below index both characters.
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], '\x1b');
    EXPECT_EQ(row[1], 'Q');
}

TEST_F(EmulatorTest, AvatarGotoRepeatAndPattern) {
    // The operands are row, then column: 0x0a is 10 and 0x14 is 20.
    feed(std::string("\x16\x08\x0a\x14", 4));
    EXPECT_EQ(info().cursor_y, 10);
    EXPECT_EQ(info().cursor_x, 20);
    // 0xc8 repeats the dash 200 times, which wraps as 80 + 80 + 40.
    feed("\x1b[1;1H\x19-\xc8");
    EXPECT_EQ(screen_row(1), std::string(80, '-'));
    EXPECT_EQ(screen_row(2), std::string(80, '-'));
    EXPECT_EQ(screen_row(3), std::string(40, '-'));
    // The operands are the pattern's length 3, its bytes and the count 2. The literal is split
    // because a, b and c are hex digits and would otherwise extend the \x03 escape.
    feed("\x1b[5;1H\x16\x19\x03" "abc\x02");
    EXPECT_EQ(screen_row(5), "abcabc");
}

TEST_F(EmulatorTest, AvatarAttributeAndBlink) {
    feed("\x16\x01\x1e");
    EXPECT_EQ(info().attribute, 0x1E);
    // Blink only adds bit 7 to the colour in force: 0x1E + 0x80 = 0x9E.
    feed("\x16\x02");
    EXPECT_EQ(info().attribute, 0x9E);
    EXPECT_EQ(door_control.current_attrib, 0x9E);
}

TEST_F(EmulatorTest, AvatarScrollDownMovesRowsAndBlanks) {
    for (int r = 1; r <= 10; ++r) feed("\x1b[" + std::to_string(r) + ";1Hrow" + std::to_string(r));
    // The operands are line count, top, left, bottom and right: 2 lines over rows 1-10, columns
    // 1-80. Row 1 lands on row 3, and rows 9 and 10 drop out of the area.
    feed(std::string("\x16\x0b\x02\x01\x01\x0a\x50", 7));
    EXPECT_EQ(screen_row(1), "");
    EXPECT_EQ(screen_row(2), "");
    for (int r = 3; r <= 10; ++r) EXPECT_EQ(screen_row(r), "row" + std::to_string(r - 2)) << r;
}

TEST_F(EmulatorTest, AvatarScrollUpAndWholeAreaBlank) {
    for (int r = 1; r <= 4; ++r) feed("\x1b[" + std::to_string(r) + ";1Hrow" + std::to_string(r));
    feed(std::string("\x16\x0a\x01\x01\x01\x04\x50", 7));
    EXPECT_EQ(screen_row(1), "row2");
    EXPECT_EQ(screen_row(3), "row4");
    EXPECT_EQ(screen_row(4), "");
    feed(std::string("\x16\x0a\x00\x01\x01\x04\x50", 7));  // k 0 blanks the area
    EXPECT_EQ(screen_row(1), "");
    EXPECT_EQ(screen_row(3), "");
}

TEST_F(EmulatorTest, AvatarScrollAreaBeyondTheWindowLeavesTheStatusLine) {
    // The window is moved to the last two rows just to write the status lines, then shrunk to rows
    // 1-23 so that they lie outside it.
    scr_window(1, 24, 80, 25);
    feed("status one\r\nstatus two");
    scr_window(1, 1, 80, 23);
    for (int r = 1; r <= 23; ++r) feed("\x1b[" + std::to_string(r) + ";1Hrow" + std::to_string(r));
    // The bottom row 25 is cut to the window's 23, so row21 ends on row 23, and row22 and row23
    // are lost.
    feed(std::string("\x16\x0b\x02\x01\x01\x19\x50", 7));  // down 2 over rows 1-25
    EXPECT_EQ(screen_row(24), "status one");
    EXPECT_EQ(screen_row(25), "status two");
    EXPECT_EQ(screen_row(2), "");
    EXPECT_EQ(screen_row(3), "row1");
    EXPECT_EQ(screen_row(23), "row21");
    feed(std::string("\x16\x0a\x01\x01\x01\xff\xff", 7));  // up 1 over rows 1-255, columns 1-255
    EXPECT_EQ(screen_row(2), "row1");
    EXPECT_EQ(screen_row(22), "row21");
    EXPECT_EQ(screen_row(23), "");
    EXPECT_EQ(screen_row(24), "status one");
}

TEST_F(EmulatorTest, AvatarFillFromTheCursor) {
    // The size operands are one less than the area: 1 and 3 fill 2 rows by 4 columns with the
    // cursor at the top left. The cursor does not move.
    feed(std::string("\x1b[2;3H\x16\x0d\x1f*\x01\x03", 12));
    EXPECT_EQ(screen_row(2), "  ****");
    EXPECT_EQ(screen_row(3), "  ****");
    EXPECT_EQ(screen_row(4), "");
    EXPECT_EQ(screen_attr(2, 3), 0x1F);
    EXPECT_EQ(info().cursor_x, 3);
    EXPECT_EQ(info().cursor_y, 2);
}

TEST_F(EmulatorTest, InsertModeAndDeleteCharacter) {
    feed("abcdef\x1b[1;3H\x16\x09XY");
    EXPECT_EQ(screen_row(1), "abXYcdef");
    feed("\x1b[1;1H\x16\x0e");  // delete also leaves insert mode unchanged
    EXPECT_EQ(screen_row(1), "bXYcdef");
    EXPECT_EQ(info().cursor_x, 1);
    feed("\x0c" "Z");  // form feed: insert off, clear
    // Z and Q stand in columns 1 and 2, then R is written at column 1. With insert off it replaces
    // Z and gives RQ; with insert still on the row would be RZQ.
    feed("Q\x1b[1;1HR");
    EXPECT_EQ(screen_row(1), "RQ");
}

TEST_F(EmulatorTest, FormFeedRestoresStartAttribute) {
    // The colour is 0x1F before the form feed, so the 0x07 below can come only from the reset.
    feed("\x1b[1;44mtext\x0c");
    EXPECT_EQ(info().attribute, 0x07);
    EXPECT_EQ(screen_row(1), "");
}

TEST_F(EmulatorTest, DisplayCodesOffDrawAndSendTheBytes) {
    door_control.baud = 2400;
    ASSERT_EQ(com_alloc(&kit_state.port), 0);
    ASSERT_EQ(com_open(kit_state.port), 0);
    str_copy(door_control.user_name, "Jane Caller");
    // Sending needs the port opened above. The literal is split because A is a hex digit and would
    // join the \x06 escape.
    feed("\x06" "A", true);
    std::string row = screen_row(1);
    EXPECT_EQ(row, std::string("\x06" "A"));
    EXPECT_EQ(fake::link_take_sent(), std::string("\x06" "A"));
}

TEST_F(EmulatorTest, DisplayCodesOnExpandCallerAndSystemFields) {
    door_control.display_codes_off = false;
    door_control.baud = 2400;
    ASSERT_EQ(com_alloc(&kit_state.port), 0);
    ASSERT_EQ(com_open(kit_state.port), 0);
    str_copy(door_control.user_name, "Jane Caller");
    door_control.time_left = 42;
    // Bits 0 and 2 are set, and flags are shown lowest bit first, as X-X-----.
    door_control.user_flags[0] = 0x05;
    // Each code is followed by a bar, so a code that expands to nothing, such as ^F7, shows as two
    // bars in a row.
    feed("\x06W|\x06H|\x0bO|\x0bQ|\x0bR|\x06" "7|\x0bZ.", true);
    EXPECT_EQ(screen_row(1), "Jane|X-X-----|42|42|2400||.");
    std::string sent = fake::link_take_sent();
    // The caller must receive the expanded text, never the code bytes themselves.
    EXPECT_EQ(sent.find('\x06'), std::string::npos);
    EXPECT_EQ(sent.find('\x0b'), std::string::npos);
    EXPECT_NE(sent.find("Jane"), std::string::npos);
}

TEST_F(EmulatorTest, CtrlZEndsAFileUnlessItIsAnAvatarOperand) {
    struct Case {
        std::string bytes;  // ends with the Ctrl-Z in question
        bool end;
    };
    const Case cases[] = {
        {"text\x1a", true},
        {"\x19x\x1a", false},                     // repeat count
        {"\x19\x1a", false},                      // repeat character
        {"\x19x\x1a\x1a", true},                   // after the repeat
        {"\x16\x01\x1a", false},                   // attribute
        {"\x16\x08\x1a\x1a", false},               // row and column
        {"\x16\x0a\x1a\x1a\x1a\x1a\x1a", false},     // scroll operands
        {"\x16\x0d\x1a\x1a\x1a\x1a", false},        // fill operands
        {"\x16\x19\x02\x1a\x1a\x1a", false},        // pattern bytes and count
        {"\x16\x19\x02" "ab\x03\x1a", true},         // after the pattern
        {"\x16\x07\x1a", true},                    // a command without operands
        {"\x1b[\x19\x1a", true},                   // ^Y as a sequence's final
        {"\x1b[1234\x19\x1a", false},               // sequence abandoned: ^Y repeats
        {"\x1b\x1a", true},
        {"\x06\x1a", true},                        // display codes off: ^F is a glyph
    };
    for (const Case& c : cases) {
        // The scan remembers operands still due, so each case needs a fresh one.
        EmuEndScan scan{};
        // Feeds every byte but the last. An earlier Ctrl-Z in a case is an operand and must not
        // end the file.
        for (size_t i = 0; i + 1 < c.bytes.size(); ++i)
            ASSERT_FALSE(emu_scan_end(&scan, static_cast<uint8_t>(c.bytes[i]))) << testing::PrintToString(c.bytes);
        EXPECT_EQ(emu_scan_end(&scan, 0x1a), c.end) << testing::PrintToString(c.bytes);
    }
    door_control.display_codes_off = false;
    EmuEndScan scan{};
    // The result is ignored; the call only puts the scan in the state where a code letter is due.
    emu_scan_end(&scan, 0x06);
    EXPECT_FALSE(emu_scan_end(&scan, 0x1a));  // ^F's code letter
}

TEST_F(EmulatorTest, SequencesSplitAcrossCallsGiveTheSameScreen) {
    const std::string input = std::string("\x1b[2;5H\x1b[1;33mAB\x16\x01\x4f" "C\x19=\x05\x16\x19\x02xy\x03\x1b[sD", 32);
    feed(input);
    // Copied, because the loop below redraws the same image.
    std::vector<uint8_t> whole(scr_image(), scr_image() + SCR_BYTES);
    // Cuts at each inner position, so every multi-byte command is broken after each of its bytes.
    for (size_t cut = 1; cut < input.size(); ++cut) {
        // The attribute is set back before the clear so that each round starts from the same
        // colour; the comparison covers attributes as well as characters.
        scr_set_attrib(7);
        scr_clear();
        emu_reset();
        feed(input.substr(0, cut));
        feed(input.substr(cut));
        std::vector<uint8_t> split(scr_image(), scr_image() + SCR_BYTES);
        EXPECT_EQ(split, whole) << "split at " << cut;
    }
}

TEST_F(EmulatorTest, HostileInputStaysInsideTheScreen) {
    std::string hostile;
    hostile += "\x1b[";
    // The sequence is given up at the eleventh parameter, so nearly 10,000 bytes are drawn as text
    // and scroll the screen.
    for (int i = 0; i < 5000; ++i) hostile += "9;";
    hostile += "H";
    hostile += std::string("\x16\x0a\xff\x00\x00\xff\xff", 7);      // scroll, reversed and huge corners
    hostile += std::string("\x16\x0b\x7f\xff\xff\x01\x01", 7);
    hostile += std::string("\x16\x0d\x1f#\xff\xff", 6);             // fill 255 x 255
    hostile += std::string("\x16\x0c\x1f\xff\xff", 5);
    hostile += std::string("\x16\x19\xff", 3) + std::string(127, 'p') + "\xff";  // pattern of 127, 255 times
    hostile += std::string("\x16\x08\x00\x00", 4);
    hostile += std::string("\x19\x00\xff", 3);
    // With insert on, 300 characters push cells past the right edge over and over.
    hostile += "\x16\x09" + std::string(300, 'i');
    hostile += "\x16\x0e\x16\x0e";
    hostile += std::string("\x16\x0a", 2);  // cut off at the end
    feed(hostile);
    const ScrTextInfo i = info();
    EXPECT_GE(i.cursor_x, 1);
    EXPECT_LE(i.cursor_x, 80);
    EXPECT_GE(i.cursor_y, 1);
    EXPECT_LE(i.cursor_y, 25);
}

TEST_F(EmulatorTest, RandomBytesInRandomSplitsNeverBreakTheScreen) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // Nothing is reset between rounds, so a command cut off at the end of one chunk takes its
    // operands from the next.
    for (int round = 0; round < 200; ++round) {
        std::string chunk;
        size_t length = rng() % 64;
        for (size_t i = 0; i < length; ++i) {
            uint32_t r = rng() % 10;
            // About three bytes in ten come from the 20 that start or shape commands; purely
            // random bytes would seldom form a whole sequence.
            chunk += r < 3 ? "\x1b\x16\x19\x0c[;0123456789mHJK"[rng() % 20] : static_cast<char>(rng() & 0xFF);
        }
        chunk.erase(std::remove(chunk.begin(), chunk.end(), '\x01'), chunk.end());  // no Enter waits
        feed(chunk);
    }
    const ScrTextInfo i = info();
    EXPECT_LE(i.cursor_x, 80);
    EXPECT_LE(i.cursor_y, 25);
}

}  // namespace

namespace {

TEST_F(EmulatorTest, EmulatedSpeedDrawsAboutFiftyCharactersPerTickLocally) {
    door_control.emulate_baud = true;  // local mode: 51 characters per 54 ms
    uint64_t before = host.clock->millis();
    feed(std::string(200, 'x'));
    uint64_t waited = host.clock->millis() - before;
    // 200 characters at 51 per tick fill three ticks (153) and part of a fourth, so the wait is
    // 165 to 220 ms.
    EXPECT_GE(waited, 3u * 55u);
    EXPECT_LE(waited, 4u * 55u);
    EXPECT_EQ(screen_row(3), std::string(40, 'x'));
}

}  // namespace
