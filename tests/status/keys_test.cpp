// Sysop keys and field rules of the four personalities, driven through the
// kernel from the local keyboard as a terminal sends them.
#include <cstring>
#include <string>

#include "kit/start/startup.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_process.h"
#include "tests/support/status_fixture.h"

namespace {

// xterm sequences of the keys used here.
const char* const F1 = "\x1bOP";
const char* const F2 = "\x1bOQ";
const char* const F4 = "\x1bOS";
const char* const F9 = "\x1b[20~";
const char* const F10 = "\x1b[21~";
// The 3 after the semicolon is xterm's modifier for Alt; without it the same final letter means
// plain F1.
const char* const ALT_F1 = "\x1b[1;3P";
const char* const ALT_F2 = "\x1b[1;3Q";
const char* const UP = "\x1b[A";
const char* const DOWN = "\x1b[B";
// Alt with a letter arrives as ESC followed by that letter. The h is no hex digit, so the escape
// ends before it.
const char* const ALT_H = "\x1bh";

// Row `row` of the screen (cut after its last non-blank).
std::string row_text(int row) {
    // screen_rows ends each row with a newline, which is dropped here; a blank row therefore gives
    // an empty string.
    std::string s = fake::screen_rows(scr_image(), row, row);
    return s.substr(0, s.size() - 1);
}

// Characters of row `row` from column `col`, `n` of them.
std::string cells(int col, int row, int n) {
    // Trailing blanks are kept, unlike in row_text, so a test can prove that old characters were
    // wiped. Columns and rows count from 1.
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>(fake::cell_char(scr_image(), col + i, row));
    return s;
}

using StandardKeys = StatusTest;

// Three digits and the bracket fill columns 77 to 80. A fourth digit has no room, so 1000 shows as
// a question mark, and the blank after the bracket shows that the longer 999 was cleared.
TEST_F(StandardKeys, NodeNumbersUpTo999) {
    door_control.node = 999;
    draw(0);
    EXPECT_EQ(cells(77, 24, 4), "999]");
    door_control.node = 1000;
    draw(0);
    EXPECT_EQ(cells(77, 24, 3), "?] ");
}

TEST_F(StandardKeys, ACallerLineToColumn70KeepsTheNode) {
    str_copy(door_control.user_name, "Bartholomew Q. Longname-Smythe");  // 30
    str_copy(door_control.location, "Llanfairpwll, Anglesey");         // 22
    door_control.connect_speed = 115200;
    draw(0);
    // 30 + 4 + 22 + 4 + 6 + 4 = 70: the line covers the "[" of "[Node:"
    EXPECT_EQ(row_text(24).substr(0, 75),
              "Bartholomew Q. Longname-Smythe of Llanfairpwll, Anglesey at 115200 BPSNode:");
    EXPECT_EQ(cells(77, 24, 2), "3]");
    // Three characters more than before: the line now also covers "Nod" in columns 71 to 73, while
    // the node number at 77 still shows.
    str_copy(door_control.location, "Far Far Away In The Hills");  // 25: the line reaches column 73
    draw(0);
    EXPECT_EQ(cells(70, 24, 4), " BPS");
    EXPECT_EQ(cells(77, 24, 2), "3]");
}

// Pages 1 to 6 have no key here, so F2 to F8 must leave both the page number and the rows alone.
// Page 8 is the removed status line. F9 goes straight from there to the help page, and F1 must
// then rebuild exactly the rows saved at the start.
TEST_F(StandardKeys, F2ToF8DoNothingF10RemovesF1BringsBack) {
    std::string before = fake::status_rows();
    for (const char* key : {F2, "\x1bOR", F4, "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~"}) {
        fake::status_press(key);
        EXPECT_EQ(kit_state.status_page, 0);
    }
    EXPECT_EQ(fake::status_rows(), before);
    fake::status_press(F10);
    EXPECT_EQ(kit_state.status_page, 8);
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(row_text(25), "");
    fake::status_press(F9);
    EXPECT_EQ(kit_state.status_page, 7);
    EXPECT_NE(row_text(24).find("[C]hat"), std::string::npos);
    fake::status_press(F1);
    EXPECT_EQ(kit_state.status_page, 0);
    EXPECT_EQ(fake::status_rows(), before);
}

// The fixture starts at 45 minutes and each press moves one minute: up gives 46, two presses down
// give 44. The rows are read right after the key, with no draw in between.
TEST_F(StandardKeys, UpAndDownChangeTheTimeShown) {
    fake::status_press(UP);
    EXPECT_EQ(door_control.time_left, 46);
    EXPECT_EQ(cells(24, 25, 7), "46 mins");
    fake::status_press(DOWN);
    fake::status_press(DOWN);
    EXPECT_EQ(cells(24, 25, 7), "44 mins");
}

TEST_F(StandardKeys, AltHEndsTheCallWithErrorlevel2AndHangsUp) {
    // The block runs in a child process, so ending the call does not end the test run. If the key
    // did nothing, exit(99) would be reached and the expected code 2 would not match.
    EXPECT_EXIT(
        {
            fake::status_press(ALT_H);
            exit(99);
        },
        ::testing::ExitedWithCode(2), "");
}

using RemoteAccessKeys = StatusTest;

// The paging hours are minutes since midnight, 480 being 08:00 and 1320 being 22:00. The start
// belongs to the hours and the end does not: at 22:00 paging is already off, at 08:00 it is on.
// With the two swapped the hours run over midnight, and 08:00, now the end, is off again.
TEST_F(RemoteAccessKeys, PageIndicatorFollowsThePagingHours) {
    ASSERT_TRUE(door_set_personality("RemoteAccess"));
    door_control.page_mode = 2;
    door_control.page_start = 480;
    door_control.page_end = 1320;
    fake::clock_set_now(826012800 + 22 * 3600);  // 22:00
    draw(0);
    EXPECT_EQ(cells(60, 24, 10), "(PAGE OFF)");
    EXPECT_EQ(fake::cell_attr(scr_image(), 60, 24), 0x70);
    fake::clock_set_now(826012800 + 8 * 3600);  // 08:00
    kit_state.status_update_now = true;
    door_kernel();
    // The trailing blank pads the text to the ten columns of "(PAGE OFF)", so the longer text
    // leaves no bracket behind.
    EXPECT_EQ(cells(60, 24, 10), "(PAGE ON) ");
    door_control.page_start = 1320;  // hours across midnight: 22:00 to 08:00
    door_control.page_end = 480;
    kit_state.status_update_now = true;
    door_kernel();
    EXPECT_EQ(cells(60, 24, 10), "(PAGE OFF)");
    // Mode 0 gives the same words whatever the hours say; only the attribute, 19h against 70h,
    // tells it from being outside the hours.
    door_control.page_mode = 0;
    kit_state.status_update_now = true;
    door_kernel();
    EXPECT_EQ(cells(60, 24, 10), "(PAGE OFF)");
    EXPECT_EQ(fake::cell_attr(scr_image(), 60, 24), 0x19);
}

// "Chat (" takes 6 columns, the name 30 and "): " 3, which makes 39. The 50-character reason is
// cut to 39, so the row ends at column 78.
TEST_F(RemoteAccessKeys, ThirtyCharacterNameLeaves39OfTheChatReason) {
    ASSERT_TRUE(door_set_personality("RemoteAccess"));
    str_copy(door_control.user_name, "Bartholomew Q. Longname-Smythe");
    str_copy(door_control.chat_reason, "0123456789012345678901234567890123456789ABCDEFGHIJ");
    door_control.user_wants_chat = true;
    fake::status_press("\x1b[17~");  // F6
    ASSERT_EQ(kit_state.status_page, 5);
    EXPECT_EQ(row_text(25), "Chat (Bartholomew Q. Longname-Smythe): 012345678901234567890123456789012345678");
    // The reason text is still in the control block; the row is blank only because the request is
    // gone.
    door_control.user_wants_chat = false;
    draw(5);
    EXPECT_EQ(row_text(25), "");
}

TEST_F(RemoteAccessKeys, PagesByFunctionKeysAndTheClockUpdate) {
    ASSERT_TRUE(door_set_personality("RemoteAccess"));
    EXPECT_EQ(door_control.page_status_page, 5);
    fake::status_press(F4);
    ASSERT_EQ(kit_state.status_page, 3);
    EXPECT_EQ(cells(68, 24, 12), "(Time 14:37)");
    // Switches the idle limit off, so that the four minutes skipped below cannot end the session
    // before the clock is checked.
    door_control.inactivity_timeout = 0;
    fake::clock_advance_ms(4 * 60 * 1000);
    // No update is requested here: the kernel must notice by itself that the time has moved on
    // from 14:37 to 14:41.
    door_kernel();
    EXPECT_EQ(cells(68, 24, 12), "(Time 14:41)");
}

using PcboardKeys = StatusTest;

// Alt-F2 adds five minutes, or one when fewer than five are left (3 gives 4, 5 gives 10), and does
// nothing if the sum would pass 1440, as with 1436. Alt-F1 takes five off while more than five are
// left (6 gives 1), else one (5 gives 4), and stops at 1.
TEST_F(PcboardKeys, AltF2AndAltF1StepTheTime) {
    ASSERT_TRUE(door_set_personality("PCBoard"));
    struct Step {
        const char* key;
        int16_t before;
        int16_t after;
    } steps[] = {
        {ALT_F2, 1434, 1439}, {ALT_F2, 1436, 1436}, {ALT_F2, 3, 4}, {ALT_F2, 5, 10},
        {ALT_F1, 6, 1},       {ALT_F1, 5, 4},       {ALT_F1, 1, 1}, {ALT_F1, 2, 1},
    };
    for (const Step& s : steps) {
        door_control.time_left = s.before;
        fake::status_press(s.key);
        EXPECT_EQ(door_control.time_left, s.after) << s.before;
        // Zero shows that the personality used up the key itself and did not leave it for the
        // application.
        EXPECT_EQ(door_control.last_custom_key, 0);
        // The time was written straight into the control block. When the key changes nothing there
        // is no redraw to rely on, and the screen may still show the number of an earlier step.
        if (s.after == s.before) continue;
        char shown[8];
        snprintf(shown, sizeof shown, "%4d", s.after);
        EXPECT_EQ(cells(70, 25, 4), shown) << s.before;  // shown at once
    }
}

// Alt-H is the help key here, not the hang-up key it is under the standard personality, and it
// flips between pages 0 and 1.
TEST_F(PcboardKeys, AltHTogglesTheHelpPageF1AndF9DoNothing) {
    ASSERT_TRUE(door_set_personality("PCBoard"));
    fake::status_press(F1);
    fake::status_press(F9);
    EXPECT_EQ(kit_state.status_page, 0);
    fake::status_press(ALT_H);
    EXPECT_EQ(kit_state.status_page, 1);
    EXPECT_EQ(row_text(24), "  Alt-> N=Next X=DOS F1/F2=Time");
    fake::status_press(ALT_H);
    EXPECT_EQ(kit_state.status_page, 0);
    EXPECT_NE(row_text(24).find("ALT-H=Help"), std::string::npos);
}

// Column 1 of row 25 holds one letter for the caller's graphics. ANSI is off throughout, so G
// comes from AVATAR alone and A stands for neither.
TEST_F(PcboardKeys, AvatarOnlyIsMarkedG) {
    ASSERT_TRUE(door_set_personality("PCBoard"));
    door_control.user_ansi = false;
    door_control.user_avatar = true;
    draw(0);
    EXPECT_EQ(cells(1, 25, 1), "G");
    door_control.user_avatar = false;
    draw(0);
    EXPECT_EQ(cells(1, 25, 1), "A");
}

// The two codes are the PC extended key codes of Alt-F2 and Alt-F1. A count of 16 after the switch
// would mean that they had stayed beside Wildcat's 14.
TEST_F(PcboardKeys, LeavingTakesItsTwoKeysAway) {
    ASSERT_TRUE(door_set_personality("PCBoard"));
    EXPECT_EQ(door_control.custom_key_count, 2);
    EXPECT_EQ(door_control.custom_keys[0], 0x6900);
    EXPECT_EQ(door_control.custom_keys[1], 0x6800);
    ASSERT_TRUE(door_set_personality("Wildcat"));
    EXPECT_EQ(door_control.custom_key_count, 14);
}

using WildcatKeys = StatusTest;

// Positive values end at column 77 and leave column 78 blank, up to 1440, which fills all four
// columns. A negative one runs a column further: -2 has its digit in column 78.
TEST_F(WildcatKeys, TimeFieldIsFourColumnsRightAligned) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    const std::pair<int16_t, const char*> cases[] = {{7, "   7 "}, {10, "  10 "}, {999, " 999 "},
                                                     {1440, "1440 "}, {-2, "   -2"}};
    for (auto& c : cases) {
        door_control.time_left = c.first;
        draw(0);
        EXPECT_EQ(cells(74, 25, 5), c.second) << c.first;
    }
}

