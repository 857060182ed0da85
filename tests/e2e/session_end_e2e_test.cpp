// A door that ends its session with `exit_returns` and then makes kit calls
// (one after door_exit, log lines from a local's and a global's destructor)
// runs one session only: under a BBS on standard input and output, and in
// local mode on the sysop's terminal, where a second session would ask for
// the name again and wait.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/pty_door.h"
#include "tests/support/socket_door.h"

namespace {

namespace fs = std::filesystem;

const std::string DOOR = SESSION_END_DOOR_PATH;

// How often `text` occurs in `in`.
int count(const std::string& in, const std::string& text) {
    int n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
    return n;
}

// The log of one session: its header, the caller entering, the exit; the
// destructors' lines refused.
void expect_one_session(const std::string& log) {
    EXPECT_EQ(count(log, "----------"), 1) << log;
    EXPECT_EQ(count(log, "entering door"), 1) << log;
    EXPECT_EQ(count(log, "Exiting door with errorlevel 0"), 1) << log;
    EXPECT_EQ(count(log, "goodbye"), 0) << log;
}

TEST(SessionEndE2E, UnderABbsTheDropFileIsReadAndWrittenBackOnce) {
    fixture::TempDir dir;
    fs::copy_file(FIXTURE_DIR "/dropfiles/synchronet-dos/DOOR.SYS", dir / "DOOR.SYS");
    fs::permissions(dir / "DOOR.SYS", fs::perms::owner_read | fs::perms::owner_write);
    e2e::SocketDoor door;
    door.program = DOOR;
    ASSERT_TRUE(door.start(dir.path, {}, dir / "stderr.txt"));
    ASSERT_TRUE(door.wait_for("Press a key to end.")) << door.received;
    const auto written = fs::last_write_time(dir / "DOOR.SYS");
    ASSERT_EQ(write(door.caller, "x", 1), 1);
    EXPECT_EQ(door.finish(), 0) << door.received;
    EXPECT_EQ(count(door.received, "Press a key to end."), 1);
    EXPECT_EQ(door.received.find("after the end"), std::string::npos) << door.received;
    EXPECT_NE(fs::last_write_time(dir / "DOOR.SYS"), written);  // written back at the end
    EXPECT_NE(fixture::read_file(dir / "stderr.txt").find("after the end: the session has ended"),
              std::string::npos)
        << fixture::read_file(dir / "stderr.txt");
    expect_one_session(fixture::read_file(dir / "DOOR.LOG"));
}

TEST(SessionEndE2E, InLocalModeTheNameIsAskedOnceAndTheDoorEnds) {
    e2e::PtyDoor door;
    door.program = DOOR;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(door.wait_for("Your name:")) << door.output;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Press a key to end.")) << door.output;
    door.type("x");
    EXPECT_EQ(door.finish(), 0) << e2e::plain(door.output);
    EXPECT_EQ(count(e2e::plain(door.output), e2e::plain("Your name:")), 1);
    expect_one_session(door.file("DOOR.LOG"));
}

}  // namespace
