// Voting on a question: replies, counting under the exclusive open, the
// caller's flag, own answers, damaged records and callers' texts.
#include <cstring>
#include <unistd.h>

#include "app/datafile.h"
#include "app/quib.h"
#include "app/vote.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/run_program.h"

// Seeds the question file, plays keys through vote_on_question and then checks both the screen
// text and the records on disk. SetUp opens the caller's voter record first, so its flags are in
// quib.voter before a key is read; a test may overwrite the question file afterwards. Other nodes
// are imitated by before_key, which changes or locks a file just before a given key, counted from
// 0. Write failures come from swapping the host's file table, and one test runs real processes
// against the same files.
class Vote : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        write_file("QUIB.QST", encode_question(make_question("Best colour?", {"Red", "Green", "Blue"}, {0, 0, 0})));
        ASSERT_TRUE(open_voter_record());
    }
    // Runs the V entry with the keys; true when it returned to the menu.
    bool run(const std::string& keys) { return fake_io::play(vote_on_question, keys); }
    // Decodes the file rather than program memory, so a vote that was never saved cannot pass. The
    // index q counts from 0.
    QuestionRecord stored(int q = 0) { return decode_question(read_file("QUIB.QST"), q); }
};

// The text includes the Enter prompt, so each rejected reply costs one more Enter in a key script.
static const char* const kInvalid = "That is not a valid response.\n\r`bright white`Press [ENTER] to continue.\n\r";

TEST_F(Vote, TheQuestionScreenAndAVote) {
    // The chooser takes 1 without Enter, and the reply 2 needs one. The next Enter leaves the
    // results, and the last one answers the message that no questions are left.
    ASSERT_TRUE(run("1" "2\r" "\r" "\r"));
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("<CLS>`bright red`Best colour?\n\r\n\r"
                       "`bright green`1. `dark green`Red\n\r"
                       "`bright green`2. `dark green`Green\n\r"
                       "`bright green`3. `dark green`Blue\n\r"
                       "\n\r`bright white`Enter answer number, [Q] to quit: `dark green`2\n\r\n\r<CLS>`bright red`Best colour?"),
              std::string::npos);
    EXPECT_NE(out.find("\n\rYou have voted on all the questions.\n\r"), std::string::npos);
    QuestionRecord r = stored();
    // Replies count from 1 and slots from 0, so reply 2 lands in votes[1].
    EXPECT_EQ(r.votes[1], 1);
    EXPECT_EQ(r.total_votes, 1);
    // The voted flags start at byte 36 of the voter record, one byte per question, so this is the
    // flag of question 0.
    EXPECT_EQ(read_file("QUIB.USR")[36], 1);
    EXPECT_EQ(quib.voted_count, 1);
}

TEST_F(Vote, RepliesAreReadAsNumbers) {
    struct Case {
        const char* reply;
        int chosen;  // -1: rejected
    } cases[] = {{" 2", 1}, {"2x", 1}, {"3", 2}, {"0", -1}, {"16", -1}, {"", -1}, {"a", -1}, {"x", -1}};
    for (const Case& c : cases) {
        int n = vote_reply_number(c.reply);
        // Applies the range check for a question with three answers: " 2" gives 2 and so index 1,
        // while "16" gives 16, which is out of range and counts as rejected.
        EXPECT_EQ(n >= 1 && n <= 3 ? n - 1 : -1, c.chosen) << c.reply;
    }
    // Through the prompt: every rejected reply shows the message and asks again.
    ASSERT_TRUE(run("1" "0\r\r" "16\r\r" "\r\r" "a\r\r" " 2\r" "\r" "\r"));
    std::string out = fake_io::sent();
    size_t n = 0;
    for (size_t at = out.find(kInvalid); at != std::string::npos; at = out.find(kInvalid, at + 1)) ++n;
    // The four are 0, 16, the empty reply and a; the Enter after each one dismisses the message.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(stored().votes[1], 1);
}

TEST_F(Vote, QuitReturnsStraightToTheMenu) {
    ASSERT_TRUE(run("1" "q\r"));
    EXPECT_EQ(stored().total_votes, 0);
    EXPECT_EQ(quib.voted_count, 0);
    // Starting at 100 skips the heading of the chooser shown at the start, so a match could come
    // only from a later one.
    EXPECT_EQ(fake_io::sent().find("Vote On A Question", 100), std::string::npos);  // no second chooser
}

