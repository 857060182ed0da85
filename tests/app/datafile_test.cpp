// The question and voter files: first run, finding callers, the limits, and
// the exclusive open with its 20-second retry.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/datafile.h"
#include "app/quib.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/fake_wait.h"
#include "tests/support/lock_holder.h"
#include "tests/support/run_program.h"

using DataFile = AppTest;

TEST_F(DataFile, FirstRunCreatesTheVoterFileWithRecordZero) {
    ASSERT_TRUE(open_voter_record());
    EXPECT_EQ(quib.voter_number, 0);
    EXPECT_EQ(read_file("QUIB.USR"), voter_bytes("Ada Lovelace"));
    // The question list is empty, and the question file now exists.
    fake_io::type("\r");
    QuestionRecord r;
    EXPECT_FALSE(read_question(0, &r));
    EXPECT_EQ(fake_io::take(), "Unable to read from question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    EXPECT_EQ(read_file("QUIB.QST"), "");
}

TEST_F(DataFile, NamesDifferingInCaseGetTheirOwnRecordsAndRecordSevenIsKept) {
    std::string file;
    for (int i = 0; i < 7; ++i) file += voter_bytes("Caller " + std::to_string(i));
    file += voter_bytes("ada lovelace");
    std::string seventh = voter_bytes("Ada Lovelace");
    seventh[36 + 5] = 1;
    file = file.substr(0, 7 * VOTER_RECORD_SIZE) + seventh + file.substr(7 * VOTER_RECORD_SIZE);
    write_file("QUIB.USR", file);
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(open_voter_record());
        EXPECT_EQ(quib.voter_number, 7);
        EXPECT_EQ(quib.voter.voted[5], 1);
    }
    EXPECT_EQ(read_file("QUIB.USR"), file);
    str_copy(door_control.user_name, "ADA LOVELACE");
    ASSERT_TRUE(open_voter_record());
    EXPECT_EQ(quib.voter_number, 9);
    EXPECT_EQ(read_file("QUIB.USR").size(), 10 * VOTER_RECORD_SIZE);
}

TEST_F(DataFile, ThirtyThousandVotersRefuseNewCallersButKeepOldOnes) {
    std::string file(static_cast<size_t>(MAX_VOTERS) * VOTER_RECORD_SIZE, '\0');
    std::string last = voter_bytes("Ada Lovelace");
    file.replace(file.size() - VOTER_RECORD_SIZE, VOTER_RECORD_SIZE, last);
    write_file("QUIB.USR", file);
    ASSERT_TRUE(open_voter_record());
    EXPECT_EQ(quib.voter_number, MAX_VOTERS - 1);
    str_copy(door_control.user_name, "Newcomer");
    EXPECT_FALSE(open_voter_record());
    EXPECT_EQ(read_file("QUIB.USR").size(), file.size());
}

TEST_F(DataFile, ATornRecordAtTheEndIsReplacedNotAppendedAfter) {
    std::string file = voter_bytes("One") + voter_bytes("Two") + std::string(100, 'x');
    write_file("QUIB.USR", file);
    ASSERT_TRUE(open_voter_record());
    EXPECT_EQ(quib.voter_number, 2);
    std::string now = read_file("QUIB.USR");
    ASSERT_EQ(now.size(), 3 * VOTER_RECORD_SIZE);
    EXPECT_EQ(now.substr(2 * VOTER_RECORD_SIZE), voter_bytes("Ada Lovelace"));
}

TEST_F(DataFile, ANameFieldWithoutNulNeverMatchesOrOverruns) {
    write_file("QUIB.USR", std::string(VOTER_RECORD_SIZE, 'A'));
    str_copy(door_control.user_name, std::string(35, 'A').c_str());
    ASSERT_TRUE(open_voter_record());
    EXPECT_EQ(quib.voter_number, 1);
}

