// The local text screen: writers, controls, window, rectangles, silent mode.
#include <cstring>
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

// Checks go through the in-memory image for what was drawn and through the fake console for what
// was shown. Unless a test narrows it, the window is the whole screen, so window and screen
// coordinates agree.
class ScreenTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(scr_init(), 0);
    }
    static std::string rows(int first, int last) { return fake::screen_rows(scr_image(), first, last); }
    static std::string text() { return fake::screen_text(scr_image()); }
    static ScrTextInfo info() {
        ScrTextInfo i{};
        scr_get_text_info(&i);
        return i;
    }
    // Passing the length lets a NUL inside the string reach scr_write, where a C string would end.
    static void write(const std::string& s) { scr_write(s.data(), static_cast<uint16_t>(s.size())); }
    // Fills the window's rows with "row N" texts, one per row.
    static void number_rows(int count) {
        for (int r = 1; r <= count; r++) {
            // Each row is addressed directly instead of ending with a line feed, so numbering the
            // last row does not scroll the window.
            scr_gotoxy(1, static_cast<uint8_t>(r));
            scr_printf("row %d", r);
        }
    }
};

TEST_F(ScreenTest, InitClearsTakesConsoleAndShowsCursor) {
    EXPECT_EQ(fake::console_begins(), 1);
    // The image holds two bytes per cell, the character first and its attribute after it.
    for (int i = 0; i < SCR_BYTES; i += 2) {
        ASSERT_EQ(scr_image()[i], ' ');
        ASSERT_EQ(scr_image()[i + 1], 7);
    }
    ScrTextInfo i = info();
    EXPECT_EQ((std::vector<int>{i.left, i.top, i.right, i.bottom, i.attribute, i.cursor_x, i.cursor_y}),
              (std::vector<int>{1, 1, 80, 25, 7, 1, 1}));
    scr_flush();
    EXPECT_EQ(fake::console_presents(), 1);
    // The fake console counts columns and rows from zero, the text info from one: both name the
    // top left cell here.
    EXPECT_EQ(fake::console_cursor_col(), 0);
    EXPECT_EQ(fake::console_cursor_row(), 0);
}

TEST_F(ScreenTest, WritesStoreGlyphsWithAttributeAndHandleControls) {
    scr_set_attrib(0x1E);
    // The first five bytes are stored as characters, NUL and Escape included. On row 2 the tab
    // moves from column 9 to 17, X lands there, backspace steps back onto it and Y overwrites it,
    // which leaves the cursor at 18. The explicit length 5 keeps the NUL in the string.
    write(std::string("A\0\x0b\x0c\x1b", 5) + "B\r\nline two\tX\bY\a");
    EXPECT_EQ(rows(1, 3), "A....B\nline two        Y\n\n");
    EXPECT_EQ(fake::cell_char(scr_image(), 2, 1), 0x00);
    EXPECT_EQ(fake::cell_char(scr_image(), 5, 1), 0x1B);
    EXPECT_EQ(fake::cell_attr(scr_image(), 1, 1), 0x1E);
    EXPECT_EQ(fake::cell_attr(scr_image(), 7, 1), 0x07);  // untouched
    EXPECT_EQ(fake::console_bells(), 1);
    EXPECT_EQ(info().cursor_x, 18);  // after Y, the bell does not move
    EXPECT_EQ(info().cursor_y, 2);
}

// Cursor column (1-based) and row after writing `bytes` from a start
// position, in a full-width window of rows 1-23 with scrolling on or off.
struct MoveCase {
    const char* name;
    int x, y;
    bool scrolling;
    std::string bytes;
    int end_x, end_y;
    // Whether the marker text in row 1 is expected to have been pushed out.
    bool scrolled;
};

