// The personality manager and the status switch: selection by name, the
// table, removing and bringing back the status line, the caller's age.
#include <cstring>
#include <memory>
#include <string>

#include "kit/start/startup.h"
#include "kit/tessaline.h"
#include "tests/support/fake_console.h"
#include "tests/support/status_fixture.h"

namespace {

// Shared by the tests of this process, so a test clears it just before the switch it wants to
// observe.
std::string events;  // events a recording handler received

// A personality that records its events.
void recording_handler(uint8_t event) {
    // Decimal numbers, each followed by a blank, so that an expected string such as "20 0 " fixes
    // the order as well as the events.
    events += std::to_string(event) + " ";
}

// Text of rows 24-25 (cut after the last non-blank).
std::string status_text() {
    return fake::screen_rows(scr_image(), 24, 25);
}

using StatusLine = StatusTest;

TEST_F(StatusLine, StartUpShowsTheStandardPageZero) {
    EXPECT_EQ(kit_state.status_handler, pers_standard);
    EXPECT_EQ(kit_state.status_page, 0);
    EXPECT_NE(status_text().find("[F9]=Help"), std::string::npos);
    // The PC key code of F9, held in the entry of page 7, the help page. The window checked below
    // ends at row 23, which keeps normal output off the status rows.
    EXPECT_EQ(door_control.key_status[7], 0x4300);
    ScrTextInfo info;
    scr_get_text_info(&info);
    EXPECT_EQ(info.top, 1);
    EXPECT_EQ(info.bottom, 23);
}

TEST_F(StatusLine, NamesCompareUpperCasedAndTheCurrentOneIsNotRedrawn) {
    pers_install();
    ASSERT_EQ(kit_state.set_personality, door_set_personality);
    ASSERT_TRUE(door_set_personality("standard"));
    EXPECT_EQ(pers_current(), 0);
    EXPECT_TRUE(kit_state.status_page_in_dropfile);
    // The window normally ends at row 23; it is opened to the full screen so that the marker can
    // be written over the status line. Any redraw by the next call would wipe it.
    scr_window(1, 1, 80, 25);
    scr_gotoxy(1, 24);
    scr_puts("marker");
    EXPECT_TRUE(door_set_personality("Standard"));
    EXPECT_EQ(status_text().substr(0, 6), "marker");
}

// The two failures differ in last_error: 5 for a name not in the table, 3 for an empty one.
// Neither may touch the rows, the handler or the table index, which is 3 for PCBoard.
TEST_F(StatusLine, UnknownOrEmptyNamesKeepTheStatusLine) {
    ASSERT_TRUE(door_set_personality("PCBOARD"));
    std::string before = fake::status_rows();
    EXPECT_FALSE(door_set_personality("Maximus"));
    EXPECT_EQ(door_control.last_error, 5);
    EXPECT_FALSE(door_set_personality(""));
    EXPECT_EQ(door_control.last_error, 3);
    EXPECT_EQ(fake::status_rows(), before);
    EXPECT_EQ(kit_state.status_handler, pers_pcboard);
    EXPECT_EQ(pers_current(), 3);
}

TEST_F(StatusLine, SwitchingTellsTheOldPersonalityAndSetsUpTheNewOne) {
    ASSERT_TRUE(door_add_personality("recorder", 1, 23, recording_handler));
    events.clear();
    ASSERT_TRUE(door_set_personality("RECORDER"));
    // The newcomer gets event 20 and then 0. Event 22 comes only later, when it is replaced
    // itself.
    EXPECT_EQ(events, "20 0 ");
    EXPECT_EQ(door_control.page_status_page, -1);
    events.clear();
    ASSERT_TRUE(door_set_personality("wildcat"));
    EXPECT_EQ(events, "22 ");
    EXPECT_EQ(door_control.custom_key_count, 14);
    ASSERT_TRUE(door_set_personality("standard"));
    EXPECT_EQ(door_control.custom_key_count, 0);  // Wildcat took its fourteen keys away
    // The PC key code of Alt-H: the standard personality has its hang-up key back after Wildcat.
    EXPECT_EQ(door_control.key_hangup, 0x2300);
}

TEST_F(StatusLine, TheTableTakesTwelveEntries) {
    char name[8];
    // Just large enough: "extra11" has seven characters and the NUL.
    for (int i = 5; i < PERS_TABLE_SIZE; i++) {
        snprintf(name, sizeof name, "extra%d", i);
        // The built-in personalities hold entries 0 to 4, so the loop fills 5 to 11 and the table
        // is full.
        EXPECT_TRUE(door_add_personality(name, 1, 23, recording_handler)) << i;
    }
    // Cleared so that the 5 checked below can only come from the refused entry.
    door_control.last_error = 0;
    EXPECT_FALSE(door_add_personality("one too many", 1, 23, recording_handler));
    EXPECT_EQ(door_control.last_error, 5);
    // Names are cut to 32 characters, upper-cased.
    std::string long_name(40, 'q');
    // Drops the added entries; the table is still full here and would refuse the long name.
    pers_reset();
    ASSERT_TRUE(door_add_personality(long_name.c_str(), 1, 23, recording_handler));
    // Found with 32 capitals although 40 small letters were registered, so both the cut and the
    // upper-casing took place.
    EXPECT_TRUE(door_set_personality(std::string(32, 'Q').c_str()));
}

// A name held in a field of exactly 32 characters without a NUL is read no
// further than the field (the sanitizer build catches a read past it).
TEST_F(StatusLine, AThirtyTwoCharacterNameIsNotReadPastItsEnd) {
    // A heap block of exactly 32 bytes, so that even one byte read too many falls outside the
    // allocation.
    std::unique_ptr<char[]> field(new char[32]);
    memset(field.get(), 'w', 32);
    pers_reset();
    ASSERT_TRUE(door_add_personality(field.get(), 1, 23, recording_handler));
    EXPECT_TRUE(door_set_personality(field.get()));
    // The first entry after the five built-in ones.
    EXPECT_EQ(pers_current(), 5);
}

// Page 7 comes first so that the change to 0 can be seen. A negative number ends on page 0 as
// well.
TEST_F(StatusLine, PageNineMeansZero) {
    door_set_status_line(7);
    ASSERT_EQ(kit_state.status_page, 7);
    door_set_status_line(9);
    EXPECT_EQ(kit_state.status_page, 0);
    EXPECT_NE(status_text().find("[Node:"), std::string::npos);
    door_set_status_line(-3);
    EXPECT_EQ(kit_state.status_page, 0);
}

TEST_F(StatusLine, RemovingBlanksTheRowsAndComingBackMovesTheScreenUp) {
    door_set_status_line(8);
    // Fetched once and used again after the output and the switch below, so it has to point at the
    // live screen, not at a copy.
    const uint8_t* cells = scr_image();
    for (int row = 24; row <= 25; row++)
        for (int col = 1; col <= 80; col++) {
            ASSERT_EQ(fake::cell_char(cells, col, row), ' ') << col << "," << row;
            ASSERT_EQ(fake::cell_attr(cells, col, row), 7) << col << "," << row;
        }
    ScrTextInfo info;
    scr_get_text_info(&info);
    EXPECT_EQ(info.bottom, 25);  // user output may use all 25 rows
    // The caller's output reaches row 25.
    for (int row = 1; row <= 25; row++) {
        scr_gotoxy(1, static_cast<uint8_t>(row));
        // No newline is written, so row 25 is filled without scrolling the screen.
        scr_printf("line %d", row);
    }
    scr_gotoxy(8, 25);
    door_set_status_line(0);
    EXPECT_EQ(fake::screen_rows(cells, 1, 1), "line 3\n");
    EXPECT_EQ(fake::screen_rows(cells, 23, 23), "line 25\n");
    scr_get_text_info(&info);
    EXPECT_EQ(info.bottom, 23);
    EXPECT_EQ(info.cursor_x, 8);
    EXPECT_EQ(info.cursor_y, 23);
    EXPECT_NE(status_text().find("[Node:"), std::string::npos);
}

// Three ways to a redraw are tried: a direct page call, a page key and a requested update. The
// time and the keyboard flag change in between, so a redraw would show as a difference from the
// saved rows.
TEST_F(StatusLine, DisabledStatusLineIgnoresPageKeysAndUpdates) {
    door_control.status_enabled = false;
    std::string before = fake::status_rows();
    door_set_status_line(7);
    EXPECT_EQ(kit_state.status_page, 0);
    door_control.time_left = 12;
    door_control.user_keyboard_on = false;
    fake::status_press("\x1b[20~");  // F9
    kit_state.status_update_now = true;
    door_kernel();
    EXPECT_EQ(fake::status_rows(), before);
}

TEST_F(StatusLine, TheSwitchRestoresAttributeAndCursor) {
    scr_set_attrib(0x1E);
    scr_gotoxy(5, 10);
    door_set_status_line(7);
    ScrTextInfo info;
    scr_get_text_info(&info);
    EXPECT_EQ(info.attribute, 0x1E);
    EXPECT_EQ(info.cursor_x, 5);
    EXPECT_EQ(info.cursor_y, 10);
}

// The drop file type is part of the case because it decides whether a birth date counts at all.
struct AgeCase {
    uint8_t info_type;
    const char* birth_date;
    const char* age;
};

// The age is the difference of the two-digit years, less one before the birthday: 96 - 70 = 26,
// but 25 for 6 March. A negative result moves a century back: 96 - 96 - 1 = -1 becomes 99. A
// malformed date gives a question mark.
TEST_F(StatusLine, CallersAgeFromTheBirthDate) {
    // Today is 5 March 1996.
    const AgeCase cases[] = {
        {INFO_EXITINFO_LARGE, "03-06-70", "25"},  // birthday tomorrow
        {INFO_EXITINFO_LARGE, "03-05-70", "26"},  // birthday today
        {INFO_DOOR_SYS_FULL, "12-31-95", "0"},
        {INFO_EXITINFO_EXT, "01-01-05", "91"},    // year 1905
        {INFO_EXITINFO_LARGE, "06-01-96", "99"},  // not yet born in 96: a century earlier
        {INFO_EXITINFO_LARGE, "13-01-70", "?"},   // month 13
        {INFO_EXITINFO_LARGE, "1-1-70", "?"},     // six characters
        {INFO_EXITINFO_LARGE, "03-45-70", "?"},   // day starts with 4
        {INFO_EXITINFO_LARGE, "03-05-7x", "?"},
        {INFO_DOOR_SYS_SHORT, "03-05-70", "?"},   // no birth date in this drop file
        {INFO_NONE, "03-05-70", "?"},
    };
    for (const AgeCase& c : cases) {
        door_control.info_type = c.info_type;
        str_copy(door_control.birth_date, c.birth_date);
        char age[8];
        pers_user_age(age, sizeof age);
        EXPECT_STREQ(age, c.age) << c.birth_date << " type " << int(c.info_type);
    }
}

// The input is month-day-year and must have exactly eight characters. A zero month or day, or
// month 13, gives an empty string. 29 February passes although 1970 was no leap year, so the day
// is not checked against the year.
TEST_F(StatusLine, DatesShowAsDayMonthYear) {
    const char* cases[][2] = {
        {"02-29-70", "29-Feb-70"}, {"11-03-91", "03-Nov-91"}, {"13-01-70", ""},
        {"00-10-70", ""},          {"02-00-70", ""},          {"2-29-70", ""},
    };
    for (auto& c : cases) {
        char out[16];
        pers_date_text(c[0], out, sizeof out);
        EXPECT_STREQ(out, c[1]) << c[0];
    }
}

// Start-up completion with the personality system installed.
class StartUpPersonality : public KitTest {
protected:
    // Repeats the order of a real start: the hook installs the personalities first, so that
    // startup_complete() can look up the configured name. The test body must call it before
    // checking anything.
    void run(const char* name) {
        str_copy(door_control.user_name, "Pat Tester");
        door_control.personality_hook = pers_install;
        door_control.personality_hook();  // as door_init does
        str_copy(kit_state.personality_name, name);
        kit_state.kit_initialised = true;
        // A failed assertion here leaves only run(), and the calling test goes on with its checks.
        ASSERT_EQ(queue_create(&kit_state.input_queue, QUEUE_DEFAULT_CAPACITY), 0);
        startup_complete();
    }
    void TearDown() override {
        queue_destroy(kit_state.input_queue);
        // kit_state outlives the test, so the pointer must not go on naming the destroyed queue.
        kit_state.input_queue = nullptr;
    }
};

TEST_F(StartUpPersonality, TheConfiguredNameIsSelected) {
    run("Wildcat");
    EXPECT_EQ(kit_state.status_handler, pers_wildcat);
    EXPECT_NE(status_text().find("Time Left:"), std::string::npos);
    EXPECT_EQ(door_control.custom_key_count, 14);
}

// The error of the failed lookup stays readable although the standard status line comes up in its
// place.
TEST_F(StartUpPersonality, AnUnknownNameFallsBackToStandard) {
    run("nonesuch");
    EXPECT_EQ(kit_state.status_handler, pers_standard);
    EXPECT_EQ(door_control.last_error, 5);
    EXPECT_NE(status_text().find("[F9]=Help"), std::string::npos);
}

}  // namespace