TEST_F(DataFile, AHeldFileIsWaitedForTwentySecondsWithKernelPasses) {
    write_questions(1);
    int holder = filelock_posix_ops.open_locked("QUIB.QST", false);
    ASSERT_GE(holder, 0);
    uint64_t start = host.clock->millis();
    fake_io::type("\r");
    QuestionRecord r;
    EXPECT_FALSE(read_question(0, &r));
    uint64_t waited = host.clock->millis() - start;
    EXPECT_GE(waited, OPEN_RETRY_MS);
    EXPECT_LT(waited, OPEN_RETRY_MS + 200);
    EXPECT_GT(fake_io::kernel_passes(), 100);
    EXPECT_EQ(fake_io::take(), "Unable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    filelock_posix_ops.close(holder);
    ASSERT_TRUE(read_question(0, &r));
    EXPECT_STREQ(r.question, "Question 1");
}

TEST_F(DataFile, AFileHeldByAnotherProcessIsOpenedOnceReleased) {
    write_questions(1);
    LockHolder holder;
    ASSERT_TRUE(holder.start("QUIB.QST"));
    // Held by the other process: the door waits, then gives up.
    fake_io::type("\r");
    QuestionRecord r;
    EXPECT_FALSE(read_question(0, &r));
    EXPECT_EQ(fake_io::take(), "Unable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    // Released while the door waits: the next attempt gets it.
    int sleeps_before = fake_io::sleeps();
    fake_io::after_sleeps(sleeps_before + 10, [&] { holder.release(); });
    int passes_before = fake_io::kernel_passes();
    EXPECT_TRUE(read_question(0, &r));
    EXPECT_EQ(fake_io::sleeps(), sleeps_before + 10);
    EXPECT_EQ(fake_io::kernel_passes(), passes_before + 10);
    EXPECT_STREQ(r.question, "Question 1");
    EXPECT_EQ(fake_io::take(), "");
}

TEST_F(DataFile, AMissingFileIsCreatedEmptyAndAnExistingOneNeverTruncated) {
    ExclusiveFile f;
    ASSERT_TRUE(open_exclusive("QUIB.QST", "a+b", &f));
    close_exclusive(&f);
    EXPECT_EQ(read_file("QUIB.QST"), "");
    EXPECT_EQ(fake_io::kernel_passes(), 0);
    write_questions(2);
    ASSERT_TRUE(open_exclusive("QUIB.QST", "r+b", &f));
    EXPECT_EQ(datafile_record_count(&f, QUESTION_RECORD_SIZE), 2);
    close_exclusive(&f);
    EXPECT_EQ(read_file("QUIB.QST").size(), 2 * QUESTION_RECORD_SIZE);
}

TEST_F(DataFile, ADirectoryInPlaceOfTheFileIsAnAccessFailure) {
    ASSERT_EQ(mkdir("QUIB.QST", 0755), 0);
    fake_io::type("\r");
    QuestionRecord r;
    EXPECT_FALSE(read_question(0, &r));
    EXPECT_EQ(fake_io::take(), "Unable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
}

// A file table on which the first open finds the file missing and the
// creating open finds it just created and held by another node, once.
static int creating_race_calls = 0;
static int racing_open(const char* path, bool create) {
    ++creating_race_calls;
    if (creating_race_calls == 1) return FILE_LOCK_FAILED;          // not there yet
    if (creating_race_calls == 2 && create) return FILE_LOCK_BUSY;  // the other node has it
    return filelock_posix_ops.open_locked(path, create);
}
static const FileLockOps racing_ops{racing_open, filelock_posix_ops.read_at, filelock_posix_ops.write_at,
                                    filelock_posix_ops.size, filelock_posix_ops.close};

TEST_F(DataFile, TwoNodesCreatingTheFileAtOnceBothGetIt) {
    host.filelock = &racing_ops;
    ASSERT_TRUE(open_voter_record());
    EXPECT_EQ(fake_io::sleeps(), 1);
    EXPECT_EQ(read_file("QUIB.USR"), voter_bytes("Ada Lovelace"));
}

// A voter file read in blocks: a caller past the first block is found, and
// one that comes back short ends the search where the readable records end,
// exactly as a record that cannot be read whole did.
static uint64_t readable_bytes = 0;
static long short_read(int handle, uint64_t offset, void* buffer, size_t size) {
    if (offset >= readable_bytes) return -1;
    if (offset + size > readable_bytes) size = static_cast<size_t>(readable_bytes - offset);
    return filelock_posix_ops.read_at(handle, offset, buffer, size);
}
static const FileLockOps short_reads{filelock_posix_ops.open_locked, short_read, filelock_posix_ops.write_at,
                                     filelock_posix_ops.size, filelock_posix_ops.close};

TEST_F(DataFile, TheVoterFileIsSearchedInBlocksWithTheSameResults) {
    struct Case {
        int caller_at;          // record holding the caller's name
        uint64_t readable;      // bytes the file gives before reads fail (0: all)
        int expected_number;    // where the caller ends up
    };
    const Case cases[] = {
        {1500, 0, 1500},                      // found in the second block
        {1023, 0, 1023},                      // the last record of the first block
        {7, 5 * VOTER_RECORD_SIZE + 100, 2000},  // unreadable from record 5: appended after the whole records
        {1500, 1030 * VOTER_RECORD_SIZE, 2000},  // the second block's read comes back short
    };
    for (const Case& c : cases) {
        std::string file;
        for (int i = 0; i < 2000; ++i) file += voter_bytes(i == c.caller_at ? "Ada Lovelace" : "Caller " + std::to_string(i));
        write_file("QUIB.USR", file);
        readable_bytes = c.readable ? c.readable : UINT64_MAX;
        host.filelock = &short_reads;
        ASSERT_TRUE(open_voter_record());
        EXPECT_EQ(quib.voter_number, c.expected_number) << c.caller_at << " " << c.readable;
        host.filelock = &filelock_posix_ops;
    }
}

// A disk that fills during an append which starts inside a torn record at
// the end: the file is cut back to its old length, not left longer with
// part of the new record.
static long write_cut_short(int handle, uint64_t offset, const void* bytes, size_t size) {
    return filelock_posix_ops.write_at(handle, offset, bytes, size < 150 ? size : 150);
}
static const FileLockOps short_writes{filelock_posix_ops.open_locked, filelock_posix_ops.read_at, write_cut_short,
                                      filelock_posix_ops.size,        filelock_posix_ops.close,
                                      filelock_posix_ops.open_locked_wait, filelock_posix_ops.truncate};

TEST_F(DataFile, AFailedAppendOverATornRecordLeavesTheOldLength) {
    std::string torn(100, 'x');
    for (const std::string& tail : {std::string(), torn}) {
        std::string file = voter_bytes("One") + voter_bytes("Two") + tail;
        write_file("QUIB.USR", file);
        host.filelock = &short_writes;
        EXPECT_FALSE(open_voter_record());
        host.filelock = &filelock_posix_ops;
        EXPECT_EQ(read_file("QUIB.USR").size(), file.size()) << tail.size();
    }
}

// A vote holds the question file and waits for the voter file while a node
// holds that one alone (such a node waits for nothing): the question file
// stays held meanwhile, and the pair is had as soon as the voter file is
// let go; one held for good names the voter file and leaves neither open.
TEST_F(DataFile, APairHoldsTheQuestionFileWhileItWaitsForTheVoterFile) {
    write_questions(1);
    ASSERT_TRUE(open_voter_record());
    int holder = filelock_posix_ops.open_locked("QUIB.USR", false);
    ASSERT_GE(holder, 0);
    bool questions_held = false;
    fake_io::after_sleeps(3, [&] {
        int other = filelock_posix_ops.open_locked("QUIB.QST", false);
        questions_held = other == FILE_LOCK_BUSY;
        if (other >= 0) filelock_posix_ops.close(other);
        filelock_posix_ops.close(holder);
    });
    ExclusiveFile voters, questions;
    EXPECT_EQ(open_exclusive_pair(QUESTION_FILE, &questions, VOTER_FILE, &voters), 0);
    EXPECT_TRUE(questions_held);
    EXPECT_GE(voters.handle, 0);
    EXPECT_GE(questions.handle, 0);
    close_exclusive(&voters);
    close_exclusive(&questions);
    holder = filelock_posix_ops.open_locked("QUIB.USR", false);
    EXPECT_EQ(open_exclusive_pair(QUESTION_FILE, &questions, VOTER_FILE, &voters), 2);
    EXPECT_LT(voters.handle, 0);
    EXPECT_LT(questions.handle, 0);
    int again = filelock_posix_ops.open_locked("QUIB.QST", false);
    EXPECT_GE(again, 0);
    filelock_posix_ops.close(again);
    filelock_posix_ops.close(holder);
}

// The production table's queued open: FILE_LOCK_BUSY when the holder keeps
// the file past the deadline, and served by the holder letting go, which it
// does only once the open's request waits behind it.
TEST_F(DataFile, AQueuedOpenIsServedWhenTheHolderLetsGoOrGivesUpAtItsDeadline) {
    if (!lock_requests_visible()) GTEST_SKIP() << "no /proc/locks to see the queued request";
    write_questions(1);
    struct stat file {};
    ASSERT_EQ(stat("QUIB.QST", &file), 0);
    LockHolder holder;
    ASSERT_TRUE(holder.start("QUIB.QST"));
    EXPECT_EQ(filelock_posix_ops.open_locked_wait("QUIB.QST", false, 20), FILE_LOCK_BUSY);
    bool queued = false;
    std::thread node([&] {
        queued = lock_request_queued(file.st_ino);
        holder.release();
    });
    int h = filelock_posix_ops.open_locked_wait("QUIB.QST", false, 30000);
    node.join();
    EXPECT_TRUE(queued);
    EXPECT_GE(h, 0);
    filelock_posix_ops.close(h);
    EXPECT_EQ(filelock_posix_ops.open_locked_wait("NO-SUCH.FILE", false, 20), FILE_LOCK_FAILED);
}

// Where no deadline timer can be made (the signal queue limit is reached),
// a queued open still waits its time in blocking pauses, instead of
// returning at once and leaving the door to spin through its 20 seconds,
// and is served once the holder lets go.
TEST_F(DataFile, AQueuedOpenWithoutATimerStillWaitsItsTime) {
    write_questions(1);
    e2e::ProgramRun child = e2e::run_in_child([] {
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_SIGPENDING, &none) != 0) return 2;
        int holder = filelock_posix_ops.open_locked("QUIB.QST", false);
        if (holder < 0) return 3;
        auto start = std::chrono::steady_clock::now();
        if (filelock_posix_ops.open_locked_wait("QUIB.QST", false, 300) != FILE_LOCK_BUSY) return 4;
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250)) return 5;  // gave up early
        filelock_posix_ops.close(holder);
        int h = filelock_posix_ops.open_locked_wait("QUIB.QST", false, 300);
        return h >= 0 ? 0 : 6;
    });
    EXPECT_EQ(child.status, 0) << child.err;
}

