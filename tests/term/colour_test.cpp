// Colour changes as ANSI and AVATAR bytes, and the screen clear.
#include <string>
#include <vector>

#include "tests/term/term_fixture.h"

using ColourTest = TermTest;

// One row of the table below. The two vectors run in parallel: expected[i] is what leaves after
// attribs[i], so they must have the same length, and attribs may not be empty because its last
// value is read at the end.
struct AnsiCase {
    const char* name;
    // Sixteen signed bits leave room for -1 (no change) beside the attributes from 0x80 up, which
    // a signed byte would turn negative.
    std::vector<int16_t> attribs;       // door_set_attrib calls, in order
    std::vector<std::string> expected;  // bytes sent by each call
};

TEST_F(ColourTest, AnsiSendsOnlyWhatChanged) {
    // A sequence can add brightness or flashing, but taking either away needs the 0 reset, after
    // which both colours have to be sent again. So 0x07 to 0x0F costs just "1", while 0x0F back to
    // 0x07 costs "0;37;40". The colour digits are in ANSI order, not attribute order: in 0x61
    // foreground 1 becomes 34 and background 6 becomes 43.
    const AnsiCase cases[] = {
        {"grey, bright adds 1, back to grey resets",
         {0x07, 0x0F, 0x07}, {sgr("0;37;40"), sgr("1"), sgr("0;37;40")}},
        {"bright yellow from nothing", {0x0E}, {sgr("0;1;33;40")}},
        {"flashing added alone", {0x0C, 0x8C}, {sgr("0;1;31;40"), sgr("5")}},
        {"flashing switched off resets", {0x8F, 0x0F}, {sgr("0;5;1;37;40"), sgr("0;1;37;40")}},
        {"same colour again sends nothing", {0x1E, 0x1E}, {sgr("0;1;33;44"), ""}},
        {"foreground only", {0x07, 0x02}, {sgr("0;37;40"), sgr("32")}},
        {"background only", {0x07, 0x17}, {sgr("0;37;40"), sgr("44")}},
        {"bright and colours together", {0x07, 0x5B}, {sgr("0;37;40"), sgr("1;36;45")}},
        {"every colour number", {0x70, 0x61, 0x52, 0x43, 0x34, 0x25, 0x16, 0x07},
         {sgr("0;30;47"), sgr("34;43"), sgr("32;45"), sgr("36;41"), sgr("31;46"),
          sgr("35;42"), sgr("33;44"), sgr("37;40")}},
        {"minus one changes nothing", {0x07, -1, 0x07}, {sgr("0;37;40"), "", ""}},
    };
    for (const AnsiCase& c : cases) {
        SCOPED_TRACE(c.name);
        door_control.user_ansi = true;
        // -1 means the caller's colour is not known, which makes the first call of a case send a
        // complete sequence. Without it a case would start from the colour the last one ended
        // with.
        door_control.current_attrib = -1;
        // Reading also empties what was sent, so the first check below sees the bytes of its own
        // call alone.
        sent();
        for (size_t i = 0; i < c.attribs.size(); ++i) {
            door_set_attrib(c.attribs[i]);
            EXPECT_EQ(sent(), c.expected[i]) << "call " << i;
        }
        EXPECT_EQ(door_control.current_attrib, c.attribs.back() == -1 ? 0x07 : c.attribs.back());
    }
}

// With colour_full_always the saving on unchanged colours is off: the second 0x07 would otherwise
// send nothing and 0x0F just "1".
TEST_F(ColourTest, FullAlwaysSendsTheCompleteSequenceEveryTime) {
    door_control.user_ansi = true;
    door_control.colour_full_always = true;
    door_set_attrib(0x07);
    door_set_attrib(0x07);
    door_set_attrib(0x0F);
    EXPECT_EQ(sent(), sgr("0;37;40") + sgr("0;37;40") + sgr("0;1;37;40"));
    door_control.user_avatar = true;
    // 0x0F is already the current attribute, so plain AVATAR output would skip this call. The flag
    // makes it go out here too.
    door_set_attrib(0x0F);
    EXPECT_EQ(sent(), "\x16\x01\x0f");
}

// The AVATAR form is two fixed bytes and then the attribute itself. Flashing needs no reset logic,
// as it travels in the top bit: 0x8E is sent as it stands.
TEST_F(ColourTest, AvatarSendsItsCodeAndSkipsRepeats) {
    door_control.user_avatar = true;
    door_control.user_ansi = true;  // AVATAR wins
    door_set_attrib(0x1F);
    EXPECT_EQ(sent(), "\x16\x01\x1f");
    door_set_attrib(0x1F);
    EXPECT_EQ(sent(), "");
    door_set_attrib(0x8E);
    EXPECT_EQ(sent(), "\x16\x01\x8e");
    EXPECT_EQ(door_control.current_attrib, 0x8E);
}

TEST_F(ColourTest, NoColourTerminalGetsNothingAndKeepsState) {
    // A known starting colour lets the test tell a refused change from one that was recorded but
    // not sent.
    door_control.current_attrib = 0x07;
    door_set_attrib(0x1E);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(door_control.last_error, 2);
    EXPECT_EQ(door_control.current_attrib, 0x07);
    // Cleared so that the check below shows that -1, which asks for no change, raises no error
    // even on a terminal without colour.
    door_control.last_error = 0;
    door_set_attrib(-1);
    EXPECT_EQ(door_control.last_error, 0);
    door_disp_str("x");
    EXPECT_EQ(local_attr(1, 1), 0x07);  // the local colour stayed
}

