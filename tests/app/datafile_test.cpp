// The question and voter files: first run, finding callers, the limits, and
// the exclusive open with its 20-second retry.
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/datafile.h"
#include "app/quib.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/fake_app_io.h"

using DataFile = AppTest;

// A voter record's bytes for name.
static std::string voter_bytes(const std::string& name) {
    std::string b(VOTER_RECORD_SIZE, '\0');
    memcpy(&b[0], name.data(), name.size());
    return b;
}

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
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        int h = filelock_posix_ops.open_locked("QUIB.QST", false);
        char c = h >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        if (read(release[0], &c, 1) != 1) _exit(2);
        _exit(0);  // the lock goes with the process
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    close(ready[1]);
    close(release[0]);
    // Held by the other process: the door waits, then gives up.
    fake_io::type("\r");
    QuestionRecord r;
    EXPECT_FALSE(read_question(0, &r));
    EXPECT_EQ(fake_io::take(), "Unable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    // Released while the door waits: the next attempt gets it.
    int sleeps_before = fake_io::sleeps();
    fake_io::after_sleeps(sleeps_before + 10, [&] {
        char go = 'x';
        ASSERT_EQ(write(release[1], &go, 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    });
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
