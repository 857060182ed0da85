// The file worker, on a local directory taken as a share: the calls go to
// a process that holds none of the door's descriptors and behave as the
// door's own would; a worker that stops answering (stopped with SIGSTOP,
// as a request stuck on a cut share leaves it) makes the share hung within
// the bound, calls the hook once, and every later call fails at once.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"
#include "kit/start/kit_reset.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/lock_holder.h"

namespace {

int hook_calls = 0;
void count_hook() { ++hook_calls; }

class FileWorker : public ::testing::Test {
protected:
    fixture::TempDir dir;
    std::string old_dir;
    void SetUp() override {
        kit_reset();
        hook_calls = 0;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        fworker_test_mode(true, 400);
        fworker_set_hung_hook(count_hook);
    }
    void TearDown() override {
        fworker_reset();
        ASSERT_EQ(chdir(old_dir.c_str()), 0);
    }
    const FileLockOps& ops = filelock_supervised_ops;
    // In a session, QUIB.USR held by `holder` and a wait for it begun: the
    // wait's number (below FWORKER_HANDLE_BASE when something failed).
    int wait_behind(LockHolder& holder) {
        fixture::write_file(dir / "QUIB.USR", "x");
        fworker_begin_session(nullptr);
        if (!holder.start(dir / "QUIB.USR")) return -1;
        return ops.wait_begin("QUIB.USR", false);
    }
};

// What the descriptors of a process stand for ("pipe:[123]", a path...).
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> files;
    std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(path.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        char target[4096] = {};
        if (readlink((path + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0) files.push_back(target);
    }
    if (d) closedir(d);
    return files;
}

TEST_F(FileWorker, CallsOnAShareAreTheWorkersAndBehaveAsTheDoorsOwn) {
    int kept[2];
    ASSERT_EQ(pipe(kept), 0);  // a descriptor of the door's, as the caller's line would be
    fixture::write_file(dir / "QUIB.QST", "0123456789");
    fworker_begin_session(nullptr);
    int h = ops.open_locked("QUIB.QST", false);
    ASSERT_GE(h, FWORKER_HANDLE_BASE);
    ASSERT_GT(fworker_pid(), 0);
    EXPECT_EQ(ops.open_locked("QUIB.QST", false), FILE_LOCK_BUSY);  // the lock is the worker's, and holds
    EXPECT_EQ(filelock_posix_ops.open_locked("QUIB.QST", false), FILE_LOCK_BUSY);
    EXPECT_EQ(ops.size(h), 10);
    EXPECT_EQ(ops.write_at(h, 10, "ab", 2), 2);
    char bytes[16] = {};
    EXPECT_EQ(ops.read_at(h, 8, bytes, sizeof bytes), 4);
    EXPECT_EQ(std::string(bytes, 4), "89ab");
    EXPECT_EQ(ops.size(h), 12);  // with the holder's writes, as the door's own
    EXPECT_TRUE(ops.truncate(h, 11));
    EXPECT_EQ(ops.size(h), 11);
    EXPECT_TRUE(ops.sync(h));
    // The worker holds its socket and its own files, nothing of the door's.
    std::vector<std::string> held = open_files(fworker_pid());
    char door_pipe[256] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(kept[0])).c_str(), door_pipe, sizeof door_pipe - 1), 0);
    for (const std::string& f : held) EXPECT_NE(f, door_pipe);
    EXPECT_EQ(held.size(), 5u);  // /dev/null three times, the socket, the file
    ops.close(h);  // sent without waiting for its answer: the lock goes a moment later
    EXPECT_GE(h = filelock_posix_ops.open_locked_wait("QUIB.QST", false, 2000), 0);
    filelock_posix_ops.close(h);
    EXPECT_EQ(fixture::read_file(dir / "QUIB.QST"), "0123456789a");
    close(kept[0]);
    close(kept[1]);
}

TEST_F(FileWorker, AWaitIsServedWhenTheHolderLetsGo) {
    LockHolder holder;
    int wait = wait_behind(holder);
    ASSERT_GE(wait, FWORKER_HANDLE_BASE);
    EXPECT_EQ(ops.wait_fd(wait), -1);  // answered through its steps
    EXPECT_EQ(ops.wait_block(wait, 50), FILE_LOCK_BUSY);
    std::thread letting_go([&] { holder.release(); });
    int h = FILE_LOCK_BUSY;
    for (int step = 0; step < 100 && h == FILE_LOCK_BUSY; ++step) h = ops.wait_block(wait, 55);
    letting_go.join();
    EXPECT_GE(h, FWORKER_HANDLE_BASE);
    ops.close(h);
    // A wait for a free file is answered by its beginning: its first step,
    // or its withdrawal, hands the file over, and the wait is over.
    for (bool withdrawn : {false, true}) {
        wait = ops.wait_begin("QUIB.USR", false);
        ASSERT_GE(wait, FWORKER_HANDLE_BASE);
        h = withdrawn ? ops.wait_cancel(wait) : ops.wait_take(wait);
        ASSERT_GE(h, FWORKER_HANDLE_BASE) << withdrawn;
        EXPECT_EQ(ops.size(h), 1);
        EXPECT_EQ(ops.wait_take(wait), FILE_LOCK_FAILED);
        ops.close(h);
    }
    EXPECT_FALSE(fworker_hung());
}

// The gate a call waits at: a FIFO the test holds open at both ends. A call
// in the worker, which holds none of the test's descriptors, opens it by
// name and waits there for a byte the test lets through.
std::string gate_path;

