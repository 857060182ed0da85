// A change left unfinished by a stopped run, as quib-admin meets it: check
// reports it with the temporary files left behind and --repair settles it;
// a change that cannot be settled stops every command but check; a change
// file that is not one of ours is ignored.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/intent.h"
#include "app/journal.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/stopped_runs.h"

namespace {

// The position in the list sets a question's number in the file; the text only remembers where it
// came from. So questions({1, 3}) stores "Question 3" as record 2, which lets tests follow a
// question by its text after a delete renumbers it. Every record starts with one vote, for "Yes".
std::string questions(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) {
        QuestionRecord r = make_question("Question " + std::to_string(n), {"Yes", "No"}, {1, 0});
        // Gives each record its own creation time, so records differ in more than their text.
        r.created += n;
        out += encode_question(r);
    }
    return out;
}

// A delete of question 2 stopped once its change file was in place; Bob
// voted on question 3, whose mark moves up with it.
class AdminSettle : public AdminTest {
protected:
    // Voter marks count from zero: Ada's {0, 1} means questions 1 and 2, Bob's {2} question 3.
    // Dropping index 1 removes Ada's second mark and turns Bob's 2 into 1. Before and after, each
    // question's single vote is matched by exactly one voter's mark, so the counts and the marks
    // agree in both states.
    const std::string old_q = questions({1, 2, 3}), new_q = questions({1, 3});
    const std::string old_u = voter_bytes("Ada", {0, 1}) + voter_bytes("Bob", {2});
    const std::string new_u = voter_bytes("Ada", {0}) + voter_bytes("Bob", {1});
    // Leaves both data files old and both new versions waiting beside them, the state in which the
    // change can still be finished. Tests that need another state rename or unlink files from
    // here.
    void SetUp() override {
        AdminTest::SetUp();
        write_qst(old_q);
        write_usr(old_u);
        fixture::write_file(path("QUIB.QST.tmp-aaaaaa"), new_q);
        fixture::write_file(path("QUIB.USR.tmp-bbbbbb"), new_u);
        // Each entry ties a target to its temporary file and to the new contents. The temporary
        // names must match the files written above, or the change would point at files that are
        // not there.
        Intent intent{"delete 2",
                      {intent_entry("QUIB.QST", "QUIB.QST.tmp-aaaaaa", new_q), intent_entry("QUIB.USR", "QUIB.USR.tmp-bbbbbb", new_u)}};
        fixture::write_file(path("QUIB.CHG"), intent_encode(intent));
    }
    // Sorted because a directory is listed in no fixed order, and the lists are compared with ==.
    // Only names are covered, so tests compare the contents of the data files separately.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(AdminSettle, CheckReportsTheChangeAndTheLeftoversAndRepairSettlesThem) {
    fixture::write_file(path("QUIB.QST.tmp-st4le1"), "left by a stopped edit");
    fixture::write_file(path("QUIB.QST.backup"), "the sysop's own copy");
    // Taken after the extra files are added, so any difference later is the command's doing.
    std::vector<std::string> left = names();
    AdminResult checked = run({"check"});
    EXPECT_EQ(checked.out,
              "QUIB.CHG: the change \"delete 2\" was left unfinished by a run that was stopped (--repair: change "
              "finished)\n"
              "QUIB.QST.tmp-st4le1: temporary file left by a run that was stopped (--repair: removed)\n"
              "2 problems found\n");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(names(), left);  // check alone changes nothing
    EXPECT_EQ(qst(), old_q);

    AdminResult repaired = run({"check", "--repair"});
    EXPECT_EQ(repaired.out,
              "QUIB.CHG: the change \"delete 2\" was left unfinished by a run that was stopped; repaired: change "
              "finished\n"
              "QUIB.QST.tmp-st4le1: temporary file left by a run that was stopped; repaired: removed\n"
              "2 problems found, 2 repaired\n");
    EXPECT_EQ(qst(), new_q);
    EXPECT_EQ(usr(), new_u);
    // QUIB.CHG and all three temporary files are gone.
    EXPECT_EQ(names(), (std::vector<std::string>{"QUIB.QST", "QUIB.QST.backup", "QUIB.USR"}));
    EXPECT_EQ(run({"check"}).out, "no problems found\n");
}

// Even list, which only reads, writes here. The notice goes to standard error, so the listing on
// standard output stays clean for whoever consumes it.
TEST_F(AdminSettle, EveryCommandSettlesTheChangeBeforeItReads) {
    AdminResult listed = run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err,
              "quib-admin: QUIB.CHG: the change \"delete 2\" was left unfinished by a run that was stopped: change "
              "finished\n");
    // Searches by text: the question is now number 2 but still says "Question 3".
    EXPECT_NE(listed.out.find("Question 3"), std::string::npos);
    EXPECT_EQ(listed.out.find("Question 2"), std::string::npos);
    EXPECT_EQ(usr(), new_u);
}

