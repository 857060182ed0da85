// The real program started in a node directory holding the drop files of
// different BBS packages (names in any case, LF or CR LF line ends,
// EXITINFO.BBS with its DORINFO1.DEF), the caller returning to the BBS at
// once: the door must find the file, greet the caller and write back what
// the BBS wrote, with its own line ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"

using fixture::lines;
using fixture::sample;
using fixture::split_lines;

namespace {

class DropFilesE2E : public ::testing::Test {
protected:
    fixture::TempDir dir;
    int caller = -1;
    pid_t pid = -1;
    std::string received;

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0) close(caller);
    }

    // Starts quib in the node directory with the caller on stdin/stdout.
    void start() {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
            dup2(fds[1], 0);
            dup2(fds[1], 1);
            if (freopen((dir / "stderr.txt").c_str(), "w", stderr) == nullptr) _exit(125);
            close(fds[0]);
            close(fds[1]);
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            execl(QUIB_PATH, QUIB_PATH, "-STDIO", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        caller = fds[0];
    }

    // Reads until `text` has arrived, at most 10 seconds.
    bool wait_for(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

    // Waits for the program to end, draining its output; its exit code.
    int finish() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (std::chrono::steady_clock::now() > deadline) return -2;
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

    // The caller enters the door and goes straight back to the BBS.
    void visit() {
        start();
        ASSERT_TRUE(wait_for("option of your choice")) << received;
        ASSERT_EQ(write(caller, "E", 1), 1);
        EXPECT_EQ(finish(), 0) << received;
    }
};

// The text with line n (1-based) replaced, written with the line end.
std::string with_line(const std::string& bytes, int n, const std::string& text, const std::string& end) {
    std::vector<std::string> v = split_lines(bytes);
    v.at(static_cast<size_t>(n - 1)) = text;
    return lines(v, end);
}

}  // namespace

TEST_F(DropFilesE2E, MixedCaseDoorSysWithLfLineEnds) {
    std::string original = sample("maximus-ng/Door.Sys");
    fixture::write_file(dir / "Door.Sys", original);
    visit();
    EXPECT_EQ(fixture::read_file(dir / "Door.Sys"), with_line(original, 10, "JANE Q. TESTER", "\n"));
}

TEST_F(DropFilesE2E, LowerCaseDoorSysWithLongDates) {
    std::string original = sample("magicka/door.sys");
    fixture::write_file(dir / "door.sys", original);
    visit();
    std::string expected = with_line(with_line(original, 10, "JANE Q. TESTER", "\r\n"), 36, "JANEQ", "\r\n");
    EXPECT_EQ(fixture::read_file(dir / "door.sys"), expected);
}

TEST_F(DropFilesE2E, ExitinfoWithItsDorinfoComesBackUnchanged) {
    std::string exitinfo = sample("synchronet-dos/EXITINFO.BBS");
    std::string dorinfo = sample("synchronet-dos/DORINFO1.DEF");
    fixture::write_file(dir / "EXITINFO.BBS", exitinfo);
    fixture::write_file(dir / "DORINFO1.DEF", dorinfo);
    visit();
    EXPECT_EQ(fixture::read_file(dir / "EXITINFO.BBS"), exitinfo);
    EXPECT_EQ(fixture::read_file(dir / "DORINFO1.DEF"), dorinfo);
}

TEST_F(DropFilesE2E, NoDropFileEndsWithTheFatalMessageOffTheCallersLine) {
    start();
    EXPECT_EQ(finish(), 0);
    // The caller is on standard output: the message goes to standard error.
    EXPECT_EQ(received, "");
    EXPECT_EQ(fixture::read_file(dir / "stderr.txt"),
              "Quib: Unable to read door information (drop) file.\n"
              "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
}
