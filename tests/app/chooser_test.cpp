// The question chooser: filtering, paging, keys.
#include "app/chooser.h"
#include "app/quib.h"
#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fake_app_io.h"

using Chooser = AppTest;

// Drives choose_question with scripted keys over generated question files and checks the index it
// returns, the page position it leaves and the exact text it draws. A page holds 17 questions, and
// the page variable carries the index of the first one shown, not a page number. The returned
// index counts records in the file, even when a filter hides some of them, and -1 means that
// nothing was chosen. Votes are set directly in quib.voter, and the last test replaces
// host.filelock to watch how the file is read.
static const char* const kTitle = "                              Vote On A Question\n\r";

// Count of occurrences of needle in hay.
static int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches would count too.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST_F(Chooser, PageLayoutWithSeventeenQuestions) {
    write_questions(17);
    fake_io::type("q");
    int page = 0;
    EXPECT_EQ(choose_question(CHOOSE_NOT_VOTED, kTitle, &page), -1);
    std::string expected = "<CLS>`bright red`" + std::string(kTitle) + "`dark red`" + std::string(79, '\xC4') + "\n\r";
    // Nine digits and the letters A to H give 17 keys, one for each row of a full page.
    const char labels[] = "123456789ABCDEFGH";
    for (int i = 0; i < 17; ++i)
        expected += std::string("`bright green`") + labels[i] + ".`dark green` Question " + std::to_string(i + 1) + "\n\r";
    expected += "\n\r`bright white`[Page 1]  Choose a question or [Q]uit.\n\r";
    EXPECT_EQ(fake_io::sent(), expected);
}

TEST_F(Chooser, AnEighteenthQuestionMakesASecondPage) {
    write_questions(18);
    fake_io::type("pn1");
    int page = 0;
    // Page 2 starts at index 17, so its key 1 returns 17 + 0, and page is left at 17 for the
    // caller.
    EXPECT_EQ(choose_question(CHOOSE_NOT_VOTED, kTitle, &page), 17);
    EXPECT_EQ(page, 17);
    std::string out = fake_io::sent();
    EXPECT_EQ(count_of(out, "<CLS>"), 2);  // P on page 1 is ignored
    EXPECT_NE(out.find("[Page 1]  Choose a question or [N]ext page, [Q]uit.\n\r"), std::string::npos);
    EXPECT_NE(out.find("`bright green`1.`dark green` Question 18\n\r\n\r`bright white`[Page 2]  Choose a question or "
                       "[P]revious page, [Q]uit.\n\r"),
              std::string::npos);
}

TEST_F(Chooser, MiddlePageOffersNextThenPreviousAndKeysIgnoreCase) {
    write_questions(40);
    fake_io::type("nNxph");  // n, N: page 3; x ignored; p: page 2, whose H is 33
    int page = 0;
    // With 40 questions the pages start at 0, 17 and 34. The two n keys reach 34, p goes back to
    // 17, and H is the seventeenth row, so 17 + 16 = 33.
    EXPECT_EQ(choose_question(3, kTitle, &page), 17 + 16);
    std::string out = fake_io::sent();
    EXPECT_NE(out.find("[Page 2]  Choose a question or [N]ext page, [P]revious page, [Q]uit.\n\r"), std::string::npos);
    EXPECT_NE(out.find("[Page 3]  Choose a question or [P]revious page, [Q]uit.\n\r"), std::string::npos);
}

TEST_F(Chooser, AKeyBeyondAShortLastPageIsIgnored) {
    write_questions(5);
    // H, 6 and E are valid labels on a full page but have no row among five questions; only the
    // final 5 chooses, giving index 4.
    fake_io::type("h6e5");
    int page = 0;
    EXPECT_EQ(choose_question(2, kTitle, &page), 4);
    // One drawing makes 4 + 15 + 2 = 21 prints, so a redraw after an ignored key would raise the
    // count.
    EXPECT_EQ(fake_io::printed().size(), 4u + 5 * 3 + 2);  // the page was drawn once
}

TEST_F(Chooser, FilterKeepsVotedOrUnvotedQuestions) {
    write_questions(4);
    quib.voter.voted[1] = 1;
    quib.voter.voted[3] = 1;
    int page = 0;
    fake_io::type("2");
    // The voted list holds indexes 1 and 3, so key 2 returns 3; the unvoted list holds 0 and 2, so
    // the same key returns 2 below.
    EXPECT_EQ(choose_question(CHOOSE_VOTED, kTitle, &page), 3);
    fake_io::type("2");
    EXPECT_EQ(choose_question(CHOOSE_NOT_VOTED, kTitle, &page), 2);
    fake_io::type("4");
    EXPECT_EQ(choose_question(3, kTitle, &page), 3);
}

