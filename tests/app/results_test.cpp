// The results table: figures, columns, bars, the creation line.
#include <cstdlib>
#include <ctime>

#include "app/quib.h"
#include "app/results.h"
#include "kit/tessaline.h"
#include "tests/support/fake_app_io.h"

// Shows question records through the results screen and compares the rows sent: answer text,
// votes, percentage and bar. show() queues the ENTER that the closing prompt waits for, calls
// show_results and returns what was sent, while row() builds one expected line. Other tests call
// the percentage, bar and time functions directly or go through view_results, which chooses from
// the question file by quib.view_mode. The terminal flags in door_control decide which characters
// draw the rules and bars.
class Results : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The creation line is compared as text, so the time zone must be fixed; 116125432 is
        // 01:03:52 only in UTC. tzset makes the C library take up the change.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The rows of the table for one record, as sent.
    std::string show(const QuestionRecord& r) {
        fake_io::type("\r");
        show_results(&r);
        return fake_io::take();
    }
};

// The answer must already be padded or cut to 30 columns; bar is the number of characters drawn.
static std::string row(const std::string& answer30, const std::string& figures, int bar, char bar_char = '\xDC') {
    return "`dark green`" + answer30 + figures + "`bright white`" + std::string(bar, bar_char) + "\n\r";
}

TEST_F(Results, TheWholeTableForThreeEqualVotes) {
    // One vote of three is 100 / 3 = 33 percent, rounded down, and 33 percent of the 31 bar
    // columns is 10.23, drawn as 10.
    std::string out = show(make_question("Best colour?", {"Red", "Green", "Blue"}, {1, 1, 1}));
    std::string rule(79, '\xC4');
    std::string expected = "<CLS>`bright red`Best colour?\n\r"
                           "`dark red`Question created by Grace Hopper on Thu Sep 06 01:03:52 1973\n\n\r"
                           "`bright green`Response                        Votes  Percent  Graph\n\r`dark green`" +
                           rule + "\n\r" +
                           row("Red                           ", "  1       33%     ", 10) +
                           row("Green                         ", "  1       33%     ", 10) +
                           row("Blue                          ", "  1       33%     ", 10) + "`dark green`" + rule +
                           "\n\r" + "`dark green`                         TOTAL: 3\n\r\n\r" +
                           "`bright white`Press [ENTER] to continue.\n\r";
    EXPECT_EQ(out, expected);
}

TEST_F(Results, FiguresAndBars) {
    // The vote count is padded to seven columns, so 70000 leaves two blanks where 2 leaves six,
    // and the percentages stay in line. Two of three votes give 66 percent and a bar of 20, as 31
    // * 66 / 100 = 20.46.
    struct Case {
        std::vector<int> votes;
        std::vector<std::string> figures;
        std::vector<int> bars;
        std::string total;
    } cases[] = {
        {{2, 0}, {"  2      100%     ", "  0        0%     "}, {31, 0}, "TOTAL: 2\n\r"},
        {{70000}, {"  70000  100%     "}, {31}, "TOTAL: 70000\n\r"},
        {{1, 2}, {"  1       33%     ", "  2       66%     "}, {10, 20}, "TOTAL: 3\n\r"},
    };
    for (const Case& c : cases) {
        // Every answer has the same text, so rows are told apart by their figures and bars alone.
        std::vector<std::string> answers(c.votes.size(), "X");
        std::string out = show(make_question("Q", answers, c.votes));
        for (size_t i = 0; i < c.votes.size(); ++i)
            EXPECT_NE(out.find(row("X" + std::string(29, ' '), c.figures[i], c.bars[i])), std::string::npos) << i;
        EXPECT_NE(out.find(c.total), std::string::npos);
    }
}