// A data file replaced (a new file renamed over it, as quib-admin does)
// while an open waited for its lock is opened again: the handle is the file
// the name stands for now, not the one nobody reads any more.
TEST_F(DataFile, AFileRenamedOverWhileItsLockWasAwaitedIsOpenedAgain) {
    if (!lock_requests_visible()) GTEST_SKIP() << "no /proc/locks to see the queued request";
    write_questions(1);
    int holder = filelock_posix_ops.open_locked("QUIB.QST", false);
    ASSERT_GE(holder, 0);
    struct stat replaced {};
    ASSERT_EQ(stat("QUIB.QST", &replaced), 0);
    int got = -3;
    std::thread waiter([&got] { got = filelock_posix_ops.open_locked_wait("QUIB.QST", false, 10000); });
    const bool queued = lock_request_queued(replaced.st_ino);
    write_file("QUIB.NEW", "the new file");
    EXPECT_EQ(rename("QUIB.NEW", "QUIB.QST"), 0);
    filelock_posix_ops.close(holder);
    waiter.join();
    ASSERT_TRUE(queued);
    ASSERT_GE(got, 0);
    struct stat opened {}, named {};
    ASSERT_EQ(fstat(got, &opened), 0);
    ASSERT_EQ(stat("QUIB.QST", &named), 0);
    EXPECT_EQ(opened.st_ino, named.st_ino);
    EXPECT_NE(opened.st_ino, replaced.st_ino);
    filelock_posix_ops.close(got);
}