TEST_F(ScreenTest, CursorMovesAndScrolls) {
    // Tab stops are at columns 9, 17 and so on up to 73. From 73 on the next stop would be 81,
    // past the edge, so the tab goes to column 1 of the next row. With scrolling off, the last row
    // keeps the cursor, yet a character in column 80 still returns it to column 1.
    const MoveCase cases[] = {
        {"tab from 1", 1, 1, true, "\t", 9, 1, false},
        {"tab from 8", 8, 1, true, "\t", 9, 1, false},
        {"tab from 9", 9, 1, true, "\t", 17, 1, false},
        {"tab from 72", 72, 1, true, "\t", 73, 1, false},
        {"tab from 73 to next row", 73, 1, true, "\t", 1, 2, false},
        {"tab from 76 to next row", 76, 1, true, "\t", 1, 2, false},
        {"tab on last row scrolls", 76, 23, true, "\t", 1, 23, true},
        {"backspace at column 1 stays", 1, 5, true, "\b\b", 1, 5, false},
        {"backspace", 10, 5, true, "\b", 9, 5, false},
        {"carriage return", 40, 5, true, "\r", 1, 5, false},
        {"line feed keeps column", 40, 5, true, "\n", 40, 6, false},
        {"line feed on last row scrolls", 40, 23, true, "\n", 40, 23, true},
        {"line feed on last row, scrolling off", 40, 23, false, "\n", 40, 23, false},
        {"last column wraps at once", 80, 5, true, "x", 1, 6, false},
        {"last column of last row scrolls", 80, 23, true, "x", 1, 23, true},
        {"last column of last row, scrolling off", 80, 23, false, "x", 1, 23, false},
        {"bell does not move", 5, 5, true, "\a", 5, 5, false},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Window, content and scroll setting are set again for each case, because all the cases
        // share one screen.
        scr_window(1, 1, 80, 23);
        scr_clear();
        scr_set_scroll(c.scrolling);
        scr_gotoxy(1, 1);
        // This is the scroll detector: row 2 is blank, so a scroll by one row leaves row 1 empty.
        scr_puts("top");
        scr_gotoxy(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y));
        write(c.bytes);
        EXPECT_EQ(info().cursor_x, c.end_x);
        EXPECT_EQ(info().cursor_y, c.end_y);
        EXPECT_EQ(rows(1, 1), c.scrolled ? "\n" : "top\n");
    }
}

TEST_F(ScreenTest, ScrollingMovesOnlyTheWindowAndBlanksInCurrentAttribute) {
    scr_set_attrib(0x4F);
    for (int r = 1; r <= 25; r++) {
        scr_gotoxy(1, static_cast<uint8_t>(r));
        // All 25 rows are filled outside the later window too, so a scroll that reached past it
        // would show.
        scr_printf("row %02d ..........", r);
    }
    scr_window(5, 3, 10, 5);  // columns 5-10, rows 3-5
    scr_set_attrib(0x20);
    scr_gotoxy(1, 3);
    // The cursor is on the window's last row, screen row 5. F fills column 10, the wrap scrolls,
    // and ABCDEF moves up to row 4 while the old row 4 cells move to row 3. Only columns 5-10
    // change, which is why the row 3 text then reads "row 04" and row 4 keeps its "row " prefix.
    write("ABCDEF");  // fills the last row, wraps and scrolls
    EXPECT_EQ(rows(1, 7),
              "row 01 ..........\n"
              "row 02 ..........\n"
              "row 04 ..........\n"
              "row ABCDEF.......\n"
              "row       .......\n"
              "row 06 ..........\n"
              "row 07 ..........\n");
    EXPECT_EQ(fake::cell_attr(scr_image(), 5, 4), 0x20);   // written
    // The freed row takes the attribute current at the time of the scroll, 0x20, not the 0x4F the
    // cells had before.
    EXPECT_EQ(fake::cell_attr(scr_image(), 5, 5), 0x20);   // blanked
    EXPECT_EQ(fake::cell_attr(scr_image(), 4, 5), 0x4F);   // left of the window
    EXPECT_EQ(fake::cell_attr(scr_image(), 5, 6), 0x4F);   // below it
}

// There is no row to move up, so the scroll just blanks the one row. The line feed keeps the
// column, hence 6 after "hello".
TEST_F(ScreenTest, OneRowWindowScrollsByBlankingIt) {
    scr_window(1, 10, 80, 10);
    write("hello\n");
    EXPECT_EQ(rows(10, 10), "\n");
    EXPECT_EQ(info().cursor_x, 6);
}