TEST_F(Results, AnswersAreCutOrPaddedToThirtyColumns) {
    std::string thirty(30, 'x');
    QuestionRecord r = make_question("Q", {thirty, "short"}, {1, 1});
    // Fills the whole 32-byte slot, so the text has no end of its own and only the column width
    // stops it.
    memcpy(r.answers[1], std::string(32, 'y').data(), 32);  // no NUL: cut at 30
    std::string out = show(r);
    EXPECT_NE(out.find("`dark green`" + thirty + "  1  "), std::string::npos);
    EXPECT_NE(out.find("`dark green`" + std::string(30, 'y') + "  1  "), std::string::npos);
}

TEST_F(Results, NobodyHasVotedYet) {
    // With a total of 0 the message replaces the whole table.
    EXPECT_EQ(show(make_question("Q", {"A"}, {0})),
              "<CLS>Nobody has voted on this question yet.\n\r`bright white`Press [ENTER] to continue.\n\r");
}

TEST_F(Results, FiguresThatDoNotAddUpNeverDrawPastTheColumn) {
    QuestionRecord r = make_question("Q", {"A", "B"}, {0, 0});
    // 500 votes of a total of 2 make 500 * 100 / 2 = 25000 percent, and the bar still stops at 31.
    r.votes[0] = 500;
    // 4294967295 * 100 / 2 = 214748364750 does not fit 32 bits, so the percentage has to be worked
    // out in a wider type.
    r.votes[1] = -1;  // read as 4294967295
    r.total_votes = 2;
    r.answer_count = 40;
    std::string out = show(r);
    EXPECT_NE(out.find("  500    25000%     `bright white`" + std::string(31, '\xDC') + "\n\r"), std::string::npos);
    EXPECT_NE(out.find("  4294967295  214748364750%     `bright white`" + std::string(31, '\xDC') + "\n\r"),
              std::string::npos);
    EXPECT_EQ(results_bar_length(results_percent(0xFFFFFFFFu, 1)), 31);
    // A total of 0 gives 0 percent instead of a division by zero.
    EXPECT_EQ(results_percent(5, 0), 0u);
}

TEST_F(Results, PlainTerminalsGetDashesAndEquals) {
    door_control.user_ansi = false;
    door_control.user_avatar = false;
    std::string out = show(make_question("Q", {"A"}, {1}));
    EXPECT_NE(out.find("`dark green`" + std::string(79, '-') + "\n\r"), std::string::npos);
    EXPECT_NE(out.find("`bright white`" + std::string(31, '=') + "\n\r"), std::string::npos);
    // Either flag is enough for the line characters: with ANSI still off, AVATAR alone brings them
    // back.
    door_control.user_avatar = true;
    out = show(make_question("Q", {"A"}, {1}));
    EXPECT_NE(out.find(std::string(79, '\xC4')), std::string::npos);
}

TEST_F(Results, CreationTimeIsTheTwentyFourCharacterForm) {
    char text[32];
    results_format_time(116125432, text, sizeof text);
    // The newline belongs to the text, which is why the creation line in the full table ends in
    // two of them.
    EXPECT_STREQ(text, "Thu Sep 06 01:03:52 1973\n");
    // Read as signed this value would be -1, a second before 1970.
    results_format_time(0xFFFFFFFFu, text, sizeof text);  // 32-bit times run to 2106
    EXPECT_STREQ(text, "Sun Feb 07 06:28:15 2106\n");
}

TEST_F(Results, ViewResultsUsesTheViewMode) {
    write_file("QUIB.QST", encode_question(make_question("Q", {"A"}, {1})));
    // The ENTER answers the prompt below the message: the caller has no mark on the question, so
    // in the starting mode there is nothing to choose.
    fake_io::type("\r");
    view_results();
    EXPECT_EQ(fake_io::take(), "\n\rThere are no questions that you have voted on.\n\r`bright white`Press [ENTER] to continue.\n\r");
    // Mode 3 also lists questions the caller has not voted on. The keys pick the first one, leave
    // its table and quit the chooser.
    quib.view_mode = 3;
    fake_io::type("1\rq");
    view_results();
    EXPECT_NE(fake_io::take().find("TOTAL: 1\n\r"), std::string::npos);
}
