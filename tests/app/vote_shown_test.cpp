// A vote after the sysop changed the files while the caller looked at the
// question: it goes to the question shown wherever that is now, or the
// caller hears it was removed; flags the sysop moved or cleared stay so.
#include "app/datafile.h"
#include "app/quib.h"
#include "app/vote.h"
#include "tests/support/fake_app_io.h"

namespace {

std::string voter(const std::vector<int>& flags) {
    return voter_bytes("Ada Lovelace", flags);
}

QuestionRecord question(const char* text, int n) {
    QuestionRecord r = make_question(text, {"Yes", "No"});
    r.created += n;
    return r;
}

class VoteShown : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        write_file("QUIB.QST", encode_question(question("One?", 1)) + encode_question(question("Two?", 2)));
        ASSERT_TRUE(open_voter_record());
    }
    bool run(const std::string& keys) { return fake_io::play(vote_on_question, keys); }
};

TEST_F(VoteShown, AQuestionDeletedWhileShownIsNotVotedOn) {
    // The caller picks Two?; it is deleted before he answers.
    fake_io::before_key(1, [] { write_file("QUIB.QST", encode_question(question("One?", 1))); });
    ASSERT_TRUE(run("2" "1\r" "\r" "q"));
    std::string out = fake_io::sent();
    size_t removed = out.find("Sorry, that question has been removed.\n\r");
    ASSERT_NE(removed, std::string::npos) << out;
    EXPECT_NE(out.find("1.`dark green` One?", removed), std::string::npos);  // back to the list
    EXPECT_EQ(read_file("QUIB.QST"), encode_question(question("One?", 1)));
    EXPECT_EQ(read_file("QUIB.USR"), voter({}));
    EXPECT_EQ(quib.voted_count, 0);
}

TEST_F(VoteShown, AQuestionMovedUpByADeleteGetsTheVote) {
    // The caller picks Two?; One? is deleted before he answers.
    fake_io::before_key(1, [] { write_file("QUIB.QST", encode_question(question("Two?", 2))); });
    ASSERT_TRUE(run("2" "2\r" "\r" "\r"));
    QuestionRecord counted = question("Two?", 2);
    counted.votes[1] = 1;
    counted.total_votes = 1;
    EXPECT_EQ(read_file("QUIB.QST"), encode_question(counted));
    EXPECT_EQ(read_file("QUIB.USR"), voter({0}));
    EXPECT_NE(fake_io::sent().find("`bright red`Two?\n\r"), std::string::npos);
}

TEST_F(VoteShown, FlagsTheSysopMovedAreNotPutBack) {
    // The caller voted on C? (his flag 2); the sysop then deleted A?, which
    // moved the flag to 1. His node still remembers flag 2.
    quib.voter.voted[2] = 1;
    write_file("QUIB.QST", encode_question(question("B?", 2)) + encode_question(question("C?", 3)) +
                               encode_question(question("D?", 4)));
    write_file("QUIB.USR", voter({1}));
    ASSERT_TRUE(run("1" "1\r" "\r" "q"));
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("2.`dark green` D?"), std::string::npos) << out;  // D? is still to vote on
    EXPECT_EQ(out.find("C?"), std::string::npos);
    EXPECT_EQ(read_file("QUIB.USR"), voter({0, 1}));
}

}  // namespace
