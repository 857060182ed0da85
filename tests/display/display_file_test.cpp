// Display files and hot-key menus: the kind chosen for the caller, page
// pausing, hot keys, RIP files with a companion, and the end-of-file mark.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kit/display/display_file.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"
#include "kit/term/prompt.h"
#include "tests/display/screen_dump.h"
#include "tests/support/kernel_fixture.h"

namespace {

// Binary mode keeps the bytes as given, and the file is closed on return, so it is complete before
// the kit opens it.
void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

// Lines "line 1\r\n" .. "line n\r\n".
std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

// Each test works in a new directory of its own and names its files without a path, so what one
// test leaves cannot be picked up by another.
class DisplayFileTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char pattern[] = "/tmp/quib-display-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        scr_init();
        scr_window(1, 1, 80, 23);
        fake::kernel_go_remote();
        DoorControl& dc = door_control;
        dc.display_codes_off = true;
        dc.display_pause_allowed = true;
        dc.display_stop_allowed = true;
        // The pause tests count on this height: 23 rows give a prompt after 20 lines and then
        // after 21 more.
        dc.screen_length = 23;
        dc.page_pausing = true;
        dc.prompt_continue = "Continue? [Y/n/=]";
        dc.key_continue_yes = 'y';
        dc.key_continue_no = 'n';
        dc.key_continue_nonstop = '=';
        dc.colour_continue_prompt = 0x0F;
        dc.sending_rip_text = "Sending RIP file: ";
        dc.user_ansi = true;
        fake::link_take_sent();
    }
    void TearDown() override {
        KernelTest::TearDown();
        (void)chdir("/");
        // The directory is left first, as it should not be removed while it is the current one.
        std::string cmd = "rm -rf " + dir_;
        (void)system(cmd.c_str());
    }
    std::string dir_;
};

// The caller's ANSI setting picks .ANS, with .ASC when there is none. The .AVT file is there from
// the start and must not be chosen at any step.
TEST_F(DisplayFileTest, AnsiCallerGetsAnsElseAscNeverAvt) {
    write_file("QUIB.AVT", "avatar screen\r\n");
    write_file("QUIB.ASC", "ascii screen\r\n");
    ASSERT_TRUE(door_send_file("QUIB"));
    EXPECT_EQ(fake::link_take_sent(), "ascii screen\r\n");
    write_file("QUIB.ANS", "ansi screen\r\n");
    ASSERT_TRUE(door_send_file("QUIB"));
    EXPECT_EQ(fake::link_take_sent(), "ansi screen\r\n");
    door_control.user_ansi = false;
    ASSERT_TRUE(door_send_file("QUIB"));
    EXPECT_EQ(fake::link_take_sent(), "ascii screen\r\n");
}

// The name is asked for in capitals while the file is in small letters, which a plain open would
// not find on Linux.
TEST_F(DisplayFileTest, NamesMatchWithoutRegardToCase) {
    write_file("quib.ans", "lower-case name\r\n");
    ASSERT_TRUE(door_send_file("QUIB"));
    EXPECT_EQ(fake::link_take_sent(), "lower-case name\r\n");
}

// A name with an extension is not matched against the caller's abilities; the text reaches both
// the caller and the local screen.
TEST_F(DisplayFileTest, ExplicitNameIsOpenedAsGiven) {
    write_file("MENU.TXT", "plain menu\r\n");
    door_control.user_ansi = false;
    ASSERT_TRUE(door_send_file("MENU.TXT"));
    EXPECT_EQ(fake::link_take_sent(), "plain menu\r\n");
    EXPECT_EQ(screen_row(1), "plain menu");
}

// A file that is not there sets error 4, a null argument error 3. The menu reports both by
// returning 0, the same value as for no key.
TEST_F(DisplayFileTest, MissingFilesAndNullNamesFail) {
    EXPECT_FALSE(door_send_file("NOTHERE"));
    EXPECT_EQ(door_control.last_error, 4);
    EXPECT_FALSE(door_send_file("NOTHERE.TXT"));
    EXPECT_EQ(door_control.last_error, 4);
    EXPECT_FALSE(door_send_file(nullptr));
    EXPECT_EQ(door_control.last_error, 3);
    EXPECT_EQ(door_hotkey_menu("QUIB", nullptr, true), 0);
    EXPECT_EQ(door_control.last_error, 3);
    EXPECT_EQ(door_hotkey_menu("NOTHERE", "VRADPEH", true), 0);
    EXPECT_EQ(fake::link_take_sent(), "");
}

