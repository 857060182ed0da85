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

namespace {

const char* const SAMPLE = SHARED_DIR "/samples/dropfiles/synchronet-dos/DOOR.SYS";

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

class LifecycleE2E : public ::testing::Test {
protected:
    std::string dir;
    int caller = -1;  // our end of the caller's connection
    pid_t pid = -1;

    void SetUp() override {
        char name[] = "/tmp/quib-lifecycle-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        std::filesystem::copy_file(SAMPLE, dir + "/DOOR.SYS");
        std::filesystem::permissions(dir + "/DOOR.SYS", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0) close(caller);
        std::filesystem::remove_all(dir);
    }

    // Starts quib in the scratch directory with the caller on stdin/stdout.
    void start() {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[1], 0);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl(QUIB_PATH, QUIB_PATH, "-STDIO", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        caller = fds[0];
    }

    // Reads what the door sends until `text` has arrived (or 10 seconds pass).
    bool wait_for(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n <= 0) return false;
            received.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // Waits for the program to end; its exit code, or -1.
    int finish() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) return -2;
            // Keep draining what the door sends so it never blocks on output.
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                ssize_t n = read(caller, buffer, sizeof buffer);
                if (n > 0) received.append(buffer, static_cast<size_t>(n));
            }
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ino_t inode(const std::string& name) {
        struct stat st {};
        stat((dir + "/" + name).c_str(), &st);
        return st.st_ino;
    }

    std::string received;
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
    EXPECT_FALSE(std::filesystem::exists(dir + "/DOOR.SYS.tmp"));
}

TEST_F(LifecycleE2E, SigtermEndsThroughTheExitHandler) {
    ino_t before = inode("DOOR.SYS");
    start();
    ASSERT_TRUE(wait_for("option of your choice")) << received;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(finish(), 128 + SIGTERM) << received;
    EXPECT_NE(inode("DOOR.SYS"), before);
    EXPECT_EQ(read_file(dir + "/DOOR.SYS"), written_back(read_file(SAMPLE)));
    std::string log = read_file(dir + "/QUIB.LOG");
    EXPECT_NE(log.find("Exiting door"), std::string::npos) << log;
    EXPECT_EQ(log.find("errorlevel"), std::string::npos) << log;
}

}  // namespace