TEST_F(ScreenTest, GotoxyClampsAndZeroMeansLast) {
    // The window is 20 columns by 10 rows, so those are the largest cursor values it allows.
    scr_window(11, 6, 30, 15);
    scr_gotoxy(0, 0);
    EXPECT_EQ(info().cursor_x, 20);
    EXPECT_EQ(info().cursor_y, 10);
    scr_gotoxy(200, 3);
    EXPECT_EQ(info().cursor_x, 20);
    EXPECT_EQ(info().cursor_y, 3);
    scr_putch('Z');  // writes at the window's last column of row 3
    // Window row 3 is screen row 6 + 3 - 1 = 8, and window column 20 is screen column 30.
    EXPECT_EQ(fake::cell_char(scr_image(), 30, 8), 'Z');
    EXPECT_EQ(info().cursor_x, 1);
    EXPECT_EQ(info().cursor_y, 4);
}

// The cursor keeps its window-relative numbers, not its place on the screen, and each is cut to
// the new size: 70 becomes 40 and 20 becomes 10.
TEST_F(ScreenTest, WindowChangeKeepsRelativeCursorClamped) {
    scr_gotoxy(70, 20);
    scr_window(1, 1, 40, 10);
    EXPECT_EQ(info().cursor_x, 40);
    EXPECT_EQ(info().cursor_y, 10);
    scr_window(0, 0, 255, 255);  // corners off the screen are brought onto it
    ScrTextInfo i = info();
    EXPECT_EQ((std::vector<int>{i.left, i.top, i.right, i.bottom}), (std::vector<int>{1, 1, 80, 25}));
    scr_window(50, 20, 10, 5);  // far corner before the near one: one cell
    i = info();
    EXPECT_EQ((std::vector<int>{i.left, i.top, i.right, i.bottom}), (std::vector<int>{50, 20, 50, 20}));
    write("abc");  // each character wraps at once and blanks the one row
    EXPECT_EQ(fake::cell_char(scr_image(), 50, 20), ' ');
    // The neighbouring cell shows that wrapping in a one-cell window does not spill to the right.
    EXPECT_EQ(fake::cell_char(scr_image(), 51, 20), ' ');
}

TEST_F(ScreenTest, ClearAndClearEol) {
    scr_window(1, 1, 80, 23);
    number_rows(23);
    scr_gotoxy(3, 2);
    scr_clear_eol();
    // Clearing starts at the cursor itself: from column 3 only "ro" is left of "row 2".
    EXPECT_EQ(rows(1, 3), "row 1\nro\nrow 3\n");
    EXPECT_EQ(info().cursor_x, 3);
    scr_gotoxy(80, 3);
    scr_putch('>');
    scr_gotoxy(80, 3);
    scr_clear_eol();  // the one cell in column 80
    EXPECT_EQ(fake::cell_char(scr_image(), 80, 3), ' ');
    EXPECT_EQ(rows(3, 3), "row 3\n");
    scr_set_attrib(0x17);
    // The status text goes below the main window, so the later clear has something it must leave
    // alone.
    scr_window(1, 24, 80, 25);
    scr_gotoxy(1, 1);
    scr_puts("status");
    scr_window(1, 1, 80, 23);
    scr_clear();
    EXPECT_EQ(text(), std::string(23, '\n') + "status\n\n");
    // Cleared cells take the current attribute, and clearing also sends the cursor home, unlike
    // clearing to the end of the line.
    EXPECT_EQ(fake::cell_attr(scr_image(), 80, 23), 0x17);
    EXPECT_EQ(info().cursor_x, 1);
    EXPECT_EQ(info().cursor_y, 1);
}

TEST_F(ScreenTest, MovetextShiftsRowsUp) {
    number_rows(25);
    // Rows 2-24 are copied to 1-23. The source is not blanked, so row 24 appears twice, and row 25
    // was never part of the rectangle.
    EXPECT_EQ(scr_movetext(1, 2, 80, 24, 1, 1), 1);
    std::string expect;
    for (int r = 2; r <= 24; r++) expect += "row " + std::to_string(r) + "\n";
    expect += "row 24\nrow 25\n";
    EXPECT_EQ(text(), expect);
}

