// The real program started by a BBS with a DOOR.SYS drop file and the caller
// on standard input and output (a socket pair): ended by the caller's E, and
// killed with SIGTERM. Both leave a complete DOOR.SYS written back.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/socket_door.h"

namespace {

const char* const SAMPLE = FIXTURE_DIR "/dropfiles/synchronet-dos/DOOR.SYS";

// The sample as the door writes it back: DOOR.SYS carries the caller's
// name and alias in upper case.
std::string written_back(std::string text) {
    for (size_t at; (at = text.find("JaneQ\r\n")) != std::string::npos;) text.replace(at, 5, "JANEQ");
    return text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LifecycleE2E : public ::testing::Test, protected e2e::SocketDoor {
protected:
    std::string dir;

    void SetUp() override {
        char name[] = "/tmp/quib-lifecycle-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        std::filesystem::copy_file(SAMPLE, dir + "/DOOR.SYS");
        std::filesystem::permissions(dir + "/DOOR.SYS", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
    }
    void TearDown() override {
        stop();
        std::filesystem::remove_all(dir);
    }

    // Starts quib in the scratch directory with the caller on stdin/stdout.
    void start() { ASSERT_TRUE(SocketDoor::start(dir)); }

    ino_t inode(const std::string& name) {
        struct stat st {};
        stat((dir + "/" + name).c_str(), &st);
        return st.st_ino;
    }
};

TEST_F(LifecycleE2E, ReturnToTheBbsWritesDoorSysBack) {
    ino_t before = inode("DOOR.SYS");
    start();
    ASSERT_TRUE(wait_for("option of your choice")) << received;
    ASSERT_EQ(write(caller, "E", 1), 1);
    EXPECT_EQ(finish(), 0) << received;
    // Written back as a new file (renamed over the old one), with the same
    // lines: no minute of the 45 was used.
    EXPECT_NE(inode("DOOR.SYS"), before);
    EXPECT_EQ(read_file(dir + "/DOOR.SYS"), written_back(read_file(SAMPLE)));
    for (auto& entry : std::filesystem::directory_iterator(dir))  // no temporary file left
        EXPECT_EQ(entry.path().filename().string().rfind("DOOR.SYS.", 0), std::string::npos) << entry.path();
}

// SIGTERM and SIGINT end the door with errorlevel 6 (an end outside its
// normal exit), after the same complete shut-down, at once also while it
// sleeps idle at its menu (with the emulated UART's line pump beside it).
TEST_F(LifecycleE2E, TerminatingSignalsEndThroughTheExitHandler) {
    for (const char* method : {"", "-NOFOSSIL"})
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(std::string(method) + " " + std::to_string(sig));
        ino_t before = inode("DOOR.SYS");
        std::filesystem::remove(dir + "/QUIB.LOG");
        received.clear();
        ASSERT_TRUE(SocketDoor::start(dir, method[0] ? std::vector<std::string>{method} : std::vector<std::string>{}));
        ASSERT_TRUE(wait_for("option of your choice")) << received;
        usleep(100 * 1000);  // asleep at the menu
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(pid, sig), 0);
        EXPECT_EQ(finish(), 6) << received;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2)) << "the signal woke the door";
        EXPECT_NE(inode("DOOR.SYS"), before);
        EXPECT_EQ(read_file(dir + "/DOOR.SYS"), written_back(read_file(SAMPLE)));
        std::string log = read_file(dir + "/QUIB.LOG");
        EXPECT_NE(log.find("Exiting door"), std::string::npos) << log;
        stop();
    }
}

// A link planted in the log's place is not followed: the sysop is told on
// standard error, the linked file stays untouched and the session goes on.
TEST_F(LifecycleE2E, ALinkedLogIsRefusedAloud) {
    std::ofstream(dir + "/victim") << "precious\n";
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/QUIB.LOG").c_str()), 0);
    ASSERT_TRUE(SocketDoor::start(dir, {}, dir + "/stderr.txt"));
    ASSERT_TRUE(wait_for("option of your choice")) << received;
    ASSERT_EQ(write(caller, "E", 1), 1);
    EXPECT_EQ(finish(), 0) << received;
    EXPECT_EQ(read_file(dir + "/victim"), "precious\n");
    EXPECT_EQ(read_file(dir + "/stderr.txt"),
              "Quib: Not logging: the log file is a symbolic link, not followed: QUIB.LOG\n");
}

}  // namespace
