// The real door in local mode on a pseudo-terminal: the sysop's keys reach
// the main menu through the local keyboard and the kernel, E and H (with
// its confirmation) leave the door, the sysop's Alt-H hangs up, and the
// terminal is left as found.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

const char kMenuPrompt[] = "Press the key corresponding to the option of your choice.";

// The text of the output without terminal control sequences and blanks
// (the local renderer moves the cursor over blank cells instead of writing
// them), for matching texts the same way squashed.
std::string plain(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\x1b') {
            if (s[i] != ' ') out += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) i++;
        } else {
            i++;
        }
    }
    return out;
}

struct Door {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    std::string output;
    termios before{};
    std::string dir;

    // Starts `quib -L` in a scratch directory on a fresh pseudo-terminal.
    void start() {
        char tmpl[] = "/tmp/quib-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("TERM", "xterm", 1);
            execl(QUIB_PATH, "quib", "-L", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Reads output until `text` appears after position `from`; false when
    // the door goes quiet for 10 seconds or ends first.
    bool wait_for(const std::string& text, size_t from = 0) {
        char buf[4096];
        while (plain(output.substr(std::min(from, output.size()))).find(plain(text)) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Reads until the screen has been repainted after position `from` (the
    // repaint ends by showing the cursor again).
    bool wait_repaint(size_t from) { return wait_for_raw("\x1b[?25h", from); }

    bool wait_for_raw(const std::string& text, size_t from) {
        char buf[4096];
        while (output.find(text, from) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Answers the local login when it is asked, then waits for the menu.
    bool reach_menu() {
        char buf[4096];
        for (;;) {
            if (plain(output).find(plain(kMenuPrompt)) != std::string::npos) return true;
            if (plain(output).find("Yourname:") != std::string::npos) {
                type("\r");
                output.clear();
                return wait_for(kMenuPrompt);
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
    }

    void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // Waits for the program to end (reading what it still writes); its exit status.
    int finish() {
        char buf[4096];
        for (int i = 0; i < 200; i++) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                // Output the door wrote just before it ended is still to read.
                for (pollfd rest{master, POLLIN, 0}; poll(&rest, 1, 100) > 0;) {
                    ssize_t got = read(master, buf, sizeof buf);
                    if (got <= 0) break;
                    output.append(buf, static_cast<size_t>(got));
                }
                pid = -1;
                return status;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) output.append(buf, static_cast<size_t>(n));
            }
        }
        return -1;
    }

    ~Door() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0) perror("rm");
        }
    }
};

// The terminal modes that matter to the sysop's shell afterwards.
void expect_same_modes(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
}

}  // namespace

TEST(MenuKeysE2E, ExitKeyLeavesTheDoorAndTheTerminalAsFound) {
    Door door;
    door.start();
    ASSERT_TRUE(door.reach_menu()) << door.output;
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
    Door door;
    door.start();
    ASSERT_TRUE(door.reach_menu()) << door.output;
    door.type("x");  // not a menu key: ignored
    door.type("H");
    ASSERT_TRUE(door.wait_for("Are you sure you wish to hangup? (Y/N)")) << door.output;
    size_t asked = door.output.size();
    door.type("n");  // back to the menu: the question goes, the door stays
    ASSERT_TRUE(door.wait_repaint(asked)) << door.output;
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
    Door door;
    door.start();
    ASSERT_TRUE(door.reach_menu()) << door.output;
    door.type("\x1bh");  // Alt-H, as the terminal sends it
    int status = door.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    termios after{};
    ASSERT_EQ(tcgetattr(door.slave, &after), 0);
    expect_same_modes(door.before, after);
}
