// Shared files: the wait for a file another node holds (retried with kernel
// passes until it is free, given up after the wait, never retried for a
// file that cannot be opened at all, queued behind the holder where it can
// be), the kit's handles (a closed or foreign one refused, never closed),
// the errors each call reports, and the C++ wrapper.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <tessaline/tessaline.h>

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/dropfile_fixtures.h"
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
        const int got = door_shared_open_wait("WALL.DAT", c.wait_ms);
        if (c.expected >= 0) EXPECT_GE(got, 0) << c.busy << "/" << c.wait_ms;  // opened: a handle of the kit's
        else EXPECT_EQ(got, c.expected) << c.busy << "/" << c.wait_ms;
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
    EXPECT_GE(door_shared_open_wait("WALL.DAT", 20000), 0);
    EXPECT_EQ(lock_state.attempts, 1);  // the first attempt; every later one is queued
    EXPECT_EQ(queued_calls, 3);
    EXPECT_EQ(queued_timeout, 200);
    EXPECT_GE(door_shared_open_queued("WALL.DAT", 1500), 0);
    EXPECT_EQ(queued_timeout, 1500);
}

// Without `create` a wait makes no file: a missing one ends it at once,
// a held one is waited for and opened as it is.
int fake_open_existing(const char*, bool create) {
    EXPECT_FALSE(create);
    ++lock_state.attempts;
    if (lock_state.busy_left > 0) {
        --lock_state.busy_left;
        return FILE_LOCK_BUSY;
    }
    errno = lock_state.result < 0 ? ENOENT : 0;
    return lock_state.result;
}
const FileLockOps existing_lock_ops{fake_open_existing, nullptr, nullptr, nullptr, nullptr};

TEST_F(SharedFileWait, AWaitWithoutCreateMakesNoFile) {
    host.filelock = &existing_lock_ops;
    lock_state = FakeLock{0, FILE_LOCK_FAILED, 0};
    EXPECT_EQ(door_shared_open_timed("WALL.DAT", false, 20000), FILE_LOCK_FAILED);
    EXPECT_EQ(lock_state.attempts, 1);
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_NO_FILE);
    EXPECT_EQ(errno, ENOENT);
    lock_state = FakeLock{3, 7, 0};
    EXPECT_GE(door_shared_open_timed("WALL.DAT", false, 20000), 0);
    EXPECT_EQ(lock_state.attempts, 4);

    fixture::TempDir dir;
    host.filelock = &filelock_posix_ops;
    EXPECT_EQ(door_shared_open_timed((dir / "NONE.DAT").c_str(), false, 1000), FILE_LOCK_FAILED);
    EXPECT_FALSE(std::filesystem::exists(dir / "NONE.DAT"));
}

// The production files in a scratch directory.
struct SharedFileCalls : KernelTest {
    fixture::TempDir dir;
    std::string path(const char* name) { return dir / name; }
};

// A handle closed twice, or one the kit never gave (a descriptor of the
// process), is refused: the file that now has the old descriptor stays open.
TEST_F(SharedFileCalls, ClosedAndForeignHandlesAreRefusedNeverClosed) {
    const int first = door_shared_open(path("A.DAT").c_str(), true);
    ASSERT_GE(first, 0);
    door_shared_close(first);
    const int second = door_shared_open(path("B.DAT").c_str(), true);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    door_control.last_error = 0;
    door_shared_close(first);
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(door_shared_write_at(second, 0, "x", 1), 1);  // still open
    for (int foreign : {0, 1, 2, second + 1}) {
        door_shared_close(foreign);
        EXPECT_EQ(errno, EBADF) << foreign;
        EXPECT_EQ(door_shared_size(foreign), -1) << foreign;
    }
    EXPECT_NE(fcntl(2, F_GETFD), -1);  // standard error was not closed
    door_shared_close(second);
}

