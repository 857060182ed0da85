// The door's table of kit operations against the real kit: its own texts
// have colour names, callers' texts are shown exactly as typed.
#include "app/io.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"
#include "tests/term/term_fixture.h"

// A started kit in remote mode on the fake connection (what start-up
// completion leaves behind), with a caller who has ANSI.
class IoKit : public TermTest {
protected:
    void SetUp() override {
        TermTest::SetUp();
        fake::console_install(false);
        io_reset();
        door_control.user_ansi = true;
        scr_clear();
    }
};

TEST_F(IoKit, OwnTextsTakeColourNamesAndCallersTextsStandAsTyped) {
    io_printf("`bright red`Q: ");
    const char field[8] = {'a', '`', 'r', 'e', 'd', '`', 'b', 'c'};  // no NUL: the whole field
    io_text(field, sizeof field);
    io_printf("`dark green` %d\n\r", 7);
    EXPECT_EQ(fake::screen_rows(scr_image(), 1, 1), "Q: a`red`bc 7\n");
    EXPECT_EQ(fake::cell_attr(scr_image(), 1, 1), 0x0C);
    EXPECT_EQ(fake::cell_attr(scr_image(), 5, 1), 0x0C);  // the caller's text kept the colour in effect
    EXPECT_EQ(fake::cell_attr(scr_image(), 13, 1), 0x02);
}

TEST_F(IoKit, ATextFieldEndsAtItsNul) {
    const char field[6] = {'x', 'y', '\0', 'z', 'z', 'z'};
    io_text(field, sizeof field);
    io_text("", 0);
    EXPECT_EQ(fake::screen_rows(scr_image(), 1, 1), "xy\n");
}

// A stored text that a damaged or hand-made data file fills with escape
// sequences, AVATAR codes or other controls reaches the caller with each
// control character as '?': the caller's terminal is never told to clear,
// move, retitle or recolour anything by it.
TEST_F(IoKit, ControlCharactersOfAStoredTextGoOutAsQuestionMarks) {
    fake::link_take_sent();
    const char field[] = "A\x1b[2J\x1b]0;owned\x07\x16\x01\x0c\r\nB\x7f\x80";
    io_text(field, sizeof field);
    EXPECT_EQ(fake::link_take_sent(), "A?[2J?]0;owned??????B?\x80");
}
