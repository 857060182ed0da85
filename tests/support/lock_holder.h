// A child process that holds a file under the door's lock (the production
// shared-file services) until the test lets it go: the other node of a
// lock-wait test.
#pragma once

#include <sys/types.h>

#include <string>

class LockHolder {
public:
    LockHolder() = default;
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { release(); }

    // Forks the holder and waits until it has the lock; false when it could
    // not get it. Nothing of the test's stays open in the child but its two
    // pipes (a connection's end left there would keep the caller's line up).
    bool start(const std::string& path);
    // Lets the lock go and reaps the holder (nothing when none runs).
    void release();

private:
    pid_t pid_ = -1;
    int go_ = -1;
};