TEST_F(Vote, AddingYourOwnAnswer) {
    write_file("QUIB.QST", encode_question(make_question("Pets?", {"Cat", "Dog"}, {3, 1}, true)));
    // A with an empty answer is refused and its message dismissed; the lower-case a then starts
    // again with Parrot. The last two Enters leave the results and the closing message.
    ASSERT_TRUE(run("1" "A\r" "\r" "\r" "a\r" "Parrot\r" "\r" "\r"));
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("Enter answer number, [A] to add your own response, [Q] to quit: "), std::string::npos);
    // An empty new answer is rejected as not valid.
    EXPECT_NE(out.find("`bright green`Please enter your new answer:\n\r`dark green`[------------------------------]\n\r "
                       "\n\r" + std::string(kInvalid)),
              std::string::npos);
    QuestionRecord r = stored();
    EXPECT_EQ(r.answer_count, 3);
    EXPECT_STREQ(r.answers[2], "Parrot");
    EXPECT_EQ(r.votes[2], 1);
    // The votes were 3 and 1, and the new answer brings its own first vote: 3 + 1 + 1 = 5.
    EXPECT_EQ(r.total_votes, 5);
}

TEST_F(Vote, FifteenAnswersNeverOfferAddingAndAFullFreshRecordRefuses) {
    std::vector<std::string> answers;
    for (int i = 1; i <= 15; ++i) answers.push_back("A" + std::to_string(i));
    write_file("QUIB.QST", encode_question(make_question("Many?", answers, {}, true)));
    // With all 15 slots taken, a is an invalid reply even though the question allows adding; its
    // message takes the Enter before 15.
    ASSERT_TRUE(run("1" "a\r" "\r" "15\r" "\r" "\r"));
    EXPECT_EQ(fake_io::sent().find("[A] to add"), std::string::npos);
    EXPECT_EQ(stored().votes[14], 1);
}

TEST_F(Vote, ANewAnswerMeetsAQuestionFilledMeanwhile) {
    write_file("QUIB.QST", encode_question(make_question("Pets?", {"Cat"}, {1}, true)));
    std::vector<std::string> answers;
    for (int i = 1; i <= 15; ++i) answers.push_back("A" + std::to_string(i));
    // The same question text as the one shown, now with 15 answers, so the new answer meets a full
    // record and not a missing question.
    std::string full = encode_question(make_question("Pets?", answers, {}, true));
    // Another node fills the question while this caller types his answer.
    fake_io::before_key(5, [&] { write_file("QUIB.QST", full); });
    ASSERT_TRUE(run("1" "a\r" "Snake\r" "\r"));
    EXPECT_NE(fake_io::sent().find("Sorry, this question already has the maximum number of answers.\n\r"
                                   "`bright white`Press [ENTER] to continue.\n\r"),
              std::string::npos);
    // Comparing the whole file shows that neither the answer nor a vote got in. The flag below
    // stays 0 too, so the caller has not used up his vote.
    EXPECT_EQ(read_file("QUIB.QST"), full);
    EXPECT_EQ(read_file("QUIB.USR")[36], 0);
    EXPECT_EQ(quib.voted_count, 0);
}

TEST_F(Vote, TheVoteIsCountedOnTheRecordAsItIsNow) {
    // Another node voted and added an answer after the question was shown.
    std::string later = encode_question(make_question("Best colour?", {"Red", "Green", "Blue", "Pink"}, {5, 0, 0, 2}));
    // Key 2 is the Enter after the reply, so the file changes when the question is already on
    // screen but the vote is not yet counted.
    fake_io::before_key(2, [&] { write_file("QUIB.QST", later); });
    ASSERT_TRUE(run("1" "1\r" "\r" "\r"));
    QuestionRecord r = stored();
    EXPECT_EQ(r.answer_count, 4);
    // 5 votes on disk plus this one make 6, and the total goes from 7 to 8. Writing back the copy
    // that was displayed would give 1 and lose Pink.
    EXPECT_EQ(r.votes[0], 6);
    EXPECT_EQ(r.votes[3], 2);
    EXPECT_EQ(r.total_votes, 8);
}

TEST_F(Vote, ADamagedRecordIsShownWithinItsSlotsAndWrittenBackAsItWas) {
    uint8_t raw[QUESTION_RECORD_SIZE];
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<uint8_t>('a' + i % 26);  // no NUL anywhere
    QuestionRecord r;
    record_question_decode(raw, &r);
    // Far above the 15 slots: the screen must stop at answer 15, and the count must still be
    // written back as 99 rather than corrected.
    r.answer_count = 99;
    r.add_allowed = 1;
    r.votes[0] = 7;
    // The vote adds one to each number separately, 7 to 8 and 3 to 4; the total is not recomputed
    // from the answers.
    r.total_votes = 3;  // does not add up
    std::string before = encode_question(r);
    write_file("QUIB.QST", before);
    ASSERT_TRUE(run("1" "1\r" "\r" "\r"));
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("`bright green`15. `dark green`"), std::string::npos);
    EXPECT_EQ(out.find("`bright green`16. "), std::string::npos);
    EXPECT_EQ(out.find("[A] to add"), std::string::npos);
    std::string after = read_file("QUIB.QST");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Bytes 556 to 559 hold votes[0] and 616 to 619 the total: 15 vote counts of 4 bytes each
        // lie from 556 up to 616. Any other changed byte means damage was altered on the way
        // through.
        bool counted = (i >= 556 && i < 560) || (i >= 616 && i < 620);
        if (!counted) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(decode_question(after).votes[0], 8);
    EXPECT_EQ(decode_question(after).total_votes, 4);
}