TEST_F(Chooser, EmptyListsTellWhy) {
    struct Case {
        int filter;
        const char* text;
    } cases[] = {
        {3, "\n\rThere are no questions.\n\r"},
        {1, "\n\rThere are no questions that you have voted on.\n\r"},
        {2, "\n\rYou have voted on all the questions.\n\r"},
    };
    write_questions(2);
    quib.voter.voted[0] = quib.voter.voted[1] = 1;
    for (const Case& c : cases) {
        // The message for filter 2 needs questions that exist and are all voted on, while the
        // other two cases need an empty file.
        if (c.filter != 2) write_file("QUIB.QST", "");
        else write_questions(2);
        // Output from the previous case is discarded first, because the text is compared whole.
        fake_io::take();
        fake_io::type("\r");
        int page = 0;
        EXPECT_EQ(choose_question(c.filter, kTitle, &page), -1);
        EXPECT_EQ(fake_io::take(), std::string(c.text) + "`bright white`Press [ENTER] to continue.\n\r") << c.filter;
    }
}

// A file held past the wait may hold questions: the caller is told it could
// not be read, not that there are none.
TEST_F(Chooser, AHeldFileGivesTheAccessMessage) {
    write_questions(2);
    // The lock is held through another handle in this same process, and that is enough to keep the
    // chooser out.
    int holder = filelock_posix_ops.open_locked("QUIB.QST", false);
    fake_io::type("\r");
    int page = 0;
    EXPECT_EQ(choose_question(3, kTitle, &page), -1);
    EXPECT_EQ(fake_io::sent(), "\n\rUnable to access the question file.\n\r`bright white`Press [ENTER] to continue.\n\r");
    filelock_posix_ops.close(holder);
}

TEST_F(Chooser, APagePositionBeyondAShrunkListStepsBack) {
    write_questions(17);
    fake_io::type("1");
    // Index 17 lies just past the last of 17 questions, as when the list has shrunk since the page
    // was shown; one step of 17 back gives 0.
    int page = 17;
    EXPECT_EQ(choose_question(2, kTitle, &page), 0);
    EXPECT_EQ(page, 0);
    EXPECT_NE(fake_io::sent().find("[Page 1]"), std::string::npos);
}

TEST_F(Chooser, OnlyTheFirstTwoHundredQuestionsAreRead) {
    write_questions(205);
    // Eleven n keys reach the last page, since 11 * 17 = 187; the rest are ignored there. If all
    // 205 records were read there would be a thirteenth page, and key 1 would return 204.
    fake_io::type("nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn1");
    int page = 0;
    EXPECT_EQ(choose_question(3, kTitle, &page), 187);
    EXPECT_NE(fake_io::sent().find("[Page 12]"), std::string::npos);
    EXPECT_EQ(fake_io::sent().find("Question 201"), std::string::npos);
}

// The production locked files, with the reads counted and, from a chosen
// read on, cut to half a block.
namespace {
// Shared by the test and counted_read, which is a plain function in the table and has no other way
// to receive its settings.
struct CountedReads {
    int calls = 0;
    int cut_from = 0;  // 0: never cut
} counted;
long counted_read(int handle, uint64_t offset, void* buffer, size_t size) {
    // The call is counted before the test, so the first read is number 1 and a cut_from of 2
    // leaves it whole.
    if (++counted.calls >= counted.cut_from && counted.cut_from > 0) size /= 2;
    return filelock_posix_ops.read_at(handle, offset, buffer, size);
}
// Lives at file scope because host.filelock is given its address, and is filled in by the test.
FileLockOps counted_ops;
}  // namespace

TEST_F(Chooser, TheFileIsReadInBlocksAndAShortReadEndsTheList) {
    write_questions(MAX_QUESTIONS);
    counted_ops = filelock_posix_ops;
    counted_ops.read_at = counted_read;
    host.filelock = &counted_ops;
    fake_io::type("nnnnnnnnnnnn1");
    int page = 0;
    EXPECT_EQ(choose_question(3, kTitle, &page), 187);
    EXPECT_LE(counted.calls, 4) << "200 records in a few reads, not one each";

    // The second block comes back half read (25 whole records): the list
    // ends after question 75, as if the file ended there.
    counted = CountedReads{0, 2};
    // The first run already drew Question 76, so only the text sent after this mark may be
    // searched for its absence.
    const size_t mark = fake_io::sent().size();
    // A first block of 50 and half of the second give 75 questions, and 75 = 4 * 17 + 7, so four n
    // keys reach the last page before q leaves.
    fake_io::type("nnnnnnnnq");
    page = 0;
    EXPECT_EQ(choose_question(3, kTitle, &page), -1);
    const std::string shown = fake_io::sent().substr(mark);
    EXPECT_NE(shown.find("Question 75\n\r"), std::string::npos);
    EXPECT_EQ(shown.find("Question 76\n\r"), std::string::npos);
}