// A step up is refused whole when it would pass 1440: 1435 gives 1440, but 1436 stays and is not
// raised to the limit. Down has no floor, so 3 gives -2.
TEST_F(WildcatKeys, UpAndDownByFiveMinutes) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    door_control.disable_flags |= DISABLE_TIME_LIMIT;  // let the time go below zero
    door_control.time_left = 1435;
    fake::status_press(UP);
    EXPECT_EQ(door_control.time_left, 1440);
    EXPECT_EQ(cells(74, 25, 4), "1440");
    door_control.time_left = 1436;
    fake::status_press(UP);
    EXPECT_EQ(door_control.time_left, 1436);
    door_control.time_left = 3;
    fake::status_press(DOWN);
    EXPECT_EQ(door_control.time_left, -2);
    EXPECT_EQ(cells(74, 25, 5), "   -2");
}

// The same key and start value as in the test above, but with the time limit active: -2 now ends
// the call, with code 3 instead of the 2 of a hang-up.
TEST_F(WildcatKeys, DownBelowZeroEndsTheCallAsTimeUsedUp) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    door_control.time_left = 3;
    EXPECT_EXIT(
        {
            fake::status_press(DOWN);
            exit(99);
        },
        ::testing::ExitedWithCode(3), "");
}

// Mode 2 goes to 1 on the first press; after that the key flips between 1 and 0. Only mode 1 shows
// the label, and leaving it must blank all ten columns.
TEST_F(WildcatKeys, F4TogglesThePageBell) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    door_control.page_mode = 2;
    fake::status_press(F4);
    EXPECT_EQ(door_control.page_mode, 1);
    EXPECT_EQ(cells(56, 24, 10), "Page Bell ");
    fake::status_press(F4);
    EXPECT_EQ(door_control.page_mode, 0);
    EXPECT_EQ(cells(56, 24, 10), "          ");
    fake::status_press("\x1b[15~");  // F5 does the same
    EXPECT_EQ(door_control.page_mode, 1);
}

