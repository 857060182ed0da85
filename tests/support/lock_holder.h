// A child process that holds a file under the door's lock (the production
// shared-file services) until the test lets it go: the other node of a
// lock-wait test. With it, the look that tells when a lock request waits
// behind a holder, so that a test lets go by the order of events, not by
// the clock.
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
    // not get it (also when one is held already). Nothing of the test's stays open in the child but its two
    // pipes (a connection's end left there would keep the caller's line up).
    bool start(const std::string& path);
    // Lets the lock go and reaps the holder (nothing when none runs).
    void release();

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

// Whether a lock request on the file with inode `ino` waits in the kernel's
// queue behind a holder (a "->" line of /proc/locks), looked for during up
// to 5 seconds.
bool lock_request_queued(ino_t ino);
// Whether /proc/locks can be read, for the tests that need the look.
bool lock_requests_visible();