TEST_F(Vote, CallersTextsAreNeverTakenForColourNames) {
    write_file("QUIB.QST", encode_question(make_question("Use `red` or not?", {"`bright", "no`"}, {1, 1})));
    ASSERT_TRUE(run("1" "1\r" "\r" "\r"));
    for (const std::string& p : fake_io::printed()) {
        EXPECT_EQ(p.find("`red`"), std::string::npos) << p;
        EXPECT_EQ(p.find("`bright\n"), std::string::npos) << p;
    }
    // The texts must still reach the caller unchanged, so the checks above cannot pass merely
    // because something was dropped.
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("`bright red`Use `red` or not?\n\r\n\r"), std::string::npos);
    // The first of the two adjoining backquotes closes the colour name; the second belongs to the
    // answer.
    EXPECT_NE(out.find("`bright green`1. `dark green``bright\n\r"), std::string::npos);
}

TEST_F(Vote, ACallerOnTwoNodesCannotVoteTwice) {
    // His other node voted on question 0 after this one read his record.
    std::string usr = read_file("QUIB.USR");
    // Set only in this copy, which reaches the disk during the run; the flag in quib.voter is
    // still 0 when the question is chosen.
    usr[36] = 1;
    fake_io::before_key(2, [&] { write_file("QUIB.USR", usr); });
    ASSERT_TRUE(run("1" "2\r" "\r" "\r"));
    EXPECT_EQ(stored().total_votes, 0);
    EXPECT_EQ(quib.voted_count, 0);
    // Memory has taken over the flag from the file, while voted_count stays 0 because this session
    // counted no vote.
    EXPECT_EQ(quib.voter.voted[0], 1);
    EXPECT_NE(fake_io::sent().find("Nobody has voted on this question yet.\n\r"), std::string::npos);
}

TEST_F(Vote, FlagsSetByTheCallersOtherNodeAreKept) {
    write_file("QUIB.QST", encode_question(make_question("One?", {"Y"})) + encode_question(make_question("Two?", {"Y"})));
    std::string usr = read_file("QUIB.USR");
    usr[36 + 1] = 1;  // voted on question 1 elsewhere
    fake_io::before_key(2, [&] { write_file("QUIB.USR", usr); });
    ASSERT_TRUE(run("1" "1\r" "\r" "\r"));
    std::string now = read_file("QUIB.USR");
    // The caller's own new flag and the one from the other node must both stand. Saving the
    // remembered record whole would have cleared byte 37.
    EXPECT_EQ(now[36], 1);
    EXPECT_EQ(now[37], 1);
}

TEST_F(Vote, AHeldQuestionFileCountsNothing) {
    int holder = -1;
    // The lock is taken before the Enter that sends the reply and kept until the run is over, so
    // waiting cannot help the voter.
    fake_io::before_key(2, [&] { holder = filelock_posix_ops.open_locked("QUIB.QST", false); });
    ASSERT_TRUE(run("1" "2\r" "\r"));
    EXPECT_NE(fake_io::sent().find("Unable to access the question file.\n\r"), std::string::npos);
    filelock_posix_ops.close(holder);
    EXPECT_EQ(stored().total_votes, 0);
    EXPECT_EQ(read_file("QUIB.USR")[36], 0);
}

// The production file table, with writes to one file made to fail.
static int failing_handle = -1;
// Reports 0 bytes written for the marked handle and passes every other write on, so the question
// file can still be changed and changed back.
static long failing_write(int handle, uint64_t offset, const void* bytes, size_t size) {
    if (handle == failing_handle) return 0;
    return filelock_posix_ops.write_at(handle, offset, bytes, size);
}
// Remembers the handle from the latest open of the voter file. If that open failed it is -1, which
// matches no open file.
static int open_marking_voters(const char* path, bool create) {
    int h = filelock_posix_ops.open_locked(path, create);
    if (strcmp(path, "QUIB.USR") == 0) failing_handle = h;
    return h;
}
// The entries are matched by position, so they must stay in the order of the members of
// FileLockOps. Reading the voter file still works; only saving it fails.
static const FileLockOps voters_unwritable{open_marking_voters, filelock_posix_ops.read_at, failing_write,
                                           filelock_posix_ops.size, filelock_posix_ops.close};

TEST_F(Vote, AVoteWhoseFlagCannotBeWrittenIsTakenBack) {
    // Swapped in after SetUp, which needed working writes to create the voter record.
    host.filelock = &voters_unwritable;
    // After the error is dismissed the question must be on offer again: the second 1 picks it and
    // q leaves.
    ASSERT_TRUE(run("1" "2\r" "\r" "1" "q\r"));
    EXPECT_NE(fake_io::sent().find("Unable to write to user file.\n\r"), std::string::npos);
    EXPECT_EQ(stored().total_votes, 0);
    EXPECT_EQ(stored().votes[1], 0);
    EXPECT_EQ(quib.voter.voted[0], 0);
    EXPECT_EQ(quib.voted_count, 0);
}

// Several voter processes on the same question at once: every vote counts.
TEST_F(Vote, SimultaneousVotersAreAllCounted) {
    // The file's holder is another process here, so waiting for it has to take real time; retries
    // that did not sleep could run out before it lets go.
    fake_io::use_real_sleep();
    constexpr int kVoters = 12;
    constexpr int kRounds = 5;  // each voter votes on 5 questions
    std::string file;
    for (int q = 0; q < kRounds; ++q) file += encode_question(make_question("Q" + std::to_string(q), {"A", "B", "C"}));
    write_file("QUIB.QST", file);
    std::vector<e2e::Child> children;
    for (int v = 0; v < kVoters; ++v) {
        children.push_back(e2e::start_child(
            [v] {
                // Each child sets up its own state, fake terminal and user name, so opening the
                // voter record gives it one of its own beside the fixture's.
                quib_reset();
                fake_io::install();
                fake_io::use_real_sleep();
                str_copy(door_control.user_name, ("Voter " + std::to_string(v)).c_str());
                // The statuses tell failures apart: 3 for no voter record, 4 for an exception and
                // 5 for a wrong number of counted votes.
                if (!open_voter_record()) return 3;
                std::string keys;
                // A question leaves the list once voted on, so 1 picks the next one each time. The
                // answer varies by voter and round: voter 4 in round 1 has 5 % 3 = 2 and types 3.
                // The two Enters send the reply and leave the results.
                for (int q = 0; q < kRounds; ++q) keys += std::string("1") + static_cast<char>('1' + (v + q) % 3) + "\r\r";
                keys += "\r";
                fake_io::type(keys);
                try {
                    vote_on_question();
                } catch (...) {
                    return 4;
                }
                return quib.voted_count == kRounds ? 0 : 5;
            },
            ""));
        ASSERT_GE(children.back().pid, 0);
    }
    // Waiting starts after all the children are running, so that their votes can overlap.
    for (e2e::Child& child : children) {
        e2e::ProgramRun run = e2e::finish_child(child);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    std::string after = read_file("QUIB.QST");
    ASSERT_EQ(after.size(), file.size());
    for (int q = 0; q < kRounds; ++q) {
        QuestionRecord r = decode_question(after, q);
        // An update overwritten by another process would show here as a total below 12.
        EXPECT_EQ(r.total_votes, kVoters);
        EXPECT_EQ(r.votes[0] + r.votes[1] + r.votes[2], kVoters);
        EXPECT_EQ(r.answer_count, 3);
        EXPECT_STREQ(r.question, ("Q" + std::to_string(q)).c_str());
    }
    std::string usr = read_file("QUIB.USR");
    ASSERT_EQ(usr.size(), (kVoters + 1) * VOTER_RECORD_SIZE);  // with the fixture's caller
    // Record 0 belongs to the fixture's caller, who did not vote. The others may stand in any
    // order, since each of them must have all five flags set.
    for (int v = 1; v <= kVoters; ++v)
        for (int q = 0; q < kRounds; ++q) EXPECT_EQ(usr[v * VOTER_RECORD_SIZE + 36 + q], 1) << v << " " << q;
}

TEST_F(Vote, VotingOnTheOnlyQuestionOfTheLastPageShowsThePageBefore) {
    write_questions(18);
    // The n turns to the second page, where 1 picks its single question, number 17 counted from 0.
    // The vote leaves 17 questions, which fit on one page.
    ASSERT_TRUE(run("n1" "1\r" "\r" "q"));
    std::string out = fake_io::sent();
    size_t results = out.find("TOTAL: 1\n\r");
    ASSERT_NE(results, std::string::npos);
    // Searching from the results onward skips the first page as it was drawn before the vote.
    EXPECT_NE(out.find("[Page 1]  Choose a question or [Q]uit.\n\r", results), std::string::npos);
    EXPECT_EQ(quib.voter.voted[17], 1);
}
