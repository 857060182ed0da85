// The door's table of kit operations against the real kit: its own texts
// have colour names, callers' texts are shown exactly as typed.
#include "app/io.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

class IoKit : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        fake::console_install(false);
        io_reset();
        door_init();
        door_control.user_ansi = true;  // a caller with ANSI
        for (int i = 0; i < COLOUR_NAME_COUNT; ++i)
            if (door_control.colour_names[i][0] == '\0') str_copy(door_control.colour_names[i], format_colour_words[i]);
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