// Both kinds of terminal are tried in one row of text. If sequence bytes reached the local screen
// they would take up columns and the row would not read "ab".
TEST_F(ColourTest, LocalScreenTakesTheAttributeNotTheSequence) {
    door_control.user_ansi = true;
    door_set_attrib(0x1E);
    door_disp_str("a");
    door_control.user_avatar = true;
    door_set_attrib(0x4F);
    door_disp_str("b");
    EXPECT_EQ(local_rows(1, 1), "ab\n");
    EXPECT_EQ(local_attr(1, 1), 0x1E);
    EXPECT_EQ(local_attr(2, 1), 0x4F);
}

// The two values lie just outside what is accepted: 0x100 is one above the largest byte, and -2 is
// one below the -1 that means no change. Neither may touch the recorded colour.
TEST_F(ColourTest, AttributeOutsideAByteIsABadArgument) {
    door_control.user_ansi = true;
    door_set_attrib(0x100);
    door_set_attrib(-2);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(door_control.last_error, 3);
    EXPECT_EQ(door_control.current_attrib, -1);
}

// The background is shifted up four bits and joined to the foreground: 14 and 1 give 0x1E, and 15
// and 12 give 0xCF, where the 8 in 12 lands on the flashing bit.
TEST_F(ColourTest, SetColourCombinesWithoutMasking) {
    door_control.user_avatar = true;
    door_set_colour(14, 1);
    EXPECT_EQ(sent(), "\x16\x01\x1e");
    door_set_colour(15, 12);  // background 8..15 means flashing
    EXPECT_EQ(sent(), "\x16\x01\xcf");
}

// The colour goes out again after the clear although the attribute has not changed, and as a
// complete sequence, since the terminal can't be relied on to have kept it.
TEST_F(ColourTest, RipClearResetsWindowsThenResendsTheColour) {
    door_control.user_ansi = true;
    door_control.user_rip = true;
    door_set_attrib(0x1E);
    sent();
    door_clr_scr();
    EXPECT_EQ(sent(), std::string("!|*!|w0000270M12\x0c") + sgr("0;1;33;44"));
    EXPECT_EQ(door_control.current_attrib, 0x1E);
    // The flag takes out just the window reset. The form feed and the colour sent after it stay.
    door_control.rip_no_window_reset = true;
    door_clr_scr();
    EXPECT_EQ(sent(), std::string("!|*\x0c") + sgr("0;1;33;44"));
}

// A form feed clears BBS terminals; ANSI callers on terminals that take it
// as a line feed (xterm, tmux, PuTTY) get the ANSI erase and home after it.
TEST_F(ColourTest, ClearSendsTheEraseTheCallersTerminalUnderstands) {
    // AVATAR takes precedence over ANSI here as it does for colours: with both flags on, the ANSI
    // erase is left out.
    struct Case {
        const char* name;
        bool ansi, avatar;
        const char* bytes;
    } cases[] = {
        {"plain ASCII", false, false, "\x0c"},
        {"ANSI", true, false, "\x0c\x1b[2J\x1b[H"},
        {"AVATAR", false, true, "\x0c"},
        {"AVATAR with ANSI", true, true, "\x0c"},
    };
    for (const Case& c : cases) {
        door_control.user_ansi = c.ansi;
        door_control.user_avatar = c.avatar;
        door_clr_scr();
        EXPECT_EQ(sent(), c.bytes) << c.name;  // no colour on record: none re-sent
        EXPECT_EQ(door_control.current_attrib, -1);
    }
}

// The screen is kept when the preference is known and bit 0x02 of user_attribute is off. A custom
// drop file counts as known even with the flag false, which is why the second row keeps the screen
// and the DORINFO row clears it.
TEST_F(ColourTest, ClearFollowsTheCallersPreference) {
    struct Case {
        bool always_clear;
        uint8_t user_attribute;
        bool known;
        uint8_t info_type;
        bool clears;
    } cases[] = {
        {false, 0x00, true, INFO_DOOR_SYS_FULL, false},  // drop file says no clearing
        {false, 0x00, false, INFO_CUSTOM, false},        // custom format counts as known
        {false, 0x02, true, INFO_DOOR_SYS_FULL, true},   // caller wants clearing
        {false, 0x00, false, INFO_DORINFO, true},        // nothing known: clear
        {true, 0x00, true, INFO_DOOR_SYS_FULL, true},    // always_clear overrides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "always " << c.always_clear << " attr "
                                        << int(c.user_attribute) << " known " << c.known
                                        << " type " << int(c.info_type));
        door_control.always_clear = c.always_clear;
        door_control.user_attribute = c.user_attribute;
        door_control.user_attribute_known = c.known;
        door_control.info_type = c.info_type;
        // The old text is put on an empty local screen and its bytes are thrown away, so what is
        // sent afterwards comes from the clear alone.
        scr_clear();
        door_disp("old", 3, 1);
        sent();
        door_clr_scr();
        EXPECT_EQ(sent(), c.clears ? "\x0c" : "");
        // The local screen follows the same decision as the caller's: where no form feed is sent,
        // the old text stays in view for the sysop too.
        EXPECT_EQ(local_rows(1, 1), c.clears ? "\n" : "old\n");
    }
}