// The kit's own waits (one lock request) behind the door's 20-second wait.
namespace {

// The production table, counting how many waits began and were withdrawn.
int waits_begun = 0, waits_withdrawn = 0;
int counted_begin(const char* path, bool create) {
    ++waits_begun;
    return filelock_posix_ops.wait_begin(path, create);
}
int counted_cancel(int wait) {
    ++waits_withdrawn;
    return filelock_posix_ops.wait_cancel(wait);
}
FileLockOps counting_ops() {
    FileLockOps ops = filelock_posix_ops;
    ops.wait_begin = counted_begin;
    ops.wait_cancel = counted_cancel;
    return ops;
}
const FileLockOps counted_waits = counting_ops();

}  // namespace

// Held for the whole 20 seconds (fake time): one lock request, kernel
// passes all along, withdrawn once at the end.
TEST_F(DataFile, AHeldFileIsWaitedForInOneRequestWithdrawnOnceAfterTwentySeconds) {
    write_questions(1);
    fake::wait_install();  // the waits move the fake clock
    fake_io::use_kit_waits();
    filelock_posix_wait_in_thread(true);
    host.filelock = &counted_waits;
    waits_begun = waits_withdrawn = 0;
    LockHolder holder;
    ASSERT_TRUE(holder.start("QUIB.QST"));
    uint64_t requests = filelock_posix_lock_requests();
    fake_io::type("\r");
    QuestionRecord r;
    EXPECT_FALSE(read_question(0, &r));
    EXPECT_EQ(fake_io::take(), "Unable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    EXPECT_EQ(waits_begun, 1);
    EXPECT_EQ(waits_withdrawn, 1);
    // Never asked again (the fake 20 seconds may even pass before the
    // request's thread has made it).
    EXPECT_LE(filelock_posix_lock_requests() - requests, 1u);
    EXPECT_GT(fake_io::kernel_passes(), 300);  // every 55 ms of the 20 seconds
    filelock_posix_wait_in_thread(false);
}

// Released while the door waits: taken at once, in the request already
// made (in a thread of its own, or in the door's own thread on a local
// file system), and never withdrawn.
TEST_F(DataFile, AFileHeldByAnotherProcessIsTakenTheMomentItIsReleased) {
    for (bool in_thread : {true, false}) {
        write_questions(1);
        fake_io::install();
        fake_io::use_kit_waits();
        filelock_posix_wait_in_thread(in_thread);
        host.filelock = &counted_waits;
        waits_begun = waits_withdrawn = 0;
        LockHolder holder;
    ASSERT_TRUE(holder.start("QUIB.QST"));
        fake_io::after_kernel_passes(3, [&] { holder.release(); });
        uint64_t requests = filelock_posix_lock_requests();
        QuestionRecord r;
        ASSERT_TRUE(read_question(0, &r)) << in_thread;
        EXPECT_STREQ(r.question, "Question 1");
        EXPECT_EQ(waits_begun, 1);
        EXPECT_EQ(waits_withdrawn, 0);
        EXPECT_LE(fake_io::kernel_passes(), 4) << in_thread;  // served by the next look after the release
        if (in_thread) {
            EXPECT_EQ(filelock_posix_lock_requests() - requests, 1u);
        }
    }
    filelock_posix_wait_in_thread(false);
}
