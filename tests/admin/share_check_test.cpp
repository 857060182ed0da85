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
#include "tests/support/run_program.h"

namespace {

// The first tests build a finished scratch file in memory, damage it and hand it to share_examine,
// then turn the findings into a verdict with share_report. The later ones start real runs in
// processes of their own on one temporary directory and judge them by exit status and printed
// text. For the client with the stale length, the stale_ functions wrap filelock_posix_ops and
// share the maps in `stale`; run_child puts that table into host.filelock, in the child only.
// Usage errors go through the AdminTest fixture instead.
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
    // Both runs add one per update, so session(3) ends with a counter of 6, and the sum of the two
    // done counts is 6 as well.
    head.counter = 2 * updates;
    std::vector<uint8_t> bytes;
    share_encode_head(head, &bytes);
    for (uint32_t seq = 0; seq < updates; ++seq)
        for (int slot = 0; slot < 2; ++slot) {
            // Records alternate between the runs and the third argument numbers them in file
            // order: seq 2 of slot 1 gets 2 * 2 + 1 = 5. Even record numbers are therefore A's and
            // odd ones B's, which the damage below relies on.
            std::vector<uint8_t> r = share_record(slot, seq, 2 * seq + slot, slot == 0 ? kRunA : kRunB);
            bytes.insert(bytes.end(), r.begin(), r.end());
        }
    return bytes;
}

// Rewrites the header after `change`.
std::vector<uint8_t> with_head(std::vector<uint8_t> bytes, void (*change)(ShareHead*)) {
    ShareHead head{};
    EXPECT_TRUE(share_decode_head(bytes, &head));
    // Only the header changes; the records behind it stay, so a count altered here disagrees with
    // them.
    change(&head);
    share_encode_head(head, &bytes);
    return bytes;
}

// The pointer goes into the vector's own buffer, so it must not be kept across a resize, and n
// must be a record that is there.
uint8_t* record(std::vector<uint8_t>& bytes, size_t n) { return bytes.data() + SHARE_HEAD_BYTES + n * SHARE_RECORD; }

TEST(ShareCheckFindings, EachKindOfLossIsFound) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t lost, overwritten;
        int gone;
    };
    std::vector<uint8_t> overwritten = session(3);
    // Records 2 and 4 are A's seq 1 and seq 2. After the copy seq 2 is there twice and seq 1 not
    // at all, hence the 2 expected below.
    memcpy(record(overwritten, 2), record(overwritten, 4), SHARE_RECORD);  // A's second update written over by its third
    std::vector<uint8_t> damaged = session(3);
    // One flipped bit in B's last record leaves the file's length as it was, so the damage has to
    // show in the record's contents.
    record(damaged, 5)[9] ^= 0x40;
    std::vector<uint8_t> torn = session(3);
    // Part of the last record stays behind. It counts once as a bad record and once as a missing
    // update, where `missing` below, cut at a record's edge, counts 1.
    torn.resize(torn.size() - 10);
    std::vector<uint8_t> missing = session(3);
    missing.resize(missing.size() - SHARE_RECORD);  // the last append never arrived
    // `lost` comes from the header's counts: a counter of 5 instead of 6 gives 1, and B's done of
    // 1 instead of 3 gives 2. `overwritten` comes from the records, and a file without a usable
    // header still yields 1 there.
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
    // The file is the same undamaged one as before; only the third argument went from 0 to 4, so
    // the verdict has to weigh it beside the findings.
    report = share_report("/srv/quib", share_examine(session(3)), 4, &safe);  // this run saw the length wrong
    EXPECT_FALSE(safe);
    EXPECT_NE(report.find("/srv/quib is not safe for Quib"), std::string::npos) << report;
    // Builds the file of a run that was alone: slot 1 is emptied and the counter lowered to A's 3
    // updates, so that counts and records agree and the missing partner is the one thing left to
    // object to.
    std::vector<uint8_t> alone = with_head(session(3), [](ShareHead* h) {
        h->slots[1] = ShareSlot{};
        h->counter = 3;
    });
    // The old records are dropped because A's carried the positions 0, 2 and 4; the loop makes
    // them again as 0, 1 and 2.
    alone.resize(SHARE_HEAD_BYTES);
    for (uint32_t seq = 0; seq < 3; ++seq) {
        std::vector<uint8_t> r = share_record(0, seq, seq, kRunA);
        alone.insert(alone.end(), r.begin(), r.end());
    }
    report = share_report("/srv/quib", share_examine(alone), 0, &safe);
    EXPECT_FALSE(safe);
    EXPECT_NE(report.find("no other run took part"), std::string::npos) << report;
}

