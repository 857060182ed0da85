// quib-admin share-check: the scratch file's findings over a table of
// damaged files, the verdicts, several real runs at once on a local
// directory (safe, the scratch file gone afterwards), and runs through a
// client that keeps a stale length of the file (not safe).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/cli.h"
#include "admin/host.h"
#include "admin/share_check.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/admin/admin_fixture.h"

namespace {

const uint8_t kRunA[16] = {1, 2, 3};
const uint8_t kRunB[16] = {9, 8, 7};

// A finished session's file: runs A and B, `updates` each, every update
// counted and recorded.
std::vector<uint8_t> session(uint32_t updates) {
    ShareHead head{};
    for (int i = 0; i < 2; ++i) {
        ShareSlot& s = head.slots[i];
        memcpy(s.id, i == 0 ? kRunA : kRunB, 16);
        s.state = SLOT_REPORTED;
        s.planned = s.done = updates;
    }
    head.counter = 2 * updates;
    std::vector<uint8_t> bytes;
    share_encode_head(head, &bytes);
    for (uint32_t seq = 0; seq < updates; ++seq)
        for (int slot = 0; slot < 2; ++slot) {
            std::vector<uint8_t> r = share_record(slot, seq, 2 * seq + slot, slot == 0 ? kRunA : kRunB);
            bytes.insert(bytes.end(), r.begin(), r.end());
        }
    return bytes;
}

// Rewrites the header after `change`.
std::vector<uint8_t> with_head(std::vector<uint8_t> bytes, void (*change)(ShareHead*)) {
    ShareHead head{};
    EXPECT_TRUE(share_decode_head(bytes, &head));
    change(&head);
    share_encode_head(head, &bytes);
    return bytes;
}

uint8_t* record(std::vector<uint8_t>& bytes, size_t n) { return bytes.data() + SHARE_HEAD_BYTES + n * SHARE_RECORD; }

TEST(ShareCheckFindings, EachKindOfLossIsFound) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t lost, overwritten;
        int gone;
    };
    std::vector<uint8_t> overwritten = session(3);
    memcpy(record(overwritten, 2), record(overwritten, 4), SHARE_RECORD);  // A's second update written over by its third
    std::vector<uint8_t> damaged = session(3);
    record(damaged, 5)[9] ^= 0x40;
    std::vector<uint8_t> torn = session(3);
    torn.resize(torn.size() - 10);
    std::vector<uint8_t> missing = session(3);
    missing.resize(missing.size() - SHARE_RECORD);  // the last append never arrived
    const Case cases[] = {
        {"all there", session(3), 0, 0, 0},
        {"a counter update lost", with_head(session(3), [](ShareHead* h) { h->counter -= 1; }), 1, 0, 0},
        {"a run's count lost", with_head(session(3), [](ShareHead* h) { h->slots[1].done -= 2; }), 2, 0, 0},
        {"an append over another", overwritten, 0, 2, 0},  // one there twice, one missing
        {"a damaged record", damaged, 0, 2, 0},            // damaged, and so its update is missing
        {"a torn record at the end", torn, 0, 2, 0},
        {"an append missing", missing, 0, 1, 0},
        {"a run that never finished", with_head(session(3), [](ShareHead* h) { h->slots[1].state = SLOT_GONE; }), 0, 0, 1},
        {"no scratch file at all", std::vector<uint8_t>(100, 'x'), 0, 1, 0},
    };
    for (const Case& c : cases) {
        ShareFindings f = share_examine(c.bytes);
        EXPECT_EQ(f.lost, c.lost) << c.what;
        EXPECT_EQ(f.overwritten, c.overwritten) << c.what;
        EXPECT_EQ(f.gone, c.gone) << c.what;
    }
}