TEST_F(ScreenTest, MovetextOverlapsToTheRightAndRefusesOutsideTheWindow) {
    scr_window(1, 1, 80, 23);
    scr_puts("abcdefgh");
    // Source and destination overlap by 78 cells. A plain copy from left to right would read cells
    // it had just overwritten and smear the first 'a' along the row.
    EXPECT_EQ(scr_movetext(1, 1, 79, 1, 2, 1), 1);  // insert-mode style shift
    EXPECT_EQ(rows(1, 1), "aabcdefgh\n");
    const std::string before = text();
    // The arguments are left, top, right, bottom, then the destination column and row. The first
    // six cases push one value outside the 80 by 23 window; the last two swap the corners.
    const int refused[][6] = {
        {0, 1, 5, 1, 1, 1}, {1, 1, 81, 1, 1, 1}, {1, 1, 5, 1, 81, 1},
        {1, 0, 5, 1, 1, 1}, {1, 1, 5, 24, 1, 1}, {1, 1, 5, 1, 1, 24},
        {5, 1, 1, 1, 1, 1}, {1, 5, 1, 1, 1, 1},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(scr_movetext(static_cast<uint8_t>(r[0]), static_cast<uint8_t>(r[1]), static_cast<uint8_t>(r[2]),
                               static_cast<uint8_t>(r[3]), static_cast<uint8_t>(r[4]), static_cast<uint8_t>(r[5])),
                  0);
    }
    // A refused move must return 0 before copying, so not even part of a rectangle may have
    // changed.
    EXPECT_EQ(text(), before);
    // The destination's far corner is not checked; cells off the screen are dropped.
    EXPECT_EQ(scr_movetext(1, 1, 80, 23, 80, 23), 1);
    EXPECT_EQ(fake::cell_char(scr_image(), 80, 23), 'a');
}

TEST_F(ScreenTest, GettextPuttextAreWindowRelativeAndStayOnTheScreen) {
    scr_window(11, 6, 70, 20);
    // Attribute 0x31 is also the character '1', which lets the cells be compared as text below.
    scr_set_attrib(0x31);
    scr_puts("0123456789");
    uint8_t cells[6 * 2] = {};
    // Three columns by two rows give 12 bytes: 2, 3 and 4 with their attributes, then three blanks
    // from the empty second row.
    EXPECT_EQ(scr_gettext(3, 1, 5, 2, cells), 1);
    // The literals are split after \x31 because a following digit would be taken as part of the
    // hex escape.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cells), 6), std::string("2\x31" "3\x31" "4\x31", 6));
    EXPECT_EQ(cells[6], ' ');
    // The same 3 by 2 shape is written back at window row 2, which is screen row 7 from column 11
    // on.
    EXPECT_EQ(scr_puttext(1, 2, 3, 3, cells), 1);
    EXPECT_EQ(rows(6, 8), "          0123456789\n          234\n\n");
    EXPECT_EQ(info().cursor_x, 11);  // the cursor stays after the text
    // Rectangles reaching past the screen's last cell lose those cells only.
    std::vector<uint8_t> big(80 * 25 * 2, 'Q');
    // Counted from the window's corner at (11,6), this rectangle would end at column 90, row 30.
    // The cut is made at the screen's edge, not the window's: cell (80,25) is written though the
    // window ends at (70,20).
    EXPECT_EQ(scr_puttext(1, 1, 80, 25, big.data()), 1);
    EXPECT_EQ(fake::cell_char(scr_image(), 80, 25), 'Q');
    // The buffer still holds Q's, so a blank in its last cell proves that cells off the screen are
    // filled in and not skipped.
    EXPECT_EQ(scr_gettext(1, 1, 80, 25, big.data()), 1);
    EXPECT_EQ(big[big.size() - 2], ' ');  // a cell off the screen reads blank
}

TEST_F(ScreenTest, SaveAndRestoreState) {
    scr_window(1, 1, 80, 23);
    scr_set_attrib(0x0E);
    scr_gotoxy(12, 7);
    // Window, attribute and cursor are saved together. The status line drawn in between changes
    // all three, and the restore has to bring each of them back.
    scr_save_state();
    scr_window(1, 1, 80, 25);
    scr_set_attrib(0x70);
    scr_gotoxy(1, 25);
    scr_puts("status");
    scr_restore_state();
    ScrTextInfo i = info();
    EXPECT_EQ((std::vector<int>{i.left, i.top, i.right, i.bottom, i.attribute, i.cursor_x, i.cursor_y}),
              (std::vector<int>{1, 1, 80, 23, 0x0E, 12, 7}));
    scr_flush();
    EXPECT_EQ(fake::console_cursor_col(), 11);
    EXPECT_EQ(fake::console_cursor_row(), 6);
}