// The comparison ignores case, but the result is the letter from the list: "v" gives 'V'. The
// empty queue at the end shows that both keys were used up and none is left for the next prompt.
TEST_F(DisplayFileTest, HotKeyStopsTheMenuAndReturnsTheKeyAsWritten) {
    write_file("QUIB.ANS", numbered_lines(5));
    fake::link_feed("x");  // not a hot key: lost
    fake::link_feed("v");
    EXPECT_EQ(door_hotkey_menu("QUIB", "VRADPEH", true), 'V');
    std::string sent = fake::link_take_sent();
    EXPECT_EQ(sent.find("line 5"), std::string::npos);
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
}

// The last argument decides what happens when the file ends without a key: false returns 0, true
// waits. The "z" is skipped during the wait.
TEST_F(DisplayFileTest, MenuWaitsForAHotKeyAfterTheFile) {
    write_file("QUIB.ANS", "menu\r\n");
    door_control.page_pausing = false;
    EXPECT_EQ(door_hotkey_menu("QUIB", "VRADPEH", false), 0);
    fake::link_feed("zr");
    EXPECT_EQ(door_hotkey_menu("QUIB", "VRADPEH", true), 'R');
}

// The sysop's PgDn (scan code 'Q') and Ins ('R') answer no menu, during
// the file or after it; the caller's key does.
TEST_F(DisplayFileTest, TheSysopsExtendedKeysAreNoHotKeys) {
    write_file("QUIB.ANS", "menu\r\n");
    fake::kernel_type_local("\x1b[6~\x1b[2~");
    // The list holds both scan letters on purpose. If only the second half of such a key were
    // looked at, PgDn would come back as 'Q'.
    EXPECT_EQ(door_hotkey_menu("QUIB", "QRS", false), 0);
    fake::kernel_type_local("\x1b[6~\x1b[2~");
    door_kernel();  // queued before the caller's key
    fake::link_feed("s");
    EXPECT_EQ(door_hotkey_menu("QUIB", "QRS", true), 'S');
}

// With `exit_returns`, a menu during which the caller hung up stops and
// returns 0, starting nothing again.
TEST_F(DisplayFileTest, AMenuEndsWithTheSession) {
    write_file("QUIB.ANS", numbered_lines(5));
    door_control.exit_returns = true;
    // A kit call made after the session has ended could start the kit anew, which would end up
    // here. Aborting makes that plain instead of letting the test pass.
    door_control.drop_file_missing_hook = [] { std::abort(); };  // the kit started again
    fake::link_hang_up();
    EXPECT_EQ(door_hotkey_menu("QUIB", "VRADPEH", true), 0);
    EXPECT_FALSE(kit_state.kit_initialised);
}

