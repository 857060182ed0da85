// The real door ended by a fatal signal, the way a crash ends it: the
// caller's pseudo-terminal (-STDIO) and the sysop's local terminal are
// given back as they were, the log gets its closing line, and the exit
// status still shows the signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_door.h"

namespace {

const char kMenuPrompt[] = "Press the key corresponding to the option of your choice.";
const char kLeaveScreen[] = "\x1b[?1049l";  // the local console's main screen back

// Signals sent as a crash would raise them. A sanitizer build catches
// SIGSEGV, SIGBUS and SIGFPE itself and ends with SIGABRT instead.
std::vector<int> fatal_signals() {
#if defined(__SANITIZE_ADDRESS__)
    return {SIGABRT, SIGILL};
#else
    return {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
#endif
}

// The terminal modes that raw mode changes.
void expect_modes_back(const e2e::PtyDoor& door) {
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, door.before.c_lflag);
    EXPECT_EQ(after.c_iflag, door.before.c_iflag);
    EXPECT_EQ(after.c_oflag, door.before.c_oflag);
    EXPECT_EQ(after.c_cflag, door.before.c_cflag);
}

class FatalE2E : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        rlimit no_core{0, 0};  // the default action would dump core
        setrlimit(RLIMIT_CORE, &no_core);
    }
};

}  // namespace

TEST_P(FatalE2E, TheCallersTerminalIsGivenBackAndTheLogClosed) {
    const int sig = GetParam();
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-STDIO", "-B", "38400", "-P", "0", "-USERNAME", "Ada", "Lovelace"}));
    ASSERT_TRUE(door.wait_for(kMenuPrompt)) << door.output;
    ASSERT_EQ(kill(door.pid, sig), 0);
    int status = door.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    expect_modes_back(door);
    // The BBS shares the descriptor's flags: it must not find it non-blocking.
    EXPECT_EQ(fcntl(door.slave, F_GETFL) & O_NONBLOCK, 0);
    const std::string log = door.file("QUIB.LOG");
    EXPECT_NE(log.find(std::string("  Exiting door on fatal signal SIG") + sigabbrev_np(sig) + "\n"), std::string::npos)
        << log;
}

TEST_P(FatalE2E, TheLocalTerminalIsGivenBackAndTheLogClosed) {
    const int sig = GetParam();
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-L"}));
    ASSERT_TRUE(door.wait_for("Your name:")) << door.output;
    door.type("\r");
    ASSERT_TRUE(door.wait_for(kMenuPrompt)) << door.output;
    ASSERT_EQ(kill(door.pid, sig), 0);
    int status = door.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(door.output.find(kLeaveScreen), std::string::npos);
    expect_modes_back(door);
    EXPECT_NE(door.file("QUIB.LOG").find("Exiting door on fatal signal"), std::string::npos) << door.file("QUIB.LOG");
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalE2E, ::testing::ValuesIn(fatal_signals()),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });
