// delete, reset and edit on a small fixture: the files afterwards, byte for
// byte, voter flags included; and every refusal leaves both files as they were.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "admin/host.h"
#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/lock_holder.h"

namespace {

// Four questions; three voters whose flags cover the first, a middle and the
// last of the 200 places.
QuestionRecord question(int n) {
    std::string text = "Question " + std::to_string(n);
    QuestionRecord r = make_question(text, {"Yes", "No"}, {n, 10 * n});
    r.created += n;
    return r;
}

std::string questions(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) out += encode_question(question(n));
    return out;
}

struct Flags {
    std::vector<int> ada, bob, cy;
};

std::string voters(const Flags& f) {
    return voter_bytes("Ada Lovelace", f.ada) + voter_bytes("Bob", f.bob) + voter_bytes("Cy", f.cy);
}

const Flags kFlags{{0, 2, 3, 199}, {1}, {}};

class AdminChange : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        write_qst(questions({1, 2, 3, 4}));
        write_usr(voters(kFlags));
    }
    // Both files are exactly as the fixture wrote them.
    void expect_unchanged() {
        EXPECT_EQ(qst(), questions({1, 2, 3, 4}));
        EXPECT_EQ(usr(), voters(kFlags));
    }
};

TEST_F(AdminChange, DeleteMovesLaterQuestionsAndEveryVotersFlagsUpOne) {
    struct Case {
        const char* number;
        std::vector<int> left;
        Flags flags;
    } cases[] = {
        {"1", {2, 3, 4}, {{1, 2, 198}, {0}, {}}},
        {"2", {1, 3, 4}, {{0, 1, 2, 198}, {}, {}}},
        {"4", {1, 2, 3}, {{0, 2, 198}, {1}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        write_qst(questions({1, 2, 3, 4}));
        write_usr(voters(kFlags));
        AdminResult r = run({"delete", c.number, "-y"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("deleted question ") + c.number + "\n");
        EXPECT_EQ(qst(), questions(c.left));
        EXPECT_EQ(usr(), voters(c.flags));
    }
}

TEST_F(AdminChange, ResetClearsTheVotesAndOnlyThatQuestionsFlag) {
    AdminResult r = run({"reset", "3", "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    QuestionRecord zeroed = question(3);
    zeroed.votes[0] = zeroed.votes[1] = 0;
    zeroed.total_votes = 0;
    EXPECT_EQ(qst(), questions({1, 2}) + encode_question(zeroed) + questions({4}));
    EXPECT_EQ(usr(), voters({{0, 3, 199}, {1}, {}}));
}

TEST_F(AdminChange, EditConvertsToCodePage437AndTouchesOnlyThatField) {
    ASSERT_EQ(run({"edit", "2", "--text", "Café, or tea?"}).status, 0);
    ASSERT_EQ(run({"-d", dir_.path, "edit", "--answer", "2", "Non ½", "2"}).status, 0);  // options in any order
    QuestionRecord edited = question(2);
    memset(edited.question, 0, sizeof edited.question);
    memcpy(edited.question, "Caf\x82, or tea?", 13);
    memset(edited.answers[1], 0, sizeof edited.answers[1]);
    memcpy(edited.answers[1], "Non \xAB", 5);
    EXPECT_EQ(qst(), questions({1}) + encode_question(edited) + questions({3, 4}));
    EXPECT_EQ(usr(), voters(kFlags));
}

TEST_F(AdminChange, RefusalsChangeNothing) {
    std::string longest_question(70, 'q'), longest_answer(30, 'a');
    ASSERT_EQ(run({"edit", "1", "--text", longest_question}).status, 0);
    ASSERT_EQ(run({"edit", "1", "--answer", "1", longest_answer}).status, 0);
    std::string edited_qst = qst();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"delete", "5", "-y"}, 2, "there is no question 5 (the file holds 4 questions)"},
        {{"reset", "0", "-y"}, 2, "question number \"0\" is not a number from 1"},
        {{"show", "x"}, 2, "question number \"x\" is not a number from 1"},
        {{"delete", "2"}, 2, "not a terminal: give -y to delete without confirmation"},
        {{"reset", "2"}, 2, "not a terminal: give -y to reset without confirmation"},
        {{"edit", "1", "--text", longest_question + "q"}, 2, "the text has 71 characters; at most 70 fit"},
        {{"edit", "1", "--answer", "1", longest_answer + "a"}, 2, "the text has 31 characters; at most 30 fit"},
        {{"edit", "1", "--answer", "3", "Maybe"}, 2, "question 1 has no answer 3 (it has 2)"},
        {{"edit", "1", "--text", "Price in \xE2\x82\xAC?"}, 2, "the character U+20AC has no place in code page 437"},
        {{"edit", "1", "--text", "bad \xC3"}, 2, "the text is not valid UTF-8"},
        {{"edit", "1", "--text", ""}, 2, "the text is empty"},
        {{"edit", "1", "--text", "A", "--answer", "1", "B"}, 2, "edit needs either --text T or --answer K T"},
        {{"delete", "1", "--repair"}, 2, "delete takes no option --repair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        AdminResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(qst(), edited_qst);
        EXPECT_EQ(usr(), voters(kFlags));
    }
}

TEST_F(AdminChange, ConfirmationOnATerminal) {
    admin_fake::settings().terminal = true;
    AdminResult no = run({"delete", "2"});
    EXPECT_EQ(no.status, 1);
    ASSERT_EQ(admin_fake::settings().asked.size(), 1u);
    EXPECT_EQ(admin_fake::settings().asked[0], "delete question 2 \"Question 2\" (22 votes)? [y/N] ");
    expect_unchanged();

    admin_fake::settings().answer_yes = true;
    EXPECT_EQ(run({"reset", "2"}).status, 0);
    EXPECT_EQ(decode_question(qst(), 1).total_votes, 0);
}

TEST_F(AdminChange, AQuestionChangedWhileTheSysopConfirmsIsLeftAlone) {
    admin_fake::settings().terminal = true;
    admin_fake::settings().answer_yes = true;
    // Another sysop deletes question 1 while this one reads the prompt: number 2 is now Question 3.
    admin_fake::settings().on_confirm = [&] { write_qst(questions({2, 3, 4})); };
    AdminResult r = run({"delete", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("question 2 changed meanwhile; nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(qst(), questions({2, 3, 4}));
    EXPECT_EQ(usr(), voters(kFlags));
}

TEST_F(AdminChange, AFullDiskChangesNothing) {
    admin_fake::settings().fail_replace = true;
    for (std::vector<std::string> args : {std::vector<std::string>{"delete", "2", "-y"}, {"reset", "1", "-y"},
                                          {"edit", "1", "--text", "New"}}) {
        AdminResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("No space left on device; nothing was changed"), std::string::npos) << r.err;
        expect_unchanged();
    }
}

TEST_F(AdminChange, AVoterFileThatCannotBeWrittenKeepsTheQuestionsToo) {
    // The questions' new version is ready first; the voters' fails: a half
    // delete would leave every later flag on the wrong question.
    admin_fake::settings().fail_name = "QUIB.USR";
    for (const char* command : {"delete", "reset"}) {
        AdminResult r = run({command, "2", "-y"});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("cannot write " + path("QUIB.USR") + ": No space left on device; nothing was changed"),
                  std::string::npos)
            << r.err;
        expect_unchanged();
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path)) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 2u);  // no temporary file left behind
}

// Every file is renamed in, but the change file cannot be removed after
// them: the change is made, and the run says so and fails, since the data
// files are not used while the change file is there.
TEST_F(AdminChange, AChangeFileThatCannotBeRemovedAtTheEndIsReported) {
    admin_fake::settings().fail_discard_name = "QUIB.CHG";
    AdminResult r = run({"delete", "1", "-y"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quib-admin: delete 1 is done, but " + path("QUIB.CHG") +
                         " cannot be removed (Permission denied): the next run of the door or of quib-admin that can "
                         "remove it does so, and until then the data files are not used; remove it by hand\n");
    EXPECT_EQ(qst(), questions({2, 3, 4}));
    EXPECT_EQ(access(path("QUIB.CHG").c_str(), F_OK), 0);
    admin_fake::settings() = admin_fake::Settings{};
    AdminResult next = run({"list"});  // the next run finishes the change
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(access(path("QUIB.CHG").c_str(), F_OK), 0);
    EXPECT_EQ(qst(), questions({2, 3, 4}));
}

// A data file that cannot be opened for a change is named with the
// system's reason (a user who may only read gets "Permission denied": the
// end-to-end tests run one).
TEST_F(AdminChange, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    ASSERT_EQ(unlink(path("QUIB.QST").c_str()), 0);
    ASSERT_EQ(mkdir(path("QUIB.QST").c_str(), 0755), 0);
    AdminResult directory = run({"check"});
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.err, "quib-admin: cannot open " + path("QUIB.QST") + " for reading and writing: Is a directory\n");
}

// While the new files are renamed in one after the other, a node that opens
// one already in place finds it held until the change is complete: when the
// voters' rename then fails and the old questions are put back, no node has
// written to the question file the tool takes back.
TEST_F(AdminChange, ANewFileIsHeldUntilEveryFileIsInPlace) {
    admin_fake::settings().fail_commit_name = "QUIB.USR";
    std::vector<int> node_opens;
    admin_fake::settings().on_commit = [&] {
        int h = host.filelock->open_locked(path("QUIB.QST").c_str(), false);
        node_opens.push_back(h);
        if (h < 0) return;
        // A node adding a question to the file it found.
        std::string added = questions({9});
        host.filelock->write_at(h, host.filelock->size(h), added.data(), added.size());
        host.filelock->close(h);
    };
    AdminResult r = run({"delete", "2", "-y"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    // The change file, two renames, the change file of the putting back, and its rename.
    EXPECT_EQ(node_opens, std::vector<int>(5, FILE_LOCK_BUSY));
    expect_unchanged();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QUIB.QST", "QUIB.USR"}));  // no change file, no temporary file
}

// The voters' rename fails, and then so does putting the old questions
// back: the change file of the putting back is in place, and the next run
// puts them back; nothing is left half done.
TEST_F(AdminChange, APutBackThatFailsIsFinishedByTheNextRun) {
    admin_fake::settings().fail_commit_name = "QUIB.USR";
    int commits = 0;
    // The change file, questions, voters (failing), the change file of the putting back, questions.
    admin_fake::settings().on_commit = [&] {
        if (++commits == 5) admin_fake::settings().fail_commit_name = "QUIB.QST";
    };
    AdminResult r = run({"delete", "2", "-y"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("could not be put back now"), std::string::npos) << r.err;
    EXPECT_EQ(qst(), questions({1, 3, 4}));  // torn, and recorded as such
    EXPECT_EQ(usr(), voters(kFlags));
    admin_fake::settings() = admin_fake::Settings{};
    AdminResult listed = run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.err.find("put back the questions of delete 2"), std::string::npos) << listed.err;
    expect_unchanged();
    // The voters' new version, no longer named by a change file, goes with the next repair.
    EXPECT_NE(run({"check", "--repair"}).out.find("temporary file left by a run that was stopped; repaired"),
              std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QUIB.QST", "QUIB.USR"}));
}

TEST_F(AdminChange, AFileHeldByANodeForTwentySecondsChangesNothing) {
    int held = host.filelock->open_locked(path("QUIB.USR").c_str(), false);
    ASSERT_GE(held, 0);
    AdminResult r = run({"delete", "2", "-y"});
    host.filelock->close(held);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("QUIB.USR has been held by a node for more than 20 seconds; nothing was changed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(admin_fake::settings().waits, 1);  // one queued wait of the whole 20 seconds
    expect_unchanged();
}

// With the production services the tool queues behind the node that holds
// the file and goes ahead once it lets go: the node lets go only after it
// has seen the tool's request wait behind it and both files still as they
// were.
TEST_F(AdminChange, AHeldFileIsTakenAsSoonAsTheNodeLetsGo) {
    if (!lock_requests_visible()) GTEST_SKIP() << "no /proc/locks to see the queued request";
    struct stat voters_file {};
    ASSERT_EQ(stat(path("QUIB.USR").c_str(), &voters_file), 0);
    int held = host.filelock->open_locked(path("QUIB.USR").c_str(), false);
    ASSERT_GE(held, 0);
    admin_host = &admin_host_posix_ops;
    bool queued = false;
    std::string qst_held, usr_held;
    std::thread node([&] {
        queued = lock_request_queued(voters_file.st_ino);
        qst_held = qst();
        usr_held = usr();
        host.filelock->close(held);
    });
    AdminResult r = run({"delete", "2", "-y"});
    node.join();
    EXPECT_TRUE(queued);
    EXPECT_EQ(qst_held, questions({1, 2, 3, 4}));
    EXPECT_EQ(usr_held, voters(kFlags));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qst(), questions({1, 3, 4}));
}

TEST_F(AdminChange, ReplacingLeavesNoTemporaryFileAndKeepsThePermissions) {
    ASSERT_EQ(chmod(path("QUIB.QST").c_str(), 0640), 0);
    ASSERT_EQ(run({"delete", "1", "-y"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(path("QUIB.QST").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QUIB.QST", "QUIB.USR"}));
}

TEST_F(AdminChange, ASymbolicLinkIsNeverWrittenThrough) {
    std::string elsewhere = path("elsewhere");
    fixture::write_file(elsewhere, "keep");
    std::string before = qst();
    ASSERT_EQ(unlink(path("QUIB.QST").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), path("QUIB.QST").c_str()), 0);
    fixture::write_file(elsewhere, before);  // the link leads to a valid file
    AdminResult r = run({"edit", "1", "--text", "New"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quib-admin: cannot open " + path("QUIB.QST") +
                         " for reading and writing: it is a symbolic link, which is never followed\n");
    EXPECT_EQ(fixture::read_file(elsewhere), before);
}

}  // namespace