// Every call's failures in `last_error` and errno.
TEST_F(SharedFileCalls, FailuresSetLastErrorAndErrno) {
    fixture::write_file(path("HELD.DAT"), "");
    const int held = door_shared_open(path("HELD.DAT").c_str(), false);
    ASSERT_GE(held, 0);
    std::filesystem::create_directory(path("DIR"));
    char byte;
    struct Case {
        const char* name;
        std::function<long()> call;
        long result;
        int last_error;
        int error;
    };
    const Case cases[] = {
        {"null path", [] { return long{door_shared_open(nullptr, true)}; }, FILE_LOCK_FAILED,
         DOOR_ERROR_BAD_ARGUMENT, EINVAL},
        {"missing without create", [&] { return long{door_shared_open(path("NONE.DAT").c_str(), false)}; },
         FILE_LOCK_FAILED, DOOR_ERROR_NO_FILE, ENOENT},
        {"held by another open", [&] { return long{door_shared_open(path("HELD.DAT").c_str(), false)}; },
         FILE_LOCK_BUSY, DOOR_ERROR_FILE_BUSY, EWOULDBLOCK},
        {"held, queued for a moment", [&] { return long{door_shared_open_queued(path("HELD.DAT").c_str(), 20)}; },
         FILE_LOCK_BUSY, DOOR_ERROR_FILE_BUSY, EWOULDBLOCK},  // the same errno as the open's
        {"a directory", [&] { return long{door_shared_open(path("DIR").c_str(), true)}; }, FILE_LOCK_FAILED,
         DOOR_ERROR_FILE_ACCESS, -1},
        {"read, no buffer", [&] { return door_shared_read_at(held, 0, nullptr, 1); }, -1,
         DOOR_ERROR_BAD_ARGUMENT, EINVAL},
        {"read, handle not open", [&] { return door_shared_read_at(-5, 0, &byte, 1); }, -1,
         DOOR_ERROR_BAD_ARGUMENT, EBADF},
        {"truncate, handle not open", [&] { return long{door_shared_truncate(held + 1, 0)}; }, 0,
         DOOR_ERROR_BAD_ARGUMENT, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        door_control.last_error = 0;
        errno = 0;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(door_control.last_error, c.last_error);
        if (c.error >= 0) EXPECT_EQ(errno, c.error);
        else EXPECT_NE(errno, 0);
    }
    door_shared_close(held);
}

// A write the disk cut short without a reason counts as a full disk.
long short_write(int, uint64_t, const void*, size_t size) {
    errno = 0;
    return static_cast<long>(size) - 1;
}
int open_any(const char*, bool) { return 3; }
const FileLockOps short_write_ops{open_any, nullptr, short_write, nullptr, [](int) {}};

TEST_F(SharedFileCalls, AShortWriteIsAFailure) {
    host.filelock = &short_write_ops;
    const int handle = door_shared_open("FULL.DAT", true);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(door_shared_write_at(handle, 0, "abcd", 4), 3);
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_FILE_ACCESS);
    EXPECT_EQ(errno, ENOSPC);
    door_shared_close(handle);
}

// The table holds 64 open files; a 65th open is refused, the file not kept.
int closed_count = 0;
int next_host_handle = 100;
const FileLockOps counting_ops{[](const char*, bool) { return next_host_handle++; }, nullptr, nullptr, nullptr,
                               [](int) { ++closed_count; }};

TEST_F(SharedFileCalls, SixtyFourFilesOpenAtOnce) {
    host.filelock = &counting_ops;
    std::vector<int> handles;
    for (int i = 0; i < 64; i++) handles.push_back(door_shared_open("ANY.DAT", true));
    for (int h : handles) EXPECT_GE(h, 0);
    EXPECT_EQ(door_shared_open("ANY.DAT", true), FILE_LOCK_FAILED);
    EXPECT_EQ(door_control.last_error, DOOR_ERROR_NO_MEMORY);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(closed_count, 1);
    door_shared_close(handles[10]);
    EXPECT_GE(door_shared_open("ANY.DAT", true), 0);  // its slot, with a new handle
    EXPECT_EQ(door_shared_size(handles[10]), -1);
}

// The C++ wrapper closes its file at the end of its scope (the lock is free
// for the next open) and hands it on when moved.
TEST_F(SharedFileCalls, TheWrapperClosesAtTheEndOfItsScope) {
    const std::string wall = path("WALL.DAT");
    tessaline::SharedFile kept;
    {
        tessaline::SharedFile file = tessaline::SharedFile::open(wall.c_str(), true);
        ASSERT_TRUE(file);
        EXPECT_EQ(file.write_at(0, "hi", 2), 2);
        EXPECT_EQ(door_shared_open(wall.c_str(), false), FILE_LOCK_BUSY);
    }
    {
        tessaline::SharedFile file = tessaline::SharedFile::open(wall.c_str(), false, 1000);
        ASSERT_TRUE(file.is_open());
        EXPECT_EQ(file.size(), 2);
        kept = std::move(file);
        EXPECT_FALSE(file.is_open());
    }
    EXPECT_EQ(door_shared_open(wall.c_str(), false), FILE_LOCK_BUSY);  // moved out: still open
    kept.close();
    const int again = door_shared_open(wall.c_str(), false);
    EXPECT_GE(again, 0);
    door_shared_close(again);
    EXPECT_FALSE(tessaline::SharedFile::open(path("NONE.DAT").c_str(), false));
}

}  // namespace

namespace {

// A platform whose wait for a held file is one request: begun once, looked
// at between kernel passes (on its descriptor or in the request itself),
// and withdrawn once when the wait is over.
struct FakeRequest {
    bool descriptor = true;     // answered through a descriptor, else in the caller's thread
    int granted_after = 0;      // looks answered FILE_LOCK_BUSY before the grant
    int cancel_result = FILE_LOCK_BUSY;
    int begins = 0, takes = 0, blocks = 0, cancels = 0, passes = 0;
    int longest_block = 0;
} request;

int held_open(const char*, bool) { return FILE_LOCK_BUSY; }
int request_begin(const char*, bool create) {
    EXPECT_TRUE(create);
    ++request.begins;
    return 5;
}
int request_take(int wait) {
    EXPECT_EQ(wait, 5);
    return ++request.takes > request.granted_after ? 7 : FILE_LOCK_BUSY;
}
int request_fd(int) { return request.descriptor ? 0 : -1; }  // the fake wait never finds it ready
int request_block(int wait, int ms) {
    ++request.blocks;
    if (ms > request.longest_block) request.longest_block = ms;
    fake::clock_advance_ms(static_cast<uint64_t>(ms));
    return request_take(wait);
}
int request_cancel(int) {
    ++request.cancels;
    return request.cancel_result;
}
const FileLockOps request_ops{held_open, nullptr,       nullptr,        nullptr,      nullptr, nullptr, nullptr,
                              request_begin, request_fd, request_take, request_cancel, request_block};

TEST_F(SharedFileWait, AHeldFileIsWaitedForInOneRequestWithdrawnOnceAtTheEnd) {
    struct Case {
        bool descriptor;
        int granted_after;
        uint32_t wait_ms;
        int cancel_result;
        bool granted;
        int cancels;
    };
    const Case cases[] = {
        {true, 6, 20000, FILE_LOCK_BUSY, true, 0},          // granted while the kernel runs between looks
        {true, 1000000, 1000, FILE_LOCK_BUSY, false, 1},    // held throughout: withdrawn once
        {true, 1000000, 1000, 7, true, 1},                  // granted as it is withdrawn: kept
        {false, 6, 20000, FILE_LOCK_BUSY, true, 0},         // waited for in the caller's thread
        {false, 1000000, 1000, FILE_LOCK_BUSY, false, 1},
    };
    host.filelock = &request_ops;
    door_control.hook_kernel = [] { ++request.passes; };
    for (const Case& c : cases) {
        request = FakeRequest{c.descriptor, c.granted_after, c.cancel_result};
        int handle = door_shared_open_wait("WALL.DAT", c.wait_ms);
        if (c.granted) EXPECT_GE(handle, 0) << c.descriptor << "/" << c.granted_after;
        else EXPECT_EQ(handle, FILE_LOCK_BUSY) << c.descriptor << "/" << c.granted_after;
        EXPECT_EQ(request.begins, 1);
        EXPECT_EQ(request.cancels, c.cancels);
        EXPECT_GE(request.passes, request.takes / 2 - 1);  // a kernel pass before each wait
        EXPECT_LE(request.longest_block, static_cast<int>(TIMER_TICK_MS));  // never more than a tick unsupervised
    }
}

// The caller hanging up while the door waits for a held file ends the call
// (the kernel passes between the looks notice it), held or not.
TEST_F(SharedFileWait, AHangUpDuringTheWaitEndsTheCall) {
    EXPECT_EXIT(
        {
            fake::kernel_go_remote();
            host.filelock = &request_ops;
            request = FakeRequest{};
            request.granted_after = 1000000;
            door_control.hook_kernel = [] {
                if (++request.passes == 3) fake::link_hang_up();
            };
            door_shared_open_wait("WALL.DAT", 20000);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