// The quib-admin command line run in a child process (over `locks` when
// given); what it prints is its standard output.
std::function<int()> admin_in_child(const std::vector<std::string>& args, const FileLockOps* locks) {
    return [args, locks] {
        if (locks) host.filelock = locks;
        admin_host_reset();
        std::string o, e;
        int status = admin_run(args, false, &o, &e);
        o += e;
        return write(1, o.data(), o.size()) == static_cast<ssize_t>(o.size()) ? status : 99;
    };
}

// Several runs at once: each waits for the others, then every update is there.
TEST(ShareCheckRuns, RunsAtOnceOnALocalDirectoryFindItSafeAndLeaveNothing) {
    fixture::TempDir dir;
    constexpr int kRuns = 3;
    // The directory named whole, as ".", and as the current one.
    const std::vector<std::string> args[kRuns] = {
        {"-d", dir.path, "share-check", "-n", "100"}, {"-d", ".", "share-check", "-n", "100"}, {"share-check", "-n", "100"}};
    std::vector<e2e::Child> children;
    for (int i = 0; i < kRuns; ++i) children.push_back(e2e::start_program(QUIB_ADMIN_PATH, args[i], i > 0 ? dir.path : ""));
    std::vector<int> statuses(kRuns);
    std::vector<std::string> outs(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        e2e::ProgramRun run = e2e::finish_child(children[i]);
        statuses[i] = run.status;
        outs[i] = run.out + run.err;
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
    // Only the first open of a path asks for the real length; later ones take what the last close
    // remembered.
    stale.lengths[fd] = k != stale.known.end() ? k->second : filelock_posix_ops.size(fd);
    return fd;
}
// A handle that did not come through stale_open has no entry and gets its real size.
int64_t stale_size(int fd) { return stale.lengths.count(fd) ? stale.lengths[fd] : filelock_posix_ops.size(fd); }
long stale_write(int fd, uint64_t at, const void* bytes, size_t n) {
    long done = filelock_posix_ops.write_at(fd, at, bytes, n);
    // Grows the length by what was really written, and only when that ends past it; rewriting the
    // header leaves it alone.
    if (done > 0 && static_cast<int64_t>(at + done) > stale.lengths[fd]) stale.lengths[fd] = static_cast<int64_t>(at + done);
    return done;
}
bool stale_truncate(int fd, uint64_t length) {
    stale.lengths[fd] = static_cast<int64_t>(length);
    return filelock_posix_ops.truncate(fd, length);
}
void stale_close(int fd) {
    // Remembered for the next open of this path. The handle's entries go before the close, since
    // the system may give the same number out again.
    stale.known[stale.names[fd]] = stale.lengths[fd];
    stale.names.erase(fd);
    stale.lengths.erase(fd);
    filelock_posix_ops.close(fd);
}
FileLockOps stale_ops() {
    // Starts from a full copy, so the operations not replaced here still reach the real files.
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
    // Both at once, each in a process of its own.
    e2e::Child a = e2e::start_child(admin_in_child(args, &stale_length_ops), "");
    e2e::Child b = e2e::start_child(admin_in_child(args, &stale_length_ops), "");
    for (e2e::Child* child : {&a, &b}) {
        e2e::ProgramRun run = e2e::finish_child(*child);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(" is not safe for Quib: "), std::string::npos) << run.out;
        if (child == &a) {
            EXPECT_NE(run.out.find("records lost or overwritten"), std::string::npos) << run.out;
        }
    }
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
        // Status 2 marks a usage error, apart from the 1 of a directory found not safe.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    AdminResult help = run({"share-check", "-h"});
    // rfind with position 0 can match only at the very start, so the help has to begin with this
    // line.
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