TEST_F(WildcatKeys, F8EndsChat) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    door_control.chat_active = true;
    fake::status_press("\x1b[19~");
    EXPECT_FALSE(door_control.chat_active);
}

TEST_F(WildcatKeys, Alt5EndsTheCallWithErrorlevel2AndHangsUp) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    EXPECT_EXIT(
        {
            fake::status_press("\x1b" "5");
            exit(99);
        },
        ::testing::ExitedWithCode(2), "");
}

// The label and the date disappear together: all twelve columns are blank when the date is not in
// the eight-character form.
TEST_F(WildcatKeys, ASevenCharacterFirstCallDateShowsNoSince) {
    ASSERT_TRUE(door_set_personality("Wildcat"));
    str_copy(door_control.first_call_date, "1-03-91");
    draw(0);
    EXPECT_EQ(cells(49, 25, 12), "            ");
}

// The application's key is added first and so sits in front of Wildcat's fourteen. It must be the
// one left at index 0, which shows that the personality removes its own keys and does not empty
// the list.
TEST_F(WildcatKeys, ReplacedItRemovesItsFourteenKeys) {
    kern_add_custom_key(0x1234);  // the application's own key stays
    ASSERT_TRUE(door_set_personality("Wildcat"));
    EXPECT_EQ(door_control.custom_key_count, 15);
    ASSERT_TRUE(door_set_personality("standard"));
    EXPECT_EQ(door_control.custom_key_count, 1);
    EXPECT_EQ(door_control.custom_keys[0], 0x1234);
}

}  // namespace
