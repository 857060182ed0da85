// Adding a question.
#include "app/add.h"
#include "app/chooser.h"
#include "app/quib.h"
#include "kit/tessaline.h"
#include "tests/support/caller_dialogue.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/fakes.h"

using dialogue::NewQuestion;

// Plays the whole add-a-question dialogue through a faked terminal and judges it by what it leaves
// behind: the text sent, the bytes of QUIB.QST and the log lines. A test first puts records in the
// file where it needs them, then calls run, which turns a NewQuestion into keystrokes for
// add_question, and only afterwards reads the file back. The expected positions follow from the
// number of whole records present beforehand, so that setup has to come before run.
class Add : public AppTest {
protected:
    // The caller adds `q`, then types `after` (an answer to what the door says next).
    bool run(const NewQuestion& q, const std::string& after = "") {
        return fake_io::play(add_question, dialogue::add_question_keys(q) + after);
    }
};

TEST_F(Add, AQuestionIsAppendedAndLogged) {
    // Two records already stand in the file, so the new one must land at index 2 and bring the
    // size to three records.
    write_questions(2);
    fake::clock_set_now(1800000000);
    ASSERT_TRUE(run({"Is it?", {"Yes", "No"}, true}));
    std::string out = fake_io::sent();
    // The typed question is echoed after one space, which puts its first letter under the first
    // dash of the ruler. Prompt 3 is shown and answered with a blank line, which ends the list
    // without being stored, so answer_count is 2.
    std::string expected = "<CLS>`bright red`                                Add A Question\n\r`dark red`" +
                           std::string(79, '\xC4') + "\n\r\n\r" +
                           "`bright green`Enter Your Question (blank line cancels)\n\r"
                           "`dark green`[" + std::string(70, '-') + "]\n\r Is it?\n\r"
                           "\n\r`bright green`Enter Possible Answers (blank line when done)\n\r"
                           "`dark green`   [" + std::string(30, '-') + "]\n\r"
                           "`bright green` 1: `dark green`Yes\n\r"
                           "`bright green` 2: `dark green`No\n\r"
                           "`bright green` 3: `dark green`\n\r"
                           "\n\r`bright green`Should voters be able to add their own options? (Y/N) `dark green`Yes\n\r\n\r"
                           "`bright green`Do you wish to save this new question? (Y/N) `dark green`";
    EXPECT_EQ(out, expected);
    std::string file = read_file("QUIB.QST");
    ASSERT_EQ(file.size(), 3 * QUESTION_RECORD_SIZE);
    QuestionRecord r = decode_question(file, 2);
    EXPECT_STREQ(r.question, "Is it?");
    EXPECT_EQ(r.answer_count, 2);
    EXPECT_STREQ(r.answers[1], "No");
    EXPECT_EQ(r.total_votes, 0);
    EXPECT_EQ(r.add_allowed, 1);
    EXPECT_STREQ(r.creator, "Ada Lovelace");
    EXPECT_EQ(r.created, 1800000000);
    ASSERT_EQ(fake_io::log_lines().size(), 1u);
    EXPECT_EQ(fake_io::log_lines()[0], "User adding questions: Is it?");
    // Nobody has voted on it, its creator included: listed last in the V entry's chooser.
    quib.voter.voted[0] = 1;
    // Question 1 is marked as voted and drops out, so Question 2 becomes choice 1 and the new
    // record, index 2 in the file, becomes choice 2. The q only leaves the chooser, hence -1.
    fake_io::type("q");
    int page = 0;
    EXPECT_EQ(choose_question(CHOOSE_NOT_VOTED, "", &page), -1);
    EXPECT_NE(fake_io::sent().find("`bright green`1.`dark green` Question 2\n\r`bright green`2.`dark green` Is it?\n\r\n\r"),
              std::string::npos);
}

TEST_F(Add, CancelledOrUnsavedQuestionsLeaveNoTrace) {
    const NewQuestion cases[] = {
        {"", {}},                          // empty question
        {"Why?", {}},                      // no answers
        {"Why?", {"Because"}, false, false},  // not saved
    };
    // The cases run in the same directory without clearing the file, so a record left by one would
    // also fail those after it.
    for (const NewQuestion& q : cases) {
        SCOPED_TRACE(q.question + " with " + std::to_string(q.answers.size()) + " answers");
        ASSERT_TRUE(run(q));
        EXPECT_EQ(read_file("QUIB.QST"), "");
        EXPECT_TRUE(fake_io::log_lines().empty());
    }
    EXPECT_NE(fake_io::sent().find("(Y/N) `dark green`No\n\r\n\r"), std::string::npos);
}

TEST_F(Add, FifteenAnswersEndTheList) {
    NewQuestion q{"Q", {}};
    for (int i = 1; i <= 15; ++i) q.answers.push_back("A" + std::to_string(i));
    ASSERT_TRUE(run(q));
    // The list closes by itself after answer 15: no prompt for a sixteenth appears, and the last
    // answer sits at index 14.
    EXPECT_EQ(fake_io::sent().find("16: "), std::string::npos);
    QuestionRecord r = decode_question(read_file("QUIB.QST"));
    EXPECT_EQ(r.answer_count, 15);
    EXPECT_STREQ(r.answers[14], "A15");
    EXPECT_EQ(r.add_allowed, 0);
}

TEST_F(Add, TypedTextsAreHeldToTheirRulers) {
    // Both texts are ten characters too long. The surplus is dropped at its own prompt: had the
    // extra q's run on, the first answer would not be 30 a's.
    ASSERT_TRUE(run({std::string(80, 'q'), {std::string(40, 'a')}}));
    QuestionRecord r = decode_question(read_file("QUIB.QST"));
    EXPECT_EQ(std::string(r.question), std::string(70, 'q'));
    EXPECT_EQ(std::string(r.answers[0]), std::string(30, 'a'));
}

TEST_F(Add, TheTwoHundredQuestionLimitLeavesTheFileUnchanged) {
    write_questions(200);
    std::string before = read_file("QUIB.QST");
    // The extra ENTER answers the pause after the limit message, which comes only once the
    // question has been entered in full.
    ASSERT_TRUE(run({"One more?", {"Yes"}}, "\r"));
    EXPECT_NE(fake_io::sent().find("Cannot add another question, Quib is limited to 200 questions.\n\r"
                                   "`bright white`Press [ENTER] to continue.\n\r"),
              std::string::npos);
    EXPECT_EQ(read_file("QUIB.QST"), before);
    EXPECT_TRUE(fake_io::log_lines().empty());
}

TEST_F(Add, ATornRecordAtTheEndIsOverwritten) {
    write_questions(1);
    // The question and answer texts alone can take 70 + 15 * 30 = 520 characters, so 300 bytes are
    // only part of a record. One whole record precedes them, so the new one starts at index 1,
    // over the z's, and the file ends at exactly two records.
    write_file("QUIB.QST", read_file("QUIB.QST") + std::string(300, 'z'));
    ASSERT_TRUE(run({"New?", {"Yes"}}));
    std::string file = read_file("QUIB.QST");
    ASSERT_EQ(file.size(), 2 * QUESTION_RECORD_SIZE);
    EXPECT_STREQ(decode_question(file, 1).question, "New?");
}