TEST_F(ScreenTest, HiddenCursorIsParkedAndShowingPlacesIt) {
    scr_gotoxy(5, 5);
    scr_cursor(false);
    scr_flush();
    EXPECT_EQ(fake::console_cursor_col(), -1);
    scr_window(1, 25, 80, 25);
    // Writing goes on as usual while the cursor is hidden and moves the logical cursor, so the
    // position is set again before showing it.
    scr_puts("drawn while hidden");
    scr_window(1, 1, 80, 23);
    scr_gotoxy(5, 5);
    scr_cursor(true);
    scr_flush();
    EXPECT_EQ(fake::console_cursor_col(), 4);
    EXPECT_EQ(fake::console_cursor_row(), 4);
    scr_puts("ab");
    scr_flush();
    EXPECT_EQ(fake::console_cursor_col(), 6);
    // A row takes 160 bytes, so row 5, column 5 starts at (4 * 80 + 4) * 2 = 648. The four bytes
    // are two cells with attribute 7.
    EXPECT_EQ(fake::console_shown().substr((4 * 80 + 4) * 2, 4), std::string("a\x07" "b\x07", 4));
}

TEST_F(ScreenTest, PrintfFormatsAtMostEightyCharacters) {
    // The result is the number of characters written: "n=42" has four.
    EXPECT_EQ(scr_printf("%s=%d", "n", 42), 4);
    scr_gotoxy(1, 2);
    const std::string long_text(100, 'x');
    scr_set_scroll(false);
    // The result counts the text after the cut, 80 and not 100.
    EXPECT_EQ(scr_printf("%s", long_text.c_str()), 80);
    EXPECT_EQ(rows(1, 3), "n=42\n" + std::string(80, 'x') + "\n\n");
}

TEST_F(ScreenTest, ShutdownShowsTheLastImageAndGivesTheConsoleBack) {
    scr_puts("bye");
    // There is no flush before this, so the single present counted below comes from the shutdown
    // itself.
    scr_shutdown();
    EXPECT_EQ(fake::console_presents(), 1);
    EXPECT_EQ(fake::console_ends(), 1);
    EXPECT_EQ(fake::console_shown().substr(0, 6), std::string("b\x07" "y\x07" "e\x07", 6));
    scr_flush();  // after shutdown nothing more is shown
    EXPECT_EQ(fake::console_presents(), 1);
}

TEST(ScreenHeadless, NoTerminalMeansTheImageOnly) {
    kit_reset();
    // With false the fake offers no terminal. Init must still succeed and the image must still be
    // written, but nothing is presented.
    fake::console_install(false);
    ASSERT_EQ(scr_init(), 0);
    scr_puts("x\a");
    scr_flush();
    EXPECT_EQ(fake::console_presents(), 0);
    EXPECT_EQ(fake::cell_char(scr_image(), 1, 1), 'x');
}

TEST(ScreenSilent, SilentModeDrawsOnAnUnshownImage) {
    kit_reset();
    fake::console_install();
    // The flag has to be set before scr_init, which uses it to leave the console alone.
    door_control.silent_mode = true;
    ASSERT_EQ(scr_init(), 0);
    EXPECT_EQ(fake::console_begins(), 0);
    scr_window(1, 1, 80, 23);
    scr_puts("silent\a\r\n");
    scr_gotoxy(1, 23);
    // The cursor is on the window's last row, so this line feed scrolls and pushes "silent" out of
    // row 1.
    scr_puts("\n");
    EXPECT_EQ(fake::screen_rows(scr_image(), 1, 1), "\n");  // scrolled away
    EXPECT_EQ(scr_movetext(1, 1, 10, 1, 1, 2), 1);
    scr_flush();
    EXPECT_EQ(fake::console_presents(), 0);
    EXPECT_EQ(fake::console_bells(), 0);
    scr_shutdown();
    EXPECT_EQ(scr_image(), nullptr);
    // The console was not taken at init, so it must not be given back either.
    EXPECT_EQ(fake::console_ends(), 0);
    // Drawing after the image is gone does nothing and does not fail.
    scr_puts("after");
    scr_clear();
    scr_clear_eol();
    // Two cells of two bytes each, the size of the one-row rectangles below.
    uint8_t cells[4];
    scr_gettext(1, 1, 2, 1, cells);
    scr_puttext(1, 1, 2, 1, cells);
    // The result reflects the coordinates, which are inside the window, so it is 1 even though
    // there is no image left to move.
    EXPECT_EQ(scr_movetext(1, 1, 2, 1, 3, 1), 1);
}

}  // namespace
