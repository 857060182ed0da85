// Boxes and pop-ups: frame geometry, titles, what closing puts back.
#include <cstring>
#include <string>

#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

// Rows of the screen with the frame and field characters drawn in ASCII:
// corners '+', horizontal '-', vertical '|', field filler '#'.
std::string drawn(int first, int last) {
    std::string dump;
    for (int row = first; row <= last; row++) {
        std::string line;
        for (int col = 1; col <= 80; col++) {
            const uint8_t ch = fake::cell_char(scr_image(), col, row);
            // The frame bytes are code page 437 line characters. All four corners become '+', so
            // tests that need a particular corner read its cell with cell_char instead.
            switch (ch) {
            case 0xD6: case 0xB7: case 0xD3: case 0xBD: line += '+'; break;
            case 0xC4: line += '-'; break;
            case 0xBA: line += '|'; break;
            case 0xB1: line += '#'; break;
            // Bytes outside printable ASCII turn into '?', so a stray character breaks the
            // comparison instead of passing unnoticed.
            default: line += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '?';
            }
        }
        // A row of blanks has no last non-blank: npos + 1 wraps to 0 and the whole line is erased,
        // leaving just the newline.
        line.erase(line.find_last_not_of(' ') + 1);
        dump += line + "\n";
    }
    return dump;
}

// Boxes are drawn over a patterned screen whose image is saved first. Comparing the image with
// that copy after closing shows whether every covered cell came back.
class BoxTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(scr_init(), 0);
        // The window stops at row 23, so box coordinates equal screen coordinates here while rows
        // 24 and 25 stay outside it.
        scr_window(1, 1, 80, 23);
        // Something for the boxes to cover.
        for (int r = 1; r <= 23; r++) {
            scr_gotoxy(1, static_cast<uint8_t>(r));
            // The digits are the same in each row, so the attribute is what tells rows apart: a
            // restore that put cells back one row off would fail only through it.
            scr_set_attrib(static_cast<uint8_t>(r));
            // Eight times ten digits fill all 80 columns, and the last one wraps the cursor at
            // once. On row 23 that wrap scrolls the window, so the finished pattern covers rows
            // 1-22 above a blank row 23.
            for (int k = 0; k < 8; k++) scr_puts("0123456789");
        }
        scr_set_attrib(0x07);
        // The pop-up test relies on this position: after closing it expects the console cursor at
        // column 4, row 19, counted from zero.
        scr_gotoxy(5, 20);
        // The copy is taken last, when the background is complete and no box is open.
        memcpy(before, scr_image(), SCR_BYTES);
    }
    static ScrTextInfo info() {
        ScrTextInfo i{};
        scr_get_text_info(&i);
        return i;
    }
    // Holds characters and attributes alike, so a memcmp against it also catches a wrong colour.
    uint8_t before[SCR_BYTES];
};

// Columns 10-70 leave 59 cells between the corners. The title takes 6 with a space on each side,
// and the other 53 split into 26 dashes before it and 27 after: the odd dash goes to the right.
TEST_F(BoxTest, TitledBoxFrameAndRestore) {
    ScrBox* box = scr_open_box(10, 8, 70, 15, 0x19, "Quib", 0x1E);
    ASSERT_NE(box, nullptr);
    const std::string inside = "|" + std::string(59, ' ') + "|";
    // One row above and one below the box are included, to show that drawing stays within its
    // corners.
    const std::string rows = drawn(7, 16);
    EXPECT_EQ(rows,
              "01234567890123456789012345678901234567890123456789012345678901234567890123456789\n"
              "012345678+" + std::string(26, '-') + " Quib " + std::string(27, '-') + "+0123456789\n" +
              "012345678" + inside + "0123456789\n" +
              "012345678" + inside + "0123456789\n" +
              "012345678" + inside + "0123456789\n" +
              "012345678" + inside + "0123456789\n" +
              "012345678" + inside + "0123456789\n" +
              "012345678" + inside + "0123456789\n" +
              "012345678+" + std::string(59, '-') + "+0123456789\n" +
              "01234567890123456789012345678901234567890123456789012345678901234567890123456789\n");
    EXPECT_EQ(fake::cell_attr(scr_image(), 10, 8), 0x19);
    // The title colour must cover exactly columns 37 to 42: corner at 10, 26 dashes in 11-36, then
    // the six title cells. Columns 36 and 43 are its frame neighbours.
    EXPECT_EQ(fake::cell_attr(scr_image(), 36, 8), 0x19);
    EXPECT_EQ(fake::cell_attr(scr_image(), 37, 8), 0x1E);  // the space before the title
    EXPECT_EQ(fake::cell_attr(scr_image(), 42, 8), 0x1E);
    EXPECT_EQ(fake::cell_attr(scr_image(), 43, 8), 0x19);
    EXPECT_EQ(fake::cell_attr(scr_image(), 40, 12), 0x19);  // the inside is blank in the frame colour
    scr_close_box(box);
    EXPECT_EQ(memcmp(scr_image(), before, SCR_BYTES), 0);
}

