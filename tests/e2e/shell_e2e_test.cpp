// The sysop's shell key in the real door: Alt-J runs the program COMSPEC
// names with the terminal handed over, the menu comes back as it was, and
// the log records the shell.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pty_door.h"

TEST(ShellE2E, AltJRunsTheShellAndTheScreenComesBack) {
    e2e::PtyDoor door;
    std::string script = "/tmp/quib-shell-e2e-" + std::to_string(getpid()) + ".sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho SHELL-RAN-HERE\ntouch shell-ran\n";
    }
    chmod(script.c_str(), 0755);
    ASSERT_TRUE(door.start({"-L"}, {"COMSPEC=" + script}));
    ASSERT_TRUE(door.wait_for("Your name:")) << door.output;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Press the key corresponding to the option of your choice.")) << door.output;

    size_t from = door.output.size();
    door.type("\x1bj");  // Alt-J
    ASSERT_TRUE(door.wait_for("SHELL-RAN-HERE", from)) << door.output.substr(from);
    ASSERT_TRUE(door.wait_for("...Thanks for waiting", from)) << door.output.substr(from);
    // The screen is drawn again in full after the shell.
    size_t after = door.output.find("SHELL-RAN-HERE", from);
    ASSERT_TRUE(door.wait_for("Vote on a question", after)) << door.output.substr(after);
    struct stat st{};
    EXPECT_EQ(stat((door.dir + "/shell-ran").c_str(), &st), 0);

    door.type("E");
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = door.file("QUIB.LOG");
    size_t invoking = log.find("Invoking operating system shell");
    size_t returning = log.find("Returning from operating system shell");
    EXPECT_NE(invoking, std::string::npos) << log;
    EXPECT_NE(returning, std::string::npos) << log;
    EXPECT_LT(invoking, returning);
    EXPECT_NE(log.find("User has voted on 0 question(s)"), std::string::npos) << log;
    unlink(script.c_str());
}
