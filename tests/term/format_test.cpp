// door_printf's colour runs and the colour-word grammar.
#include <string>

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/term/term_fixture.h"

// Checks the exact bytes door_printf and door_print send the caller, the attribute they leave
// behind, and how colour words become an attribute byte. The base fixture sets the current
// attribute to -1, meaning no colour yet, so the first colour of a test goes out as a full
// sequence starting with 0 and later ones carry just what changes. sent() empties what it returns,
// so each expectation covers the output since the one before it. Tests change door_control or
// host.link in place, before the output they affect.
class FormatTest : public TermTest {
protected:
    void SetUp() override {
        TermTest::SetUp();
        door_control.user_ansi = true;
    }
};

TEST_F(FormatTest, ColourNamesSplitTheTextIntoRuns) {
    // Bright green is 0x0A and dark green 0x02. Brightness can be switched off only by a reset, so
    // the second run again starts with 0 and names both colours.
    door_printf("`bright green`%d. `dark green`%s\n\r", 3, "Yes");
    EXPECT_EQ(sent(), sgr("0;1;32;40") + "3. " + sgr("0;32;40") + "Yes\n\r");
    EXPECT_EQ(door_control.current_attrib, 0x02);
    EXPECT_EQ(local_rows(1, 2), "3. Yes\n\n");
    const int attrs[] = {0x0A, 0x0A, 0x0A, 0x02, 0x02, 0x02};
    for (int col = 1; col <= 6; ++col) EXPECT_EQ(local_attr(col, 1), attrs[col - 1]) << col;
}

TEST_F(FormatTest, ColourWordsRenamedAfterUseTakeEffect) {
    // The second name repeats the current colour, so nothing is sent between a and b.
    door_printf("`bright red`a`bright red`b");
    EXPECT_EQ(sent(), sgr("0;1;31;40") + "ab");
    str_copy(door_control.colour_names[4], "ROUGE");
    // With entry 4 renamed, "bright red" is just "bright", 0x0F. Bold is already on from 0x0C, so
    // 37 alone is sent, and 31 brings back 0x0C.
    door_printf("`bright red`c`bright rouge`d");
    EXPECT_EQ(sent(), sgr("37") + "c" + sgr("31") + "d") << "red is no colour word any more";
}

TEST_F(FormatTest, DelimiterEdgeCases) {
    struct Case {
        const char* text;
        std::string expected;
        int16_t attrib;
    } cases[] = {
        {"`bright red`", sgr("0;1;31;40"), 0x0C},        // colour, no text
        {"``x", sgr("0;37;40") + "x", 0x07},             // empty name: grey
        {"ab`red on blue", "ab" + sgr("0;31;44"), 0x14},  // unclosed: rest is colour words
        {"ab`", "ab", -1},                                // delimiter at the very end
        {"no colours here", "no colours here", -1},
        {"`BRIGHT`A`bright`B", sgr("0;1;37;40") + "AB", 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Forgets the colour of the previous case; otherwise a case starting in that same colour
        // would send no sequence.
        door_control.current_attrib = -1;
        door_printf("%s", c.text);  // colour names are found after formatting
        EXPECT_EQ(sent(), c.expected);
        EXPECT_EQ(door_control.current_attrib, c.attrib);
    }
}

TEST_F(FormatTest, ColourCharIsFollowedByARawAttribute) {
    door_control.colour_char = 0x01;
    // 0x1E is bright yellow (E) on blue (1). The literal is split because b is a hex digit and
    // would be read as part of \x1e. The final \x01 has no attribute after it: it is not sent and
    // changes nothing.
    door_printf("a\x01\x1e" "b\x01");
    EXPECT_EQ(sent(), "a" + sgr("0;1;33;44") + "b");
    EXPECT_EQ(door_control.current_attrib, 0x1E);
}

TEST_F(FormatTest, WithoutDelimiterAndColourCharTextGoesOutAsIs) {
    door_control.colour_delimiter = 0;
    door_printf("`red`%s", "x");
    EXPECT_EQ(sent(), "`red`x");
    EXPECT_EQ(door_control.current_attrib, -1);
}

TEST_F(FormatTest, ColoursForAPlainTerminalAreDroppedButTextIsSent) {
    door_control.user_ansi = false;
    door_printf("`red`one`blue`two");
    EXPECT_EQ(sent(), "onetwo");
    EXPECT_EQ(door_control.last_error, 2);
}

TEST_F(FormatTest, OutputLongerThanTheBufferIsSentWhole) {
    std::string body(2000, 'x');
    door_printf("%s`bright white`%s|", body.c_str(), body.c_str());
    EXPECT_EQ(sent(), body + sgr("0;1;37;40") + body + "|");
    // One character too many, since the buffer also has to hold the terminating NUL.
    std::string plain(FORMAT_BUFFER_SIZE, 'p');
    door_printf("%s", plain.c_str());
    EXPECT_EQ(sent(), plain);
    door_printf("%s", std::string(FORMAT_BUFFER_SIZE - 1, 'e').c_str());  // exactly fits
    EXPECT_EQ(sent(), std::string(FORMAT_BUFFER_SIZE - 1, 'e'));
}

// The first colour word sets the foreground and later ones the background, with or without "on",
// so "red blue green" ends as green (2) behind red (4), 0x24. Bright adds 0x08 and flashing 0x80:
// 0x80 + 0x40 + 0x08 + 0x06 is 0xCE. Without a colour word the foreground is grey, 7, and unknown
// words are skipped.
TEST_F(FormatTest, ColourWordGrammar) {
    struct Case {
        const char* words;
        uint8_t attrib;
    } cases[] = {
        {"dark green", 0x02},
        {"bright red", 0x0C},
        {"red on blue", 0x14},
        {"flashing bright yellow on red", 0xCE},
        {"BRIGHT", 0x0F},
        {"bright", 0x0F},
        {"", 0x07},
        {"   \t ", 0x07},
        {"nothing known", 0x07},
        {"brown", 0x06},
        {"grey on brown", 0x67},
        {"\tcyan\ton\tmagenta\t", 0x53},
        {"black on white", 0x70},
        {"red blue green", 0x24},  // later colour words set the background
        {"yellowish", 0x07},       // whole words only
        {"a-word-of-more-than-thirty-nine-characters-long red", 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(door_colour_from_name(c.words), c.attrib);
    }
}

TEST_F(FormatTest, ColourWordsStopAtTheTerminator) {
    const char* text = "bright cyan`rest";
    EXPECT_EQ(door_colour_from_name(text, '`'), 0x0B);
    // The stop is the terminator itself, 11 characters in, not the character after it. It belongs
    // to the latest parse, so it is read before the next call.
    EXPECT_EQ(format_colour_stop(), text + 11);
    EXPECT_EQ(door_colour_from_name(text), 0x0F);  // no terminator: "cyan`rest" is one word
    EXPECT_EQ(*format_colour_stop(), '\0');
}

TEST_F(FormatTest, RenamedColourWordsAreUsed) {
    str_copy(door_control.colour_names[4], "ROUGE");
    str_copy(door_control.colour_names[10], "HELL");
    // Entry 10 is the word for bright, so this is 0x08 + 0x04; case does not matter.
    EXPECT_EQ(door_colour_from_name("hell rouge"), 0x0C);
    EXPECT_EQ(door_colour_from_name("red"), 0x07);
}

// A connection that, on its first write, has more formatted output sent from
// inside the write, as a kernel pass run during output does.
namespace {
struct NestingLink {
    std::string sent;
    bool nested;
} nesting;
long nesting_read(uint8_t*, size_t) { return 0; }
// The flag is set before the nested call, or a write made by that call would nest again without
// end. The bytes are appended after it, so the inner text is recorded ahead of the write it
// interrupted.
long nesting_write(const uint8_t* bytes, size_t size) {
    if (!nesting.nested) {
        nesting.nested = true;
        door_printf("%s", "<inner text longer than the outer run>");
    }
    nesting.sent.append(reinterpret_cast<const char*>(bytes), size);
    return static_cast<long>(size);
}
bool nesting_carrier() { return true; }
long nesting_pending() { return 0; }
void nesting_set_dtr(bool) {}
void nesting_purge() {}
int nesting_fd() { return -1; }
// nesting_purge fills two slots, as neither has anything to discard here.
const LinkOps nesting_link{nesting_read, nesting_write, nesting_carrier, nesting_pending,
                           nesting_set_dtr, nesting_purge, nesting_purge, nesting_fd};
}  // namespace

TEST_F(FormatTest, NestedCallLeavesTheOuterTextIntact) {
    host.link = &nesting_link;
    // Collected output leaves no room for the first colour change, so the
    // write (and the call nested in it) comes in the middle of door_printf.
    const std::string fill(COM_BATCH_SIZE - 4, '.');
    // Leaves 4 bytes free, while the first colour sequence takes 10: escape, bracket, "0;32;40"
    // and m.
    door_disp(fill.data(), static_cast<int16_t>(fill.size()), 0);
    door_printf("`green`abc`blue`def");
    // The runs after the forced write are still being collected and reach the link only with this
    // flush.
    com_flush(kit_state.port);
    EXPECT_EQ(nesting.sent, "<inner text longer than the outer run>" + fill + sgr("0;32;40") + "abc" +
                                sgr("34") + "def");
}

TEST_F(FormatTest, PrintSendsColoursWithoutFormatting) {
    door_print("`bright red`100% sure %s");
    EXPECT_EQ(sent(), sgr("0;1;31;40") + "100% sure %s");
    // Cleared so that the code checked below can only come from the null call.
    door_control.last_error = 0;
    door_print(nullptr);
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_BAD_ARGUMENT);
}

TEST(ErrorTextTest, EveryCodeHasItsTextAndTheVersionIsTheHeaders) {
    const int codes[] = {DOOR_ERROR_NONE,         DOOR_ERROR_NO_MEMORY,  DOOR_ERROR_NO_COLOUR,
                         DOOR_ERROR_BAD_ARGUMENT, DOOR_ERROR_NO_FILE,    DOOR_ERROR_NO_PERSONALITY,
                         DOOR_ERROR_LOCAL_MODE,   DOOR_ERROR_FILE_BUSY,  DOOR_ERROR_FILE_ACCESS,
                         DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, DOOR_ERROR_FILE_HUNG};
    std::string seen;
    for (int code : codes) {
        std::string text = door_error_text(code);
        EXPECT_NE(text, "unknown error") << code;
        // The bars make this a match of whole texts, so one text contained in another does not
        // count as shared.
        EXPECT_EQ(seen.find("|" + text + "|"), std::string::npos) << "two codes share " << text;
        seen += "|" + text + "|";
    }
    EXPECT_STREQ(door_error_text(6), "unknown error");
    EXPECT_STREQ(door_error_text(13), "unknown error");
    EXPECT_STREQ(door_error_text(-1), "unknown error");
    EXPECT_STREQ(door_version(), TESSALINE_VERSION_STRING);
    EXPECT_FALSE(kit_state.kit_initialised) << "neither call starts the kit";
}
