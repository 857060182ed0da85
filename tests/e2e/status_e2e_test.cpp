// The real door in local mode on a pseudo-terminal: the standard status
// line on rows 24-25, the help page on F9, F10 taking the status line away
// and F1 bringing it back, Alt-H ending the call; a personality named in
// door.cfg with its own keys.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// The output without terminal control sequences and blanks (the renderer
// moves the cursor over blank cells rather than writing them).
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
    pid_t pid = -1;
    std::string output;
    std::string dir;

    // Starts `quib -L` in a scratch directory on an 80 x 25 pseudo-terminal,
    // with `config` as its door.cfg when given.
    void start(const char* config = nullptr) {
        char tmpl[] = "/tmp/quib-status-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        if (config != nullptr) {
            FILE* f = fopen((dir + "/door.cfg").c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(config, f);
            fclose(f);
        }
        winsize ws{25, 80, 0, 0};
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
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
        close(slave);
    }

    // Reads until `text` (compared without blanks) appears after `from`;
    // false when the door is quiet for 10 seconds or ends.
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

    // Reads until the output has grown past `from` and then stays quiet
    // for 300 ms (one screen update has been shown whole).
    bool wait_update(size_t from) {
        char buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            int timeout = output.size() > from ? 300 : 10000;
            if (poll(&p, 1, timeout) <= 0) return output.size() > from;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits for the program to end; its exit status (-1 when it does not).
    int finish() {
        char buf[4096];
        for (int i = 0; i < 200; i++) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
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
            ssize_t n = poll(&p, 1, 50) > 0 ? read(master, buf, sizeof buf) : 0;
            if (n > 0) output.append(buf, static_cast<size_t>(n));
            else if (n < 0) poll(nullptr, 0, 50);  // terminal closed: the door is on its way out
        }
        return -1;
    }

    ~Door() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0) perror("rm");
        }
    }
};

}  // namespace

TEST(StatusE2E, StandardStatusLineHelpPageRemovalAndHangUp) {
    Door door;
    door.start();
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
    Door door;
    door.start("Personality wildcat\n");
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
