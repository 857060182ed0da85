// A child process holding a file under the door's lock until released.
#include "tests/support/lock_holder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "kit/platform/host.h"
#include "kit/tessaline.h"

// Holds a file's lock in a forked child, so a test can meet a lock owned by another process. The
// child reports y or n through one pipe and then blocks on the other until release() writes a byte
// and reaps it. It waits after an n too, so a failed attempt also needs release() before the next
// start.
bool LockHolder::start(const std::string& path) {
    if (pid_ >= 0) return false;
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        // Closing the inherited write end of the release pipe lets the child see end of file and
        // exit if the parent dies.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != ready[1] && fd != release[0]) close(fd);
        char c = filelock_posix_ops.open_locked(path.c_str(), false) >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(2);
        _exit(0);  // the lock goes with the process
    }
    close(ready[1]);
    close(release[0]);
    go_ = release[1];
    char c = 0;
    bool held = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    return held;
}

void LockHolder::release() {
    if (pid_ < 0) return;
    char c = 'x';
    if (write(go_, &c, 1) != 1) ADD_FAILURE() << "holder gone";
    waitpid(pid_, nullptr, 0);
    close(go_);
    pid_ = -1;
}

// Polls for up to 5 seconds (500 times 10 ms). A waiting request is marked "->", and the colon and
// space around the number keep inode 12 from matching 312.
bool lock_request_queued(ino_t ino) {
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (int i = 0; i < 500; ++i) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
        usleep(10 * 1000);
    }
    return false;
}

bool lock_requests_visible() {
    return access("/proc/locks", R_OK) == 0;
}