// A user who may only read settles nothing: list, show and export give
// what the change gives once a node (or a user who may write) settles it,
// say so, and leave every file as it is; a change that can be settled
// neither way is not shown at all.
TEST_F(AdminSettle, AReaderShowsWhatSettlingWillGiveAndLeavesTheChange) {
    admin_fake::settings().read_only = true;
    // In "finished" the voters are already replaced and the new questions still wait, so the rest
    // can be done. In "undone" the new voters are lost but both targets are still old, so dropping
    // the change loses nothing. In "stuck" the questions are already new and the new voters are
    // lost, so neither way is open.
    struct Case {
        const char* name;
        const char* lost;      // a new version lost by something else, or ""
        const char* renamed;   // a new version already renamed in over its target, or ""
        int status;
        const char* shown;     // a question in the output, or ""
        const char* hidden;    // a question not in it, or ""
        const char* said;
    } cases[] = {
        {"finished", "", "QUIB.USR.tmp-bbbbbb", 0, "Question 3", "Question 2", "; shown as it is once finished (a node, or"},
        {"undone", "QUIB.USR.tmp-bbbbbb", "", 0, "Question 2", "", "is missing or damaged); shown as it is once undone"},
        {"stuck", "QUIB.USR.tmp-bbbbbb", "QUIB.QST.tmp-aaaaaa", 2, "", "", "neither finished nor undone: QUIB.QST has its new "
                                                               "contents, but QUIB.USR.tmp-bbbbbb is missing or "
                                                               "damaged; nothing is shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case unlinks or renames files, so it needs the fixture built afresh.
        TearDown();
        SetUp();
        admin_fake::settings().read_only = true;
        if (c.lost[0] != '\0') {
            ASSERT_EQ(unlink(path(c.lost).c_str()), 0);
        }
        if (c.renamed[0] != '\0') {
            // The first 8 characters are the target's name: "QUIB.USR.tmp-bbbbbb" gives
            // "QUIB.USR".
            ASSERT_EQ(rename(path(c.renamed).c_str(), path(std::string(c.renamed).substr(0, 8)).c_str()), 0);
        }
        // Taken once the case's damage is done and before any command runs.
        std::vector<std::string> left = names();
        std::string q = qst(), u = usr();
        // Both commands run over the same directory, so the second also shows that the first left
        // the change unsettled.
        for (std::vector<std::string> args : {std::vector<std::string>{"list"}, {"export", "--format", "csv"}}) {
            AdminResult r = run(args);
            EXPECT_EQ(r.status, c.status) << args[0] << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            if (c.shown[0] != '\0') {
                EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
            }
            if (c.hidden[0] != '\0') {
                EXPECT_EQ(r.out.find(c.hidden), std::string::npos) << r.out;
            }
        }
        EXPECT_EQ(names(), left);
        EXPECT_EQ(qst(), q);
        EXPECT_EQ(usr(), u);
    }
}

// The rename overwrites the old questions, so there is no way back; the unlink takes the new
// voters, so there is no way forward.
TEST_F(AdminSettle, AChangeThatCannotBeSettledStopsEveryCommandButCheck) {
    ASSERT_EQ(rename(path("QUIB.QST.tmp-aaaaaa").c_str(), path("QUIB.QST").c_str()), 0);
    ASSERT_EQ(unlink(path("QUIB.USR.tmp-bbbbbb").c_str()), 0);  // lost by something else
    std::vector<std::string> left = names();
    // Commands that only read are listed beside those that write: with questions and voters from
    // different states, even a listing would mislead.
    for (std::vector<std::string> args : {std::vector<std::string>{"list"}, {"show", "1"}, {"export", "--format", "csv"},
                                          {"delete", "1", "-y"}, {"reset", "1", "-y"}, {"edit", "1", "--text", "x"}}) {
        SCOPED_TRACE(args[0]);
        AdminResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("quib-admin: QUIB.CHG: the change \"delete 2\" was left unfinished by a run that was "
                             "stopped, and it can be neither finished nor undone: QUIB.QST has its new contents, but "
                             "QUIB.USR.tmp-bbbbbb is missing or damaged"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("nothing was done"), std::string::npos) << r.err;
        // Nothing may reach standard output, where a partial result could pass for a whole one.
        EXPECT_EQ(r.out, "");
    }
    AdminResult checked = run({"check", "--repair"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("QUIB.CHG: the change \"delete 2\" was left unfinished by a run that was stopped, "
                               "and it can be neither finished nor undone"),
              std::string::npos)
        << checked.out;
    // The voters' marks, not moved, disagree with the questions now in place.
    EXPECT_NE(checked.out.find("QUIB.USR: 1 voter marked as having voted on question 3, which does not exist"),
              std::string::npos)
        << checked.out;
    // Even with --repair, check only reports here. Bob's mark at index 2 points past the two
    // records left, yet it stays, as does QUIB.CHG; Ada's marks 0 and 1 are still in range, which
    // is why one voter is counted.
    EXPECT_EQ(names(), left);
    EXPECT_EQ(qst(), new_q);
    EXPECT_EQ(usr(), old_u);
}

// The link leads to a valid change file in the same directory. Following it would finish the
// delete, so "Question 2" still being listed shows that being a link is enough to have it ignored.
TEST_F(AdminSettle, AChangeFileThatIsALinkIsIgnoredAndReported) {
    ASSERT_EQ(rename(path("QUIB.CHG").c_str(), path("planted").c_str()), 0);
    ASSERT_EQ(symlink("planted", path("QUIB.CHG").c_str()), 0);
    AdminResult listed = run({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("Question 2"), std::string::npos);
    const std::string told = path("QUIB.CHG") + ": set aside, a symbolic link (never followed): the door and "
                                                "quib-admin leave it alone and use the data files as they are";
    EXPECT_NE(listed.err.find("quib-admin: " + told), std::string::npos) << listed.err;
    AdminResult checked = run({"check", "--repair"});
    EXPECT_NE(checked.out.find(told), std::string::npos) << checked.out;
    EXPECT_EQ(qst(), old_q);
    EXPECT_EQ(usr(), old_u);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat(path("QUIB.CHG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace

namespace {

// Ada's vote for "Yes" on question 3 stopped between its two writes: the
// question counts it, her flag is not yet there.
class AdminHalfVote : public AdminTest {
protected:
    // Here too each question starts with one vote and one marked voter: Ada for the first, Bob for
    // the other two. Ada's new vote takes question 3 from {1, 0} to {2, 0}.
    const std::string before_q = questions({1, 2, 3});
    std::string counted_q;
    const std::string ada_before = voter_bytes("Ada", {0}), ada_after = voter_bytes("Ada", {0, 2});
    void SetUp() override {
        AdminTest::SetUp();
        // Index 2 is question 3. The option's count and the total must rise together to make a
        // whole vote.
        QuestionRecord third = decode_question(before_q, 2);
        ++third.votes[0];
        ++third.total_votes;
        counted_q = before_q.substr(0, 2 * QUESTION_RECORD_SIZE) + encode_question(third);
        write_qst(counted_q);
        write_usr(ada_before + voter_bytes("Bob", {1, 2}));
        // The entry holds the question and voter indexes, then both records before and after the
        // vote. Indexes 2 and 0 appear in messages as question 3 and voter record 1. The file has
        // three records, so substr from the third yields just that one.
        fixture::write_file(path("QUIB.JNL"),
                            journal_bytes(journal_entry(2, 0, before_q.substr(2 * QUESTION_RECORD_SIZE),
                                                        counted_q.substr(2 * QUESTION_RECORD_SIZE), ada_before,
                                                        ada_after)));
    }
};

TEST_F(AdminHalfVote, CheckReportsItAndEveryChangeFinishesItFirst) {
    AdminResult checked = run({"check"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("QUIB.JNL: the vote on question 3 of voter record 1 was left half-written by a node "
                               "that was stopped (--repair: vote finished)\n"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(qst(), counted_q);  // check alone changes nothing
    AdminResult repaired = run({"check", "--repair"});
    EXPECT_NE(repaired.out.find("repaired: vote finished"), std::string::npos) << repaired.out;
    // Only Ada's record, the first in the file, is compared.
    EXPECT_EQ(usr().substr(0, VOTER_RECORD_SIZE), ada_after);
    EXPECT_EQ(run({"check"}).out, "no problems found\n");
}

// Order matters: finishing the vote gives Ada {0, 2}, and deleting index 1 then moves that to {0,
// 1}. With the delete first, the journal's index 2 would name a record that no longer exists.
TEST_F(AdminHalfVote, ADeleteMovesTheFinishedVotesFlag) {
    AdminResult deleted = run({"delete", "2", "-y"});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(deleted.err,
              "quib-admin: QUIB.JNL: the vote on question 3 of voter record 1 was left half-written by a node that "
              "was stopped: vote finished\n");
    EXPECT_EQ(usr().substr(0, VOTER_RECORD_SIZE), voter_bytes("Ada", {0, 1}));
    EXPECT_EQ(run({"check"}).out, "no problems found\n");
}

}  // namespace
