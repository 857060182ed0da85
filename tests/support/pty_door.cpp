// The real door on a pseudo-terminal.
#include "tests/support/pty_door.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

// One pass with no state kept between calls. Only the space character is dropped; line ends stay.
// "\x1b[1;5HA b" gives "Ab", and a sequence cut off at the end of the string simply vanishes.
std::string plain(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\x1b') {
            if (s[i] != ' ') out += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '[') {
            // The scan stops on the sequence's final byte (40h to 7Eh), and the outer loop's
            // increment then steps past it. For "\x1b[1;5H" that byte is the H.
            i += 2;
            while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) i++;
        } else {
            i++;
        }
    }
    return out;
}

// Builds everything the child needs before the fork. A failure on the way returns at once and
// leaves dir, master and slave as they are, because the destructor cleans up whatever was already
// made.
bool PtyDoor::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::vector<std::pair<std::string, std::string>>& files) {
    char tmpl[] = "/tmp/quib-pty-e2e-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir = tmpl;
    for (const auto& [name, contents] : files) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << contents;
        if (!out) return false;
    }
    winsize ws{rows, cols, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    // Taken before the fork, so the door cannot have changed the modes yet.
    if (tcgetattr(slave, &before) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
        // setsid has to come first.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        // If slave itself were 0, 1 or 2, closing it would take away a standard descriptor just
        // set up.
        if (slave > 2) close(slave);
        close(master);
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        // putenv keeps the pointer it is given instead of copying the text, so each entry needs
        // memory that stays valid until execv.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        const char* path = program.empty() ? QUIB_PATH : program.c_str();
        std::vector<char*> argv{const_cast<char*>(path)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path, argv.data());
        // _exit skips the exit handlers and stream buffers the child inherited from the test.
        _exit(127);
    }
    return true;
}

// Searches the collected output again after each read, so a text split over two reads is found and
// one already received returns without reading. The 10 seconds measure silence: each new piece
// starts them again.
bool PtyDoor::wait_for(const std::string& text, size_t from) {
    char buf[4096];
    // substr throws when its start lies past the end, hence the min. The sought text is stripped
    // as well: "Main menu" is looked for as "Mainmenu".
    while (plain(output.substr(std::min(from, output.size()))).find(plain(text)) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool PtyDoor::wait_for_raw(const std::string& text, size_t from) {
    char buf[4096];
    // Unlike substr, find accepts a start past the end and reports no match, so from needs no
    // clamping here.
    while (output.find(text, from) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool PtyDoor::wait_for_raw_within(const std::string& text, size_t from, int ms) {
    // Fixed once, so a door that keeps sending cannot stretch the wait. The search runs before the
    // clock is looked at: a text already received succeeds even with ms at 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (output.find(text, from) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{master, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool PtyDoor::wait_update(size_t from) {
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Up to 10 seconds for the first byte past from, then 300 ms of quiet after the latest
        // piece. If output is already longer than from on entry, the short wait applies at once.
        int timeout = output.size() > from ? 300 : 10000;
        if (poll(&p, 1, timeout) <= 0) return output.size() > from;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
    }
}

void PtyDoor::type(const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) perror("write");
}

// Polls for the end in 200 rounds of at most 50 ms, reading as it waits so that a full terminal
// buffer cannot hold the door up. The result is the raw wait status, to be taken apart with
// WIFEXITED and WEXITSTATUS.
int PtyDoor::finish() {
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
            // The process is reaped and its number may be used again, so the destructor must not
            // signal it.
            pid = -1;
            return status;
        }
        pollfd p{master, POLLIN, 0};
        ssize_t n = poll(&p, 1, 50) > 0 ? read(master, buf, sizeof buf) : 0;
        if (n > 0)
            output.append(buf, static_cast<size_t>(n));
        else if (n < 0)
            poll(nullptr, 0, 50);  // terminal closed: the door is on its way out
    }
    return -1;
}

std::string PtyDoor::file(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The door is killed and reaped before its directory is removed, so it cannot write there during
// the removal. The checks on each field let this run after a start that failed halfway.
PtyDoor::~PtyDoor() {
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

}  // namespace e2e
