// Waiting for a data file another process holds, on real files: served the
// moment the holder lets go, withdrawn at once leaving no lock behind, a
// file replaced meanwhile waited for as the new file; a request held by a
// thread of its own is not disturbed by the caller's signals and survives
// a fork; and the length a holder sees is the file's when locked, with his
// own writes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/lock_holder.h"
#include "tests/support/run_program.h"

namespace {

const FileLockOps& ops = filelock_posix_ops;

using fixture::write_file;

// The wait's answer as the kit waits for it (on its descriptor, or in the
// request in this thread), within `ms`; FILE_LOCK_BUSY when none came.
int answer_within(int wait, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return ops.wait_take(wait);
        int fd = ops.wait_fd(wait);
        int answer;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, left);
            answer = ops.wait_take(wait);
        } else {
            answer = ops.wait_block(wait, left);
        }
        if (answer != FILE_LOCK_BUSY) return answer;
    }
}

// Starts `holder` on the file at `path` and begins a wait for it behind
// him: the wait's number, -1 when either failed.
int wait_behind(LockHolder& holder, const std::string& path) {
    return holder.start(path) ? ops.wait_begin(path.c_str(), false) : -1;
}

// Where the wait's request is held: in the caller's thread (a local file
// system), or in a thread of its own (as on a file system machines share).
enum Where { IN_CALLER, IN_THREAD };

class LockWait : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override {
        write_file(path_, "old");
        filelock_posix_wait_in_thread(GetParam() == IN_THREAD);
    }
    void TearDown() override { filelock_posix_wait_in_thread(false); }
    fixture::TempDir dir_;
    const std::string path_ = dir_ / "QUIB.QST";
};

TEST_P(LockWait, TheHolderLettingGoServesTheWaitAtOnce) {
    LockHolder holder;
    int wait = wait_behind(holder, path_);
    ASSERT_GE(wait, 0);
    EXPECT_EQ(ops.wait_take(wait), FILE_LOCK_BUSY);
    EXPECT_EQ(answer_within(wait, 150), FILE_LOCK_BUSY);  // still held
    holder.release();
    int fd = answer_within(wait, 5000);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ops.open_locked(path_.c_str(), false), FILE_LOCK_BUSY);  // ours now
    char bytes[3];
    EXPECT_EQ(ops.read_at(fd, 0, bytes, 3), 3);
    ops.close(fd);
    int again = ops.open_locked(path_.c_str(), false);
    EXPECT_GE(again, 0);
    ops.close(again);
}

TEST_P(LockWait, AFreeFileIsTakenWhenTheWaitBeginsAndAMissingOneFails) {
    int wait = ops.wait_begin(path_.c_str(), false);
    ASSERT_GE(wait, 0);
    int fd = ops.wait_take(wait);
    EXPECT_GE(fd, 0);
    ops.close(fd);
    wait = ops.wait_begin((dir_ / "NO-SUCH.FILE").c_str(), false);
    ASSERT_GE(wait, 0);
    EXPECT_EQ(ops.wait_take(wait), FILE_LOCK_FAILED);
}

TEST_P(LockWait, AWithdrawnWaitEndsAtOnceAndLeavesNoLockBehind) {
    LockHolder holder;
    ASSERT_TRUE(holder.start(path_));
    for (int round = 0; round < 10; ++round) {  // more rounds than waits at once: none is kept
        int wait = ops.wait_begin(path_.c_str(), false);
        ASSERT_GE(wait, 0) << round;
        EXPECT_EQ(answer_within(wait, 20), FILE_LOCK_BUSY);
        EXPECT_EQ(ops.wait_cancel(wait), FILE_LOCK_BUSY);
    }
    holder.release();
    // The withdrawn requests are never granted later: the file stays free.
    for (int look = 0; look < 3; ++look) {
        int fd = ops.open_locked(path_.c_str(), false);
        EXPECT_GE(fd, 0) << look;
        ops.close(fd);
        poll(nullptr, 0, 50);
    }
}