TEST(ShareCheckFindings, TheVerdictLine) {
    bool safe = false;
    std::string report = share_report("/srv/quib", share_examine(session(3)), 0, &safe);
    EXPECT_TRUE(safe);
    EXPECT_NE(report.find("2 runs, 6 updates; counted 6, records 6\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n/srv/quib is safe for Quib: no update was lost or overwritten\n"), std::string::npos);
    report = share_report("/srv/quib", share_examine(session(3)), 4, &safe);  // this run saw the length wrong
    EXPECT_FALSE(safe);
    EXPECT_NE(report.find("/srv/quib is not safe for Quib"), std::string::npos) << report;
    std::vector<uint8_t> alone = with_head(session(3), [](ShareHead* h) {
        h->slots[1] = ShareSlot{};
        h->counter = 3;
    });
    alone.resize(SHARE_HEAD_BYTES);
    for (uint32_t seq = 0; seq < 3; ++seq) {
        std::vector<uint8_t> r = share_record(0, seq, seq, kRunA);
        alone.insert(alone.end(), r.begin(), r.end());
    }
    report = share_report("/srv/quib", share_examine(alone), 0, &safe);
    EXPECT_FALSE(safe);
    EXPECT_NE(report.find("no other run took part"), std::string::npos) << report;
}

// Runs the quib-admin command line in a child process; its status, and its
// output in *out.
int run_child(const std::vector<std::string>& args, const FileLockOps* locks, std::string* out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (locks) host.filelock = locks;
        admin_host_reset();
        std::string o, e;
        int status = admin_run(args, false, &o, &e);
        o += e;
        if (write(pipe_fds[1], o.data(), o.size()) < 0) _exit(99);
        _exit(status);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Several runs at once: each waits for the others, then every update is there.
TEST(ShareCheckRuns, RunsAtOnceOnALocalDirectoryFindItSafeAndLeaveNothing) {
    fixture::TempDir dir;
    constexpr int kRuns = 3;
    std::vector<int> statuses(kRuns);
    std::vector<std::string> outs(kRuns);
    std::vector<pid_t> pids;
    int pipes[kRuns][2];
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(pipe(pipes[i]), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipes[i][1], 1);
            dup2(pipes[i][1], 2);
            // The directory named whole, as ".", and as the current one.
            if (i > 0 && chdir(dir.path.c_str()) != 0) _exit(126);
            if (i == 0)
                execl(QUIB_ADMIN_PATH, QUIB_ADMIN_PATH, "-d", dir.path.c_str(), "share-check", "-n", "100",
                      static_cast<char*>(nullptr));
            else if (i == 1)
                execl(QUIB_ADMIN_PATH, QUIB_ADMIN_PATH, "-d", ".", "share-check", "-n", "100", static_cast<char*>(nullptr));
            else
                execl(QUIB_ADMIN_PATH, QUIB_ADMIN_PATH, "share-check", "-n", "100", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipes[i][1]);
        pids.push_back(pid);
    }
    for (int i = 0; i < kRuns; ++i) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipes[i][0], buffer, sizeof buffer)) > 0) outs[i].append(buffer, static_cast<size_t>(n));
        close(pipes[i][0]);
        int status = 0;
        waitpid(pids[i], &status, 0);
        statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(statuses[i], 0) << outs[i];
        EXPECT_NE(outs[i].find("share-check of " + std::string(i == 0 ? dir.path : real) +
                               ": 3 runs, 300 updates; counted 300, records 300\n"),
                  std::string::npos)
            << outs[i];
        EXPECT_NE(outs[i].find("\n" + std::string(i == 0 ? dir.path : real) +
                               " is safe for Quib: no update was lost or overwritten\n"),
                  std::string::npos)
            << outs[i];
    }
    EXPECT_NE(access((dir / SHARE_CHECK_FILE).c_str(), F_OK), 0);  // the scratch file is gone
}

// A client that keeps the file's length as it last knew it (its own writes
// included, the other machines' not), as an attribute cache does.
struct StaleLength {
    std::map<std::string, int64_t> known;  // path -> length this client believes
    std::map<int, std::string> names;
    std::map<int, int64_t> lengths;
} stale;

