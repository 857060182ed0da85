// The wait for a shared file another node holds: retried with kernel passes
// until it is free, given up after the wait, never retried for a file that
// cannot be opened at all, and queued behind the holder where it can be.
#include <tessaline/tessaline.h>

#include "kit/platform/host.h"
#include "tests/support/kernel_fixture.h"

namespace {

struct FakeLock {
    int busy_left = 0;  // attempts answered FILE_LOCK_BUSY before the file is free
    int result = 7;     // then this answer
    int attempts = 0;
} lock_state;

int fake_open(const char*, bool create) {
    EXPECT_TRUE(create);
    ++lock_state.attempts;
    if (lock_state.busy_left > 0) {
        --lock_state.busy_left;
        return FILE_LOCK_BUSY;
    }
    return lock_state.result;
}

const FileLockOps fake_lock_ops{fake_open, nullptr, nullptr, nullptr, nullptr};

using SharedFileWait = KernelTest;

TEST_F(SharedFileWait, RetriesWhileHeldAndGivesUpAfterTheWait) {
    struct Case {
        int busy;
        int result;
        uint32_t wait_ms;
        int expected;
        int attempts;
    };
    const Case cases[] = {
        {0, 7, 20000, 7, 1},                            // free at once
        {3, 7, 20000, 7, 4},                            // free after three refusals
        {1000, 7, 1000, FILE_LOCK_BUSY, 6},             // held throughout: 1 s in 200 ms steps
        {0, FILE_LOCK_FAILED, 20000, FILE_LOCK_FAILED, 1},  // cannot be opened: no retry
        {5, 7, 0, FILE_LOCK_BUSY, 1},                   // no wait allowed
    };
    host.filelock = &fake_lock_ops;
    for (const Case& c : cases) {
        lock_state = FakeLock{c.busy, c.result, 0};
        EXPECT_EQ(door_shared_open_wait("WALL.DAT", c.wait_ms), c.expected) << c.busy << "/" << c.wait_ms;
        EXPECT_EQ(lock_state.attempts, c.attempts) << c.busy << "/" << c.wait_ms;
    }
    EXPECT_EQ(door_shared_open_wait(nullptr, 1000), FILE_LOCK_FAILED);
}

// Where the platform queues lock requests, each pause is spent queued
// behind the holder (after the local screen is flushed) instead of asleep.
int queued_calls = 0;
int queued_timeout = 0;
int fake_open_queued(const char*, bool create, int timeout_ms) {
    EXPECT_TRUE(create);
    ++queued_calls;
    queued_timeout = timeout_ms;
    return queued_calls < 3 ? FILE_LOCK_BUSY : 9;
}

const FileLockOps queued_lock_ops{fake_open, nullptr, nullptr, nullptr, nullptr, fake_open_queued};

TEST_F(SharedFileWait, PausesQueuedBehindTheHolderWhereThePlatformQueues) {
    host.filelock = &queued_lock_ops;
    lock_state = FakeLock{1000, 7, 0};
    EXPECT_EQ(door_shared_open_wait("WALL.DAT", 20000), 9);
    EXPECT_EQ(lock_state.attempts, 1);  // the first attempt; every later one is queued
    EXPECT_EQ(queued_calls, 3);
    EXPECT_EQ(queued_timeout, 200);
    EXPECT_EQ(door_shared_open_queued("WALL.DAT", 1500), 9);
    EXPECT_EQ(queued_timeout, 1500);
}

}  // namespace