// A withdrawal that meets the grant keeps it: the file is then held by the
// caller, else it is free.
TEST_P(LockWait, AWithdrawalMeetingTheGrantKeepsIt) {
    for (int round = 0; round < 20; ++round) {
        LockHolder holder;
        int wait = wait_behind(holder, path_);
        ASSERT_GE(wait, 0);
        holder.release();
        int fd = ops.wait_cancel(wait);
        int other = ops.open_locked(path_.c_str(), false);
        if (fd >= 0) EXPECT_EQ(other, FILE_LOCK_BUSY) << round;
        else EXPECT_GE(other, 0) << round;
        if (other >= 0) ops.close(other);
        if (fd >= 0) ops.close(fd);
    }
}

// The file renamed over while waited for: the wait goes on for the new
// file, also when the old one keeps a name of its own (a hard-link backup
// the sysop made): what the holder writes then goes to the file the name
// stands for, never to the backup.
TEST_P(LockWait, AFileReplacedWhileWaitedForIsWaitedForAsTheNewFile) {
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "the old file kept as a hard-link backup" : "the old file left without a name");
        write_file(path_, "old");
        LockHolder holder;
        int wait = wait_behind(holder, path_);
        ASSERT_GE(wait, 0);
        EXPECT_EQ(answer_within(wait, 50), FILE_LOCK_BUSY);
        if (backup) {
            ASSERT_EQ(link(path_.c_str(), (path_ + ".bak").c_str()), 0);
        }
        write_file(path_ + ".new", "new");
        ASSERT_EQ(rename((path_ + ".new").c_str(), path_.c_str()), 0);
        holder.release();
        int fd = answer_within(wait, 5000);
        ASSERT_GE(fd, 0);
        char bytes[4] = {};
        EXPECT_EQ(ops.read_at(fd, 0, bytes, 3), 3);
        EXPECT_STREQ(bytes, "new");
        ops.close(fd);
        unlink((path_ + ".bak").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Where, LockWait, ::testing::Values(IN_CALLER, IN_THREAD),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             return std::string(info.param == IN_CALLER ? "InTheCallersThread" : "InAThreadOfItsOwn");
                         });

// Signals meant for the process (a timer's, every 2 ms here) never reach
// the request's thread, even when the caller's thread blocks them: the wait
// is one request from its beginning until the holder lets go.
int alarms = 0;
void count_alarm(int) { ++alarms; }

// A file of its own in a scratch directory, "x" in it.
class ScratchFile : public ::testing::Test {
protected:
    fixture::TempDir dir;
    const std::string path = dir / "QUIB.USR";
    void SetUp() override { write_file(path, "x"); }
};

// Waits held in a thread of their own.
class LockWaitThread : public ScratchFile {
protected:
    void SetUp() override {
        ScratchFile::SetUp();
        filelock_posix_wait_in_thread(true);
    }
    void TearDown() override { filelock_posix_wait_in_thread(false); }
};

TEST_F(LockWaitThread, SignalsNeverReachTheRequest) {
    LockHolder holder;
    ASSERT_TRUE(holder.start(path));
    uint64_t requests = filelock_posix_lock_requests();
    int wait = ops.wait_begin(path.c_str(), false);
    ASSERT_GE(wait, 0);
    struct sigaction sa {};
    sa.sa_handler = count_alarm;
    sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART
    sigset_t alarm_only, before;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, &before);
    itimerval every{{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    EXPECT_EQ(answer_within(wait, 200), FILE_LOCK_BUSY);
    holder.release();
    int fd = answer_within(wait, 5000);
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_GE(alarms, 1);  // it was pending for the process all along
    EXPECT_GE(fd, 0);
    EXPECT_EQ(filelock_posix_lock_requests() - requests, 1u);
    ops.close(fd);
}

// A child forked after the parent's request thread served a wait has no
// such thread: its own waits get threads and descriptors of their own, and
// the parent's thread serves the parent's next wait.
TEST_F(LockWaitThread, AForkedChildWaitsInThreadsOfItsOwn) {
    LockHolder holder;
    int wait = wait_behind(holder, path);
    ASSERT_GE(wait, 0);
    EXPECT_EQ(answer_within(wait, 20), FILE_LOCK_BUSY);
    EXPECT_EQ(ops.wait_cancel(wait), FILE_LOCK_BUSY);  // the thread stays for the next wait
    e2e::ProgramRun child = e2e::run_in_child([&] {
        alarm(10);
        int mine = ops.wait_begin(path.c_str(), false);
        if (mine < 0 || answer_within(mine, 50) != FILE_LOCK_BUSY) return 3;
        return ops.wait_cancel(mine) == FILE_LOCK_BUSY ? 0 : 4;
    });
    EXPECT_EQ(child.status, 0) << child.err;
    wait = ops.wait_begin(path.c_str(), false);
    ASSERT_GE(wait, 0);
    EXPECT_EQ(answer_within(wait, 20), FILE_LOCK_BUSY);
    holder.release();
    int fd = answer_within(wait, 5000);
    EXPECT_GE(fd, 0);
    ops.close(fd);
}

// The length a holder sees is the file's as the lock was taken, then grows
// and shrinks with his own writes and cuts; the next holder sees the same.
using HeldFile = ScratchFile;

TEST_F(HeldFile, TheLengthIsTheFilesWhenLockedAndFollowsTheHoldersWrites) {
    write_file(path, std::string(100, 'a'));
    int fd = ops.open_locked(path.c_str(), false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ops.size(fd), 100);
    EXPECT_EQ(ops.write_at(fd, 150, "0123456789", 10), 10);
    EXPECT_EQ(ops.size(fd), 160);
    EXPECT_EQ(ops.write_at(fd, 0, "0123456789", 10), 10);
    EXPECT_EQ(ops.size(fd), 160);
    EXPECT_TRUE(ops.truncate(fd, 50));
    EXPECT_EQ(ops.size(fd), 50);
    ops.close(fd);
    fd = ops.open_locked(path.c_str(), false);
    EXPECT_EQ(ops.size(fd), 50);
    ops.close(fd);
}

}  // namespace

namespace {

// On FUSE a withdrawn request is left be, not interrupted (a FUSE file
// system may never answer an interrupted lock request): the withdrawal
// answers at once, the lock granted later is let go by itself, and the
// request counts as pending until then.
using LockWaitFuse = ScratchFile;

TEST_F(LockWaitFuse, AWithdrawnRequestIsLeftBeAndLetGoOnceGranted) {
    filelock_posix_test_fuse(true);
    LockHolder holder;
    int wait = wait_behind(holder, path);
    ASSERT_GE(wait, 0);
    EXPECT_EQ(answer_within(wait, 100), FILE_LOCK_BUSY);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ops.wait_cancel(wait), FILE_LOCK_BUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(filelock_posix_abandoned_waits(0), 1);
    holder.release();
    EXPECT_EQ(filelock_posix_abandoned_waits(5000), 0);  // granted, and let go
    int fd = ops.open_locked(path.c_str(), false);
    EXPECT_GE(fd, 0) << "the lock granted to the withdrawn request stayed held";
    ops.close(fd);
    filelock_posix_test_fuse(false);
}

}  // namespace

namespace {

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (struct dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
    if (d) closedir(d);
    return n - 1;  // the directory's own
}

// Waits until `n` descriptors are open (the open ahead's thread has opened).
bool open_count_becomes(int n) {
    for (int i = 0; i < 200 && open_descriptors() != n; ++i) usleep(10000);
    return open_descriptors() == n;
}

std::string read_held(int fd) {
    char bytes[16] = {};
    long n = ops.read_at(fd, 0, bytes, sizeof bytes);
    return std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0);
}

// A file opened ahead is the one the next open of its name takes, as long
// as the name still stands for it: one renamed over meanwhile is opened
// again, so that the lock guards the file the name names now; null forgets it.
using OpenAhead = ScratchFile;

TEST_F(OpenAhead, TheNextOpenTakesTheFileOpenedAheadUnlessItWasRenamedOver) {
    const std::string fresh = dir / "new";
    write_file(path, "old");
    const int before = open_descriptors();
    ops.open_ahead(path.c_str());
    ASSERT_TRUE(open_count_becomes(before + 1));
    int fd = ops.open_locked(path.c_str(), false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(open_descriptors(), before + 1);  // the file opened ahead: no second open
    EXPECT_EQ(read_held(fd), "old");
    ops.close(fd);

    ops.open_ahead(path.c_str());
    ASSERT_TRUE(open_count_becomes(before + 1));
    write_file(fresh, "new");
    ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
    fd = ops.open_locked(path.c_str(), false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_held(fd), "new");
    ops.close(fd);
    EXPECT_EQ(open_descriptors(), before);  // the renamed-over file let go

    ops.open_ahead(path.c_str());
    ASSERT_TRUE(open_count_becomes(before + 1));
    ops.open_ahead(nullptr);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