// Waits for one byte at the gate, then copies its input to its output.
int gated_copy(const void* in, size_t in_size, void* out, size_t out_size) {
    int fd = open(gate_path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    const bool passed = fd >= 0 && read(fd, &byte, 1) == 1;
    if (fd >= 0) close(fd);
    if (!passed) return -2;
    if (in_size > 0 && out_size > 0) memcpy(out, in, in_size < out_size ? in_size : out_size);
    return 7;
}

// True when a byte let through the gate is still waiting for its call.
bool gate_holds_a_byte(int gate) {
    struct pollfd p = {gate, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// A call begun beside the next requests runs in the worker while they are
// served, and its end brings its result and what it wrote; where no worker
// serves it is made at once. A number not begun is refused, and at most
// four are begun at once. Decided by the order of events: in a session the
// call waits at the gate until the next request has been served (were it
// not beside, that request would wait out the bound and the share be hung);
// outside one, the byte let through before it is gone when it is begun.
TEST_F(FileWorker, ACallBegunBesideRunsWhileTheNextRequestsAreServed) {
    fixture::write_file(dir / "QUIB.QST", "x");
    gate_path = dir / "gate";
    ASSERT_EQ(mkfifo(gate_path.c_str(), 0600), 0);
    const int gate = open(gate_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    for (bool session : {true, false}) {
        SCOPED_TRACE(session ? "in a session" : "outside one");
        if (session) fworker_begin_session(nullptr);
        else fworker_reset();
        if (!session) {
            ASSERT_EQ(write(gate, "1", 1), 1);
        }
        int call = door_file_call_begin(gated_copy, "hello", 5, 8);
        ASSERT_GE(call, 0);
        if (!session) {
            EXPECT_FALSE(gate_holds_a_byte(gate));  // made at once
        }
        int h = ops.open_locked("QUIB.QST", false);
        ASSERT_GE(h, 0);  // served while the call waits at the gate
        ops.close(h);
        if (session) {
            ASSERT_EQ(write(gate, "1", 1), 1);
        }
        char out[8] = {};
        EXPECT_EQ(door_file_call_end(call, out, sizeof out), 7);
        EXPECT_EQ(std::string(out, 5), "hello");
        door_control.last_error = 0;
        EXPECT_EQ(door_file_call_end(call, out, sizeof out), -1);
        EXPECT_EQ(door_control.last_error, DOOR_ERROR_BAD_ARGUMENT);
        ASSERT_EQ(write(gate, "1234", 4), 4);
        int calls[4];
        for (int& c : calls) ASSERT_GE(c = door_file_call_begin(gated_copy, "", 0, 0), 0);
        EXPECT_EQ(door_file_call_begin(gated_copy, "", 0, 0), -1);
        EXPECT_EQ(door_control.last_error, DOOR_ERROR_NO_MEMORY);
        for (int c : calls) EXPECT_EQ(door_file_call_end(c, nullptr, 0), 7);
        EXPECT_FALSE(gate_holds_a_byte(gate));
    }
    close(gate);
    EXPECT_FALSE(fworker_hung());
}

TEST_F(FileWorker, AWorkerThatStopsAnsweringMakesTheShareHung) {
    fixture::write_file(dir / "QUIB.QST", "0123456789");
    // A drop file on another file system (memory, where there is one).
    char other[] = "/dev/shm/quib-worker-XXXXXX";
    const bool has_other = mkdtemp(other) != nullptr;
    const std::string drop = has_other ? std::string(other) + "/DOOR.SYS" : std::string();
    fworker_begin_session(drop.c_str());
    int h = ops.open_locked("QUIB.QST", false);
    ASSERT_GE(h, FWORKER_HANDLE_BASE);
    ASSERT_EQ(kill(fworker_pid(), SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    char bytes[4];
    EXPECT_EQ(ops.read_at(h, 0, bytes, sizeof bytes), -1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(fworker_hung());
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // Every later call fails at once, the hook is not called again.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ops.open_locked("QUIB.USR", true), FILE_LOCK_FAILED);
    EXPECT_EQ(append_file_supervised_ops.open("QUIB.LOG"), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(hook_calls, 1);
    // What is on the share is known as such; the drop file elsewhere is not.
    EXPECT_TRUE(fworker_on_hung_share("DOOR.SYS"));
    EXPECT_TRUE(fworker_on_hung_share((dir / "quib.node1.sock").c_str()));
    if (has_other) {
        EXPECT_FALSE(fworker_on_hung_share(drop.c_str()));
        rmdir(other);
    }
    EXPECT_FALSE(fworker_on_hung_share(""));
}

TEST_F(FileWorker, AWaitThatMeetsAShareThatStoppedAnsweringEndsAtItsNextLook) {
    LockHolder holder;
    int wait = wait_behind(holder);
    ASSERT_GE(wait, FWORKER_HANDLE_BASE);
    ASSERT_EQ(kill(fworker_pid(), SIGSTOP), 0);
    int h = FILE_LOCK_BUSY;
    auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < 100 && h == FILE_LOCK_BUSY; ++step) h = ops.wait_block(wait, 55);
    EXPECT_EQ(h, FILE_LOCK_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(hook_calls, 1);
}

// Without a session nothing goes to a worker (tools and tests).
TEST_F(FileWorker, NothingGoesToAWorkerOutsideASession) {
    fixture::write_file(dir / "QUIB.QST", "x");
    int h = ops.open_locked("QUIB.QST", false);
    ASSERT_GE(h, 0);
    EXPECT_LT(h, FWORKER_HANDLE_BASE);
    EXPECT_EQ(fworker_pid(), -1);
    ops.close(h);
}

}  // namespace