int stale_open(const char* path, bool create, int ms) {
    int fd = filelock_posix_ops.open_locked_wait(path, create, ms);
    if (fd < 0) return fd;
    stale.names[fd] = path;
    auto k = stale.known.find(path);
    stale.lengths[fd] = k != stale.known.end() ? k->second : filelock_posix_ops.size(fd);
    return fd;
}
int64_t stale_size(int fd) { return stale.lengths.count(fd) ? stale.lengths[fd] : filelock_posix_ops.size(fd); }
long stale_write(int fd, uint64_t at, const void* bytes, size_t n) {
    long done = filelock_posix_ops.write_at(fd, at, bytes, n);
    if (done > 0 && static_cast<int64_t>(at + done) > stale.lengths[fd]) stale.lengths[fd] = static_cast<int64_t>(at + done);
    return done;
}
bool stale_truncate(int fd, uint64_t length) {
    stale.lengths[fd] = static_cast<int64_t>(length);
    return filelock_posix_ops.truncate(fd, length);
}
void stale_close(int fd) {
    stale.known[stale.names[fd]] = stale.lengths[fd];
    stale.names.erase(fd);
    stale.lengths.erase(fd);
    filelock_posix_ops.close(fd);
}
FileLockOps stale_ops() {
    FileLockOps ops = filelock_posix_ops;
    ops.open_locked_wait = stale_open;
    ops.size = stale_size;
    ops.write_at = stale_write;
    ops.truncate = stale_truncate;
    ops.close = stale_close;
    return ops;
}
const FileLockOps stale_length_ops = stale_ops();

TEST(ShareCheckRuns, AClientWithAStaleLengthIsFoundNotSafe) {
    fixture::TempDir dir;
    std::vector<std::string> args{"-d", dir.path, "share-check", "-n", "50"};
    std::string out_a, out_b;
    // Both at once, each in a process of its own.
    pid_t other = fork();
    if (other == 0) {
        std::string out;
        _exit(run_child(args, &stale_length_ops, &out) == 1 && out.find(" is not safe for Quib: ") != std::string::npos ? 0 : 1);
    }
    int status_a = run_child(args, &stale_length_ops, &out_a);
    int status_b = -1;
    ASSERT_EQ(waitpid(other, &status_b, 0), other);
    EXPECT_EQ(status_a, 1) << out_a;
    EXPECT_NE(out_a.find(" is not safe for Quib: "), std::string::npos) << out_a;
    EXPECT_NE(out_a.find("records lost or overwritten"), std::string::npos) << out_a;
    EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0);
}

TEST_F(AdminTest, ShareCheckUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"share-check", "-n", "0"}, "-n needs a number of updates from 1 to 100000, not \"0\""},
        {{"share-check", "-n", "many"}, "-n needs a number of updates"},
        {{"share-check", "-n"}, "option -n needs a value"},
        {{"share-check", "5"}, "unexpected argument \"5\""},
        {{"list", "-n", "5"}, "list takes no option -n"},
    };
    for (const Case& c : cases) {
        AdminResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    AdminResult help = run({"share-check", "-h"});
    EXPECT_EQ(help.out.rfind("usage: quib-admin [-d DIR] share-check [-n N]\n", 0), 0u);
}

// A mount that has lost its server answers "Transport endpoint is not
// connected" for its directory: quib-admin names that, with the advice to
// remount, rather than calling the directory missing.
bool lost_mount(const char*) {
    errno = ENOTCONN;
    return false;
}

TEST_F(AdminTest, AMountThatLostItsServerIsNamedWithTheAdviceToRemount) {
    AdminHostOps lost = *admin_host;
    lost.exists = lost_mount;
    admin_host = &lost;
    for (const char* command : {"share-check", "list"}) {
        AdminResult r = run({command});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(dir_.path + ": Transport endpoint is not connected: the share's mount has lost its server"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("unmount it and mount it again"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("there is no directory"), std::string::npos);
    }
    admin_host_reset();
    AdminResult missing = run({"-d", "/nonexistent-quib-dir", "list"});
    EXPECT_NE(missing.err.find("there is no directory /nonexistent-quib-dir"), std::string::npos) << missing.err;
}

}  // namespace
