// The real door in local mode on a pseudo-terminal: the standard status
// line on rows 24-25, the help page on F9, F10 taking the status line away
// and F1 bringing it back, and Alt-H ending the call.
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/pty_door.h"

using e2e::plain;

TEST(StatusE2E, StandardStatusLineHelpPageRemovalAndHangUp) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(door.wait_for("Your name:")) << door.output;
    door.type("\r");  // the sysop's name as offered
    ASSERT_TRUE(door.wait_for("Press the key corresponding to the option of your choice.")) << door.output;
    ASSERT_TRUE(door.wait_for("[F9]=Help")) << door.output;
    EXPECT_NE(plain(door.output).find(plain("at 0 BPS")), std::string::npos);

    size_t from = door.output.size();
    door.type("\x1b[20~");  // F9: the help page
    ASSERT_TRUE(door.wait_for("[C]hat [H]angup [L]ockout", from)) << door.output.substr(from);
    ASSERT_TRUE(door.wait_for("[F10]=Off", from)) << door.output.substr(from);

    from = door.output.size();
    door.type("\x1bOP");  // F1: page 0 again
    ASSERT_TRUE(door.wait_for("Security:", from)) << door.output.substr(from);

    from = door.output.size();
    door.type("\x1b[21~");  // F10: no status line
    ASSERT_TRUE(door.wait_update(from));
    EXPECT_EQ(plain(door.output.substr(from)).find("Security:"), std::string::npos);
    from = door.output.size();
    door.type("\x1bOP");  // F1 redraws page 0 only because F10 took it away
    ASSERT_TRUE(door.wait_for("Security:", from)) << door.output.substr(from);

    door.type("\x1bh");  // Alt-H: the sysop hangs up
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(StatusE2E, ConfiguredWildcatPersonalityAndItsEndCallKey) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}, {}, {{"door.cfg", "Personality wildcat\n"}}));
    ASSERT_TRUE(door.wait_for("Your name:")) << door.output;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Time Left:")) << door.output;
    size_t from = door.output.size();
    door.type("\x1b[B");  // Down: 60 minutes become 55
    ASSERT_TRUE(door.wait_for("55", from)) << door.output.substr(from);
    door.type("\x1b" "5");  // Alt-5 ends the call
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Keys that arrive together act together: three Up keys in one write show
// on the status line as three more minutes at once, not one per update.
TEST(StatusE2E, ThreeUpKeysInOneWriteShowAtOnce) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L", "-TIMELEFT", "58"}));
    ASSERT_TRUE(door.wait_for("Your name:")) << door.output;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Press the key corresponding to the option of your choice.")) << door.output;
    ASSERT_TRUE(door.wait_for("Time: 58 mins")) << door.output;
    size_t from = door.output.size();
    door.type("\x1b[A\x1b[A\x1b[A");
    EXPECT_TRUE(door.wait_for_raw_within("61", from, 500)) << door.output.substr(from);
    door.type("\x1bh");
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
