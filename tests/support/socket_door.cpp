// The real door on a socket pair.
#include "tests/support/socket_door.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace e2e {

bool SocketDoor::start(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& stderr_path) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
        dup2(fds[1], 0);
        dup2(fds[1], 1);
        // This runs before the chdir, so a relative stderr_path is taken from the test's own
        // directory. With neither choice made, the door shares the test's standard error.
        if (stderr_on_line) dup2(fds[1], 2);
        else if (!stderr_path.empty() && freopen(stderr_path.c_str(), "w", stderr) == nullptr) _exit(125);
        // A copy of the caller's end left in the door would keep the line up after the test closes
        // its own.
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        if (stdio_option) argv.push_back(const_cast<char*>("-STDIO"));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The door's end must be open in the door alone, or reads on `caller` would not see the line
    // end when it exits.
    close(fds[1]);
    caller = fds[0];
    return true;
}

// The search covers everything received since the start, so text that came before this call
// matches at once. The deadline holds for the whole call, however much arrives meanwhile; a closed
// line gives false early.
bool SocketDoor::wait_for(const std::string& text, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (received.find(text) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

int SocketDoor::finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    char buffer[4096];
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        // On -2 the door is still running and `pid` is kept, so that stop() can kill and reap it.
        if (std::chrono::steady_clock::now() > deadline) return -2;
        // Keep draining what the door sends so it never blocks on output.
        pollfd p{caller, POLLIN, 0};
        // The 50 ms wait also paces the loop between two looks at the child.
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
        }
    }
    // The process is reaped and its id may be reused; -1 keeps stop() from killing a stranger.
    pid = -1;
    // What the door sent just before it ended is still to read.
    for (pollfd rest{caller, POLLIN, 0}; poll(&rest, 1, 0) > 0;) {
        // The zero timeout takes only what is already queued, so a process that inherited the line
        // cannot hold this loop up by staying silent.
        ssize_t n = read(caller, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SocketDoor::stop() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no deadline. The resets let the
        // destructor call stop() again without effect.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (caller >= 0) close(caller);
    caller = -1;
}

SocketDoor::~SocketDoor() {
    stop();
}

}  // namespace e2e