TEST_F(DisplayFileTest, PausesAfterTwentyLinesThenEveryTwentyOne) {
    write_file("LONG.TXT", numbered_lines(50));
    fake::link_feed("yy");
    ASSERT_TRUE(door_send_file("LONG.TXT"));
    std::string sent = fake::link_take_sent();
    size_t first = sent.find("Continue?");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(sent.rfind("line 20\r\n", first), std::string::npos);
    EXPECT_EQ(sent.find("line 21\r\n"), sent.find("line 21\r\n", first));
    size_t second = sent.find("Continue?", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(sent.rfind("line 41\r\n", second), std::string::npos);
    EXPECT_GT(sent.find("line 42\r\n"), second);
    EXPECT_NE(sent.find("line 50\r\n"), std::string::npos);
}

TEST_F(DisplayFileTest, NoAtThePausePromptStopsTheFile) {
    write_file("LONG.TXT", numbered_lines(50));
    fake::link_feed("n");
    // Stopping at the prompt is the caller's choice and no failure, so the result is still true.
    ASSERT_TRUE(door_send_file("LONG.TXT"));
    std::string sent = fake::link_take_sent();
    EXPECT_EQ(sent.find("line 21\r\n"), std::string::npos);
}

// 600 characters take eight rows of 80. Counted by rows, the file would have 8 + 19 = 27 and would
// pause; counted by lines it has 20.
TEST_F(DisplayFileTest, LongLineCountsOnceForPausing) {
    std::string file(600, 'x');
    file += "\r\n";
    file += numbered_lines(19);
    write_file("WIDE.TXT", file);
    ASSERT_TRUE(door_send_file("WIDE.TXT"));  // 20 lines: no pause
    EXPECT_EQ(fake::link_take_sent().find("Continue?"), std::string::npos);
}

// The two files are read side by side: the RIP codes go to the caller alone, and the ANSI lines
// are drawn on the local screen alone.
TEST_F(DisplayFileTest, RipCallerGetsRipWhileTheSysopSeesTheAnsiScreen) {
    door_control.user_rip = true;
    write_file("QUIB.RIP", "!|rip one\r\n!|rip two\r\n");
    write_file("QUIB.ANS", "ansi one\r\nansi two\r\n");
    ASSERT_TRUE(door_send_file("QUIB"));
    EXPECT_EQ(fake::link_take_sent(), "!|rip one\r\n!|rip two\r\n");
    EXPECT_EQ(screen_row(1), "ansi one");
    EXPECT_EQ(screen_row(2), "ansi two");
}

TEST_F(DisplayFileTest, RipWithoutCompanionShowsAPopupThenRemovesIt) {
    door_control.user_rip = true;
    write_file("QUIB.RIP", "!|rip only\r\n");
    // Text that a popup would cover. Finding it again at the end shows that the screen was put
    // back.
    scr_puts("under the popup");
    ASSERT_TRUE(door_send_file("QUIB"));
    EXPECT_EQ(fake::link_take_sent(), "!|rip only\r\n");
    EXPECT_EQ(screen_row(1), "under the popup");
}

// The 1Ah byte ends the display. Neither it nor the title record behind it is sent or drawn.
TEST_F(DisplayFileTest, EndOfFileMarkEndsTheScreen) {
    write_file("ART.ANS", "\x1b[1;31mpicture\r\n\x1aSAUCE00 title of the art \x01\x02");
    ASSERT_TRUE(door_send_file("ART.ANS"));
    std::string sent = fake::link_take_sent();
    EXPECT_EQ(sent, "\x1b[1;31mpicture\r\n");
    EXPECT_EQ(screen_row(1), "picture");
    EXPECT_EQ(screen_text().find("SAUCE"), std::string::npos);
}

TEST_F(DisplayFileTest, CtrlZAsAnAvatarOperandIsNotTheEnd) {
    // ^Y x 26 (a count of 1Ah) and ^V^A 1Ah (an attribute), then the real end.
    const std::string picture("\x16\x01\x1a" "\x19x\x1a" "|\r\n", 9);
    // Here 1Ah occurs three times, and only the last one stands where a new code or character may
    // begin. A search for the first such byte would cut the picture after two bytes.
    write_file("ART.AVT", picture + "\x1aSAUCE00 title");
    ASSERT_TRUE(door_send_file("ART.AVT"));
    EXPECT_EQ(fake::link_take_sent(), picture);
    // The count 1Ah is 26, so one "x" in the file fills 26 cells.
    EXPECT_EQ(screen_row(1), std::string(26, 'x') + "|");
    EXPECT_EQ(screen_attr(1, 1), 0x1A);
}

// The stop key is waiting before the file starts, and ending early still counts as success.
TEST_F(DisplayFileTest, StopKeyEndsTheFile) {
    write_file("LONG.TXT", numbered_lines(10));
    fake::link_feed("s");
    ASSERT_TRUE(door_send_file("LONG.TXT"));
    EXPECT_EQ(fake::link_take_sent().find("line 10"), std::string::npos);
}

// A long file goes out in large writes, drawn locally all the same, and
// the connection is looked at once at the start while nothing is typed.
TEST_F(DisplayFileTest, ALongFileStreamsInLargeWritesWithoutIdleReads) {
    std::string art;
    for (int i = 0; i < 400; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::string(70, 'A' + i % 26) + "\r\n";
    write_file("BIG.ANS", art);
    // With pausing on, 400 lines would stop at a prompt that nobody answers.
    door_control.page_pausing = false;
    for (bool codes_off : {false, true}) {
        door_control.display_codes_off = codes_off;
        // The counters run on from one round to the next, so the checks below use differences.
        uint64_t reads = fake::link_read_calls();
        uint64_t writes = fake::link_write_calls();
        ASSERT_TRUE(door_send_file("BIG.ANS"));
        EXPECT_EQ(fake::link_take_sent(), art) << codes_off;
        // Each line is 7 + 70 + 2 = 79 bytes, 31600 in all. 31600 / 4096 gives 7, so at most 9
        // writes are allowed, far fewer than one per line.
        EXPECT_LE(fake::link_write_calls() - writes, art.size() / 4096 + 2) << codes_off;
        EXPECT_LE(fake::link_read_calls() - reads, 2u) << codes_off;
        // The last line feed leaves the cursor on row 23, the bottom of the window, so the last
        // line stands on row 22. 399 % 26 is 9, the letter J.
        EXPECT_EQ(screen_row(22), std::string(70, 'A' + 399 % 26)) << codes_off;
    }
}

}  // namespace