TEST_F(BoxTest, UntitledAndOverlongTitles) {
    ScrBox* plain = scr_open_box(1, 1, 12, 3, 0x07, "", 0x07);
    // Eight inner cells less the two spaces leave room for six characters, so the title is cut to
    // "A titl".
    ScrBox* cut = scr_open_box(20, 1, 29, 3, 0x07, "A title far too long", 0x07);
    ScrBox* exact = scr_open_box(40, 1, 47, 3, 0x07, "four", 0x07);  // inner 6: no dashes
    // A null title has to draw the same plain frame as an empty one.
    ScrBox* null_title = scr_open_box(60, 1, 63, 3, 0x07, nullptr, 0x07);
    EXPECT_EQ(drawn(1, 3),
              "+----------+2345678+ A titl +9012345678+ four +789012345678+--+34567890123456789\n"
              "|          |2345678|        |9012345678|      |789012345678|  |34567890123456789\n"
              "+----------+2345678+--------+9012345678+------+789012345678+--+34567890123456789\n");
    scr_close_box(null_title);
    scr_close_box(exact);
    scr_close_box(cut);
    scr_close_box(plain);
    // Closing null must leave the screen alone, since a refused open hands back null.
    scr_close_box(nullptr);
    EXPECT_EQ(memcmp(scr_image(), before, SCR_BYTES), 0);
    // A box without an inside is refused and draws nothing.
    EXPECT_EQ(scr_open_box(5, 5, 5, 9, 0x07, "", 0x07), nullptr);
    // The call before this one had a single column; this one has a single row. Both lack room for
    // two opposite borders.
    EXPECT_EQ(scr_open_box(5, 5, 9, 5, 0x07, "", 0x07), nullptr);
    EXPECT_EQ(memcmp(scr_image(), before, SCR_BYTES), 0);
}

// Box corners count from the window's corner: with the window at column 21, row 11, box cell (1,1)
// lands on (21,11) and (4,3) on (24,13).
TEST_F(BoxTest, BoxIsWindowRelative) {
    scr_window(21, 11, 60, 20);
    ScrBox* box = scr_open_box(1, 1, 4, 3, 0x07, "", 0x07);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fake::cell_char(scr_image(), 21, 11), 0xD6);
    EXPECT_EQ(fake::cell_char(scr_image(), 24, 13), 0xBD);
    scr_close_box(box);
    EXPECT_EQ(memcmp(scr_image(), before, SCR_BYTES), 0);
}

// The 14 characters get a space and a border on each side, 18 columns in all. The left column fits
// 40 - 18 / 2 = 31, and the five rows 10-14 put the text on row 12.
TEST_F(BoxTest, EndingCallPopup) {
    const ScrTextInfo was = info();
    ScrBox* popup = scr_popup("Ending call...");
    ASSERT_NE(popup, nullptr);
    const std::string rows = drawn(10, 14);
    EXPECT_EQ(rows,
              "012345678901234567890123456789+----------------+89012345678901234567890123456789\n"
              "012345678901234567890123456789|                |89012345678901234567890123456789\n"
              "012345678901234567890123456789| Ending call... |89012345678901234567890123456789\n"
              "012345678901234567890123456789|                |89012345678901234567890123456789\n"
              "012345678901234567890123456789+----------------+89012345678901234567890123456789\n");
    EXPECT_EQ(fake::cell_char(scr_image(), 33, 12), 'E');  // columns 31-48, text from 33
    EXPECT_EQ(fake::cell_attr(scr_image(), 31, 10), 0x19);
    EXPECT_EQ(fake::cell_attr(scr_image(), 33, 12), 0x19);
    const ScrTextInfo now = info();
    EXPECT_EQ(memcmp(&was, &now, sizeof was), 0);  // window, attribute, cursor as they were
    scr_flush();
    // The fake console reports column -1 for a hidden cursor, while the text info compared above
    // still holds the real position.
    EXPECT_EQ(fake::console_cursor_col(), -1);  // hidden while the pop-up shows
    scr_popup_close(popup);
    EXPECT_EQ(memcmp(scr_image(), before, SCR_BYTES), 0);
    scr_flush();
    // The console counts from zero, so the cursor set to (5, 20) in SetUp shows as 4 and 19.
    EXPECT_EQ(fake::console_cursor_col(), 4);
    EXPECT_EQ(fake::console_cursor_row(), 19);
    // Null has to be accepted because scr_popup returns it in silent mode.
    scr_popup_close(nullptr);
}

// The 73 characters plus two spaces and two borders make 77 columns, leaving one background cell
// on the left and two on the right.
TEST_F(BoxTest, PopupTextIsCutToSeventyThree) {
    const std::string text(100, 'x');
    ScrBox* popup = scr_popup(text.c_str());
    ASSERT_NE(popup, nullptr);
    // n = 77: columns 2-78, text from column 4 to 76.
    EXPECT_EQ(fake::cell_char(scr_image(), 2, 10), 0xD6);
    EXPECT_EQ(fake::cell_char(scr_image(), 78, 10), 0xB7);
    EXPECT_EQ(drawn(12, 12), "0| " + std::string(73, 'x') + " |89\n");
    scr_popup_close(popup);
    EXPECT_EQ(memcmp(scr_image(), before, SCR_BYTES), 0);
}

TEST(BoxSilent, NoPopupsInSilentMode) {
    kit_reset();
    fake::console_install();
    // Silent mode is set after kit_reset and before scr_init, because the screen already behaves
    // differently at init: it does not take the console.
    door_control.silent_mode = true;
    ASSERT_EQ(scr_init(), 0);
    EXPECT_EQ(scr_popup("Ending call..."), nullptr);
    // Twenty-five bare newlines mean 25 blank rows, so the refused pop-up drew nothing.
    EXPECT_EQ(fake::screen_text(scr_image()), std::string(25, '\n'));
    scr_popup_close(nullptr);
    // Boxes themselves still draw on the silent image.
    ScrBox* box = scr_open_box(1, 1, 3, 3, 0x07, "", 0x07);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fake::cell_char(scr_image(), 1, 1), 0xD6);
    scr_close_box(box);
}

}  // namespace
