// The real door in local mode on a pseudo-terminal: the sysop's keys reach
// the main menu through the local keyboard and the kernel, E and H (with
// its confirmation) leave the door, the sysop's Alt-H hangs up, and the
// terminal is left as found.
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pty_door.h"

namespace {

const char kMenuPrompt[] = "Press the key corresponding to the option of your choice.";

using e2e::plain;

// Answers the local login when it is asked, then waits for the menu.
bool reach_menu(e2e::PtyDoor& door) {
    if (!door.wait_for("Your name:")) return plain(door.output).find(plain(kMenuPrompt)) != std::string::npos;
    door.type("\r");
    door.output.clear();
    return door.wait_for(kMenuPrompt);
}

// Reads until the screen has been repainted after position `from` (the
// repaint ends by showing the cursor again).
bool wait_repaint(e2e::PtyDoor& door, size_t from) {
    return door.wait_for_raw("\x1b[?25h", from);
}

// The terminal modes that matter to the sysop's shell afterwards.
void expect_same_modes(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
}

}  // namespace

TEST(MenuKeysE2E, ExitKeyLeavesTheDoorAndTheTerminalAsFound) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    size_t shown = door.output.size();
    door.type("e");
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave, &after), 0);
    expect_same_modes(door.before, after);
    EXPECT_EQ(plain(door.output.substr(shown)).find("Areyousure"), std::string::npos);
    EXPECT_NE(door.output.find("\x1b[?1049l", shown), std::string::npos);  // the main screen is back
}

TEST(MenuKeysE2E, HangUpAsksFirstAndNoReturnsToTheMenu) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    door.type("x");  // not a menu key: ignored
    door.type("H");
    ASSERT_TRUE(door.wait_for("Are you sure you wish to hangup? (Y/N)")) << door.output;
    size_t asked = door.output.size();
    door.type("n");  // back to the menu: the question goes, the door stays
    ASSERT_TRUE(wait_repaint(door, asked)) << door.output;
    EXPECT_EQ(plain(door.output.substr(asked)).find("Areyousure"), std::string::npos);
    asked = door.output.size();
    door.type("h");
    ASSERT_TRUE(door.wait_for("Are you sure you wish to hangup? (Y/N)", asked)) << door.output;
    door.type("Y");
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave, &after), 0);
    expect_same_modes(door.before, after);
}

TEST(MenuKeysE2E, SysopHangUpKeyEndsTheCallWithItsErrorlevel) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    door.type("\x1bh");  // Alt-H, as the terminal sends it
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave, &after), 0);
    expect_same_modes(door.before, after);
}

// The sysop's terminal closing ends a local session like a lost carrier,
// even with no inactivity time-out to end it: errorlevel 1, log closed.
TEST(MenuKeysE2E, ClosingTheTerminalEndsALocalSession) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}, {}, {{"door.cfg", "InactivityTimeout 0\n"}}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    close(door.master);
    door.master = -1;
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = door.file("QUIB.LOG");
    EXPECT_NE(log.find("Carrier lost, exiting door"), std::string::npos) << log;
}

// A terminal smaller than 80 x 25 hides the status line's second row: the
// door says so once, on the row that is still seen.
TEST(MenuKeysE2E, ATerminalOf80By24IsToldOnce) {
    e2e::PtyDoor door;
    door.rows = 24;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    EXPECT_NE(plain(door.output).find(plain("This terminal is 80 x 24: the local screen needs 80 x 25")),
              std::string::npos);
    door.type("e");
    door.finish();

    e2e::PtyDoor full;
    ASSERT_TRUE(full.start({"-L"}));
    ASSERT_TRUE(reach_menu(full)) << full.output;
    EXPECT_EQ(plain(full.output).find(plain("This terminal is")), std::string::npos);
    full.type("e");
    full.finish();
}

// On the local screen a log refused as a symbolic link is told on the
// status line (a line on standard error would spoil the screen drawn on
// the same terminal); the session goes on and the linked file is untouched.
TEST(MenuKeysE2E, ALinkedLogIsToldOnTheLocalScreen) {
    char name[] = "/tmp/quib-linked-log-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string outside = name;
    std::ofstream(outside + "/victim") << "precious\n";
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (outside + "/Q.LOG").c_str()), 0);
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}, {}, {{"door.cfg", "LogFileName " + outside + "/Q.LOG\n"}}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    EXPECT_NE(plain(door.output).find(plain("Not logging: the log file is a symbolic link, not followed: /tmp/quib-linked")),
              std::string::npos)
        << door.output;
    door.type("e");
    door.finish();
    std::ifstream in(outside + "/victim");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "precious\n");
    std::filesystem::remove_all(outside);
}

// The sysop's extended keys answer neither form of the main menu (the
// built-in one read by door_get_answer, and the hot-key menu of QUIB.ASC)
// nor the hang-up question: PgDn's scan code is 'Q', Del's 'S', and Ins's
// 'R' would open the results.
TEST(MenuKeysE2E, TheSysopsExtendedKeysAnswerNoMenu) {
    const std::string extended = "\x1b[6~\x1b[3~\x1b[2~";  // PgDn, Del, Ins
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(reach_menu(door)) << door.output;
    size_t from = door.output.size();
    door.type(extended);
    door.type("H");
    ASSERT_TRUE(door.wait_for("Are you sure you wish to hangup? (Y/N)", from)) << door.output;
    EXPECT_EQ(plain(door.output.substr(from)).find("Therearenoquestions"), std::string::npos);

    std::ofstream(door.dir + "/QUIB.ASC") << "The Quib menu from its file\r\n";
    from = door.output.size();
    door.type(extended);
    door.type("n");
    ASSERT_TRUE(door.wait_for("The Quib menu from its file", from)) << door.output;
    from = door.output.size();
    door.type(extended);
    door.type("h");
    ASSERT_TRUE(door.wait_for("Are you sure you wish to hangup? (Y/N)", from)) << door.output;
    EXPECT_EQ(plain(door.output.substr(from)).find("Therearenoquestions"), std::string::npos);
    door.type(extended);
    door.type("Y");
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
