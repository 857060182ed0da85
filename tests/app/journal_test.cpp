// The vote journal: a torn entry is told from a whole one; each state a
// vote stopped between its writes can leave is settled to the vote done,
// and settled the same way again; an entry that does not fit the files
// changes nothing; a journal that cannot be had leaves votes going on.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/datafile.h"
#include "app/journal.h"
#include "app/quib.h"
#include "app/remote_fs.h"
#include "app/vote.h"
#include "kit/platform/file_worker.h"
#include "kit/tessaline.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/stopped_runs.h"

namespace {

// Ada's vote for "Yes" on question 2 of two, as the journal records it.
class Journal : public AppTest {
public:
    const std::string q1 = encode_question(make_question("Question 1", {"Yes", "No"}, {1, 0}));
    const std::string q2_before = encode_question(make_question("Question 2", {"Yes", "No"}, {2, 1}));
    const std::string q2_after = encode_question(make_question("Question 2", {"Yes", "No"}, {3, 1}));
    const std::string ada_before = voter_bytes("Ada Lovelace", {});
    const std::string ada_after = voter_bytes("Ada Lovelace", {1});
    const std::string bob = voter_bytes("Bob Bobson", {0, 1});

    JournalEntry entry() const { return journal_entry(1, 0, q2_before, q2_after, ada_before, ada_after); }
    void write_journal(const JournalEntry& e, bool pending) { write_file(JOURNAL_FILE, journal_bytes(e, pending)); }
    // The entry followed by the mark of done a vote on a share writes:
    // the checksum of `marked`'s entry.
    void write_marked_journal(const JournalEntry& e, const JournalEntry& marked) {
        write_file(JOURNAL_FILE, journal_bytes(e) + journal_bytes(marked).substr(JOURNAL_STATE_OFFSET + 4, 8));
    }
    void write_data(const std::string& q2, const std::string& ada) {
        write_file(QUESTION_FILE, q1 + q2);
        write_file(VOTER_FILE, ada + bob);
    }
    // Settles with both files held, as a vote does (taken here without the
    // settling their open does itself).
    JournalOutcome settle(JournalMode mode = JOURNAL_SETTLE) {
        ExclusiveFile questions{door_shared_open(QUESTION_FILE, false)}, voters{door_shared_open(VOTER_FILE, false)};
        EXPECT_GE(questions.handle, 0);
        EXPECT_GE(voters.handle, 0);
        HeldPair pair{&questions, &voters};
        JournalOutcome outcome = journal_settle("", datafile_journal_data(&pair), mode);
        journal_release();
        close_exclusive(&voters);
        close_exclusive(&questions);
        return outcome;
    }
    // True when settling would find a vote to finish or an entry to set aside.
    bool pending() { return settle(JOURNAL_LOOK) != JOURNAL_NONE; }
};

TEST_F(Journal, OnlyAWholeEntryIsRead) {
    uint8_t bytes[JOURNAL_ENTRY_SIZE];
    journal_encode(entry(), true, bytes);
    JournalEntry back;
    bool is_pending = false;
    ASSERT_TRUE(journal_decode(bytes, sizeof bytes, &back, &is_pending));
    EXPECT_TRUE(is_pending);
    EXPECT_EQ(back.question, 1);
    EXPECT_EQ(back.voter, 0);
    EXPECT_EQ(memcmp(back.voter_after, ada_after.data(), VOTER_RECORD_SIZE), 0);
    // Cut short, or any byte but the state's changed (as a torn write leaves it).
    EXPECT_FALSE(journal_decode(bytes, sizeof bytes - 1, &back, &is_pending));
    for (size_t at : {size_t{0}, size_t{13}, size_t{600}, JOURNAL_ENTRY_SIZE - 1}) {
        uint8_t torn[JOURNAL_ENTRY_SIZE];
        memcpy(torn, bytes, sizeof torn);
        torn[at] ^= 0x40;
        EXPECT_FALSE(journal_decode(torn, sizeof torn, &back, &is_pending)) << "byte " << at;
    }
    bytes[JOURNAL_STATE_OFFSET] = 0;  // marked done: still whole
    ASSERT_TRUE(journal_decode(bytes, sizeof bytes, &back, &is_pending));
    EXPECT_FALSE(is_pending);
}

// Where a stopped vote can leave the two records, and what settling does.
struct Stopped {
    const char* name;
    bool question_written, voter_written;
    JournalOutcome outcome;
};

TEST_F(Journal, AVoteStoppedAtAnyStepIsFinishedOnceAndForAll) {
    const Stopped cases[] = {
        {"before either write", false, false, JOURNAL_FINISHED},
        {"between the writes", true, false, JOURNAL_FINISHED},
        {"after both (the records tell it done)", true, true, JOURNAL_NONE},
    };
    // A power loss while the question was written: one sector old, the other new.
    {
        SCOPED_TRACE("the question torn");
        // Her own answer added: the new text in the record's first sector, the count and votes in its second.
        const std::string own = encode_question(make_question("Question 2", {"Yes", "No", "Mine"}, {2, 1, 1}));
        JournalEntry e = entry();
        memcpy(e.question_after, own.data(), QUESTION_RECORD_SIZE);
        std::string torn = q1 + q2_before;
        const size_t at = QUESTION_RECORD_SIZE, split = 1024 - at;  // the sector boundary within record 2
        torn.replace(at + split, QUESTION_RECORD_SIZE - split, own.substr(split));
        write_file(QUESTION_FILE, torn);
        write_file(VOTER_FILE, ada_before + bob);
        write_journal(e, true);
        EXPECT_EQ(settle(), JOURNAL_FINISHED);
        EXPECT_EQ(read_file(QUESTION_FILE), q1 + own);
        EXPECT_EQ(read_file(VOTER_FILE), ada_after + bob);
    }
    for (const Stopped& c : cases) {
        SCOPED_TRACE(c.name);
        write_data(c.question_written ? q2_after : q2_before, c.voter_written ? ada_after : ada_before);
        write_journal(entry(), true);
        EXPECT_EQ(pending(), c.outcome != JOURNAL_NONE);
        EXPECT_EQ(settle(), c.outcome);
        EXPECT_EQ(read_file(QUESTION_FILE), q1 + q2_after);
        EXPECT_EQ(read_file(VOTER_FILE), ada_after + bob);
        EXPECT_FALSE(pending());
        EXPECT_EQ(settle(), JOURNAL_NONE);  // and again: nothing more
        EXPECT_EQ(read_file(QUESTION_FILE), q1 + q2_after);
    }
}

TEST_F(Journal, AnEntryThatDoesNotFitTheFilesChangesNothing) {
    // The question counted further since (by a vote that lost its own
    // entry), or moved by a delete: neither as it was nor as it will be.
    const std::string moved = encode_question(make_question("Question 2", {"Yes", "No"}, {5, 1}));
    write_data(moved, ada_before);
    write_journal(entry(), true);
    EXPECT_EQ(settle(), JOURNAL_DISCARDED);
    EXPECT_EQ(read_file(QUESTION_FILE), q1 + moved);
    EXPECT_EQ(read_file(VOTER_FILE), ada_before + bob);
    EXPECT_FALSE(pending());
    // A torn entry likewise; an entry marked done, or no journal, is nothing.
    write_journal(entry(), true);
    std::string torn = read_file(JOURNAL_FILE);
    torn[700] ^= 1;
    write_file(JOURNAL_FILE, torn);
    write_data(q2_before, ada_before);
    EXPECT_EQ(settle(), JOURNAL_DISCARDED);
    EXPECT_EQ(read_file(QUESTION_FILE), q1 + q2_before);
    write_journal(entry(), false);
    EXPECT_EQ(settle(), JOURNAL_NONE);
    ASSERT_EQ(unlink(JOURNAL_FILE), 0);
    EXPECT_EQ(settle(), JOURNAL_NONE);
    EXPECT_EQ(read_file(QUESTION_FILE), q1 + q2_before);
}

// The mark of done after the entry counts for the entry whose checksum it
// holds alone: one that came late, after the next vote's entry, hides
// nothing. quib-admin counts no mark and marks the entry done itself.
TEST_F(Journal, AMarkOfDoneCountsOnlyForTheEntryItNames) {
    write_data(q2_after, ada_after);
    write_marked_journal(entry(), entry());
    EXPECT_FALSE(pending());
    EXPECT_FALSE(journal_pending(""));
    JournalEntry other = entry();
    other.question = 0;  // the vote before, whose mark came late
    write_data(q2_after, ada_before);  // stopped between its writes
    write_marked_journal(entry(), other);
    EXPECT_TRUE(journal_pending(""));
    EXPECT_EQ(settle(), JOURNAL_FINISHED);
    EXPECT_EQ(read_file(VOTER_FILE), ada_after + bob);
    write_marked_journal(entry(), entry());
    EXPECT_EQ(settle(JOURNAL_SETTLE_ALL), JOURNAL_NONE);
    EXPECT_EQ(read_file(JOURNAL_FILE)[JOURNAL_STATE_OFFSET], 0);  // done on the disk
}

TEST_F(Journal, TheNextVoteFinishesAHalfWrittenOneFirstAndSaysSo) {
    write_data(q2_after, ada_before);  // Ada's vote on question 2 stopped between its writes
    write_journal(entry(), true);
    ASSERT_TRUE(open_voter_record());
    QuestionRecord fresh;
    EXPECT_EQ(vote_count(1, 0, "", &fresh, nullptr), VOTE_ALREADY_GIVEN);  // her flag is there now
    EXPECT_EQ(vote_count(0, 1, "", &fresh, nullptr), VOTE_COUNTED);
    EXPECT_EQ(decode_question(read_file(QUESTION_FILE), 1).total_votes, 4);  // counted once
    EXPECT_EQ(read_file(VOTER_FILE).substr(0, VOTER_RECORD_SIZE), voter_bytes("Ada Lovelace", {0, 1}));
    EXPECT_EQ(read_file(VOTER_FILE).substr(VOTER_RECORD_SIZE), bob);
    ASSERT_EQ(fake_io::log_lines().size(), 1u);
    EXPECT_EQ(fake_io::log_lines()[0],
              "the vote on question 2 by voter record 1 left half-written in QUIB.JNL was finished");
    EXPECT_FALSE(pending());
}

// On a share every call is the file process's, the looks at the change
// file and the journal made beside the wait for the voter file: a vote
// finishes a half-written one first, and marks its own entry done by the
// mark after it.
TEST_F(Journal, OnAShareTheFileProcessMakesTheCallsAndAVoteMarksItsEntryDone) {
    write_data(q2_after, ada_before);  // Ada's vote on question 2 stopped between its writes
    write_journal(entry(), true);
    fworker_test_mode(true, 2000);
    fworker_begin_session(nullptr);
    remote_fs_install();
    ASSERT_TRUE(open_voter_record());
    ASSERT_GT(fworker_pid(), 0);
    QuestionRecord fresh;
    EXPECT_EQ(vote_count(0, 1, "", &fresh, nullptr), VOTE_COUNTED);
    EXPECT_EQ(decode_question(read_file(QUESTION_FILE), 1).total_votes, 4);  // finished, counted once
    EXPECT_EQ(read_file(VOTER_FILE).substr(0, VOTER_RECORD_SIZE), voter_bytes("Ada Lovelace", {0, 1}));
    ASSERT_EQ(fake_io::log_lines().size(), 1u);
    EXPECT_NE(fake_io::log_lines()[0].find("was finished"), std::string::npos);
    const std::string journal = read_file(JOURNAL_FILE);
    ASSERT_EQ(journal.size(), JOURNAL_FILE_SIZE);
    EXPECT_EQ(journal.substr(JOURNAL_DONE_OFFSET), journal.substr(JOURNAL_STATE_OFFSET + 4, 8));  // marked done
    EXPECT_FALSE(journal_pending(""));
    journal_reset();
    fworker_reset();
}

// A link, a second name or another user's file in the journal's place is
// set aside, never written through: votes go on without the journal, the
// file is left alone, and the log names it once.
TEST_F(Journal, AJournalThatCannotBeHadLeavesVotingAsItWas) {
    write_data(q2_before, ada_before);
    write_file("elsewhere", "keep");
    for (const char* kind : {"symbolic link", "hard link", "another user's"}) {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        if (k == "another user's" && geteuid() != 0) continue;  // only root can give a file away
        unlink(JOURNAL_FILE);
        if (k == "symbolic link") {
            ASSERT_EQ(symlink("elsewhere", JOURNAL_FILE), 0);
        } else if (k == "hard link") {
            ASSERT_EQ(link("elsewhere", JOURNAL_FILE), 0);
        }
        if (k == "another user's") {
            write_file(JOURNAL_FILE, "keep");
            ASSERT_EQ(chown(JOURNAL_FILE, 65534, 65534), 0);
        }
        quib_reset();
        fake_io::install();
        ASSERT_TRUE(open_voter_record());
        quib.voter.voted[1] = 0;
        write_data(q2_before, ada_before);
        QuestionRecord fresh;
        EXPECT_EQ(vote_count(1, 0, "", &fresh, nullptr), VOTE_COUNTED);
        EXPECT_EQ(read_file(QUESTION_FILE), q1 + q2_after);
        EXPECT_EQ(read_file("elsewhere"), "keep");
        EXPECT_EQ(read_file(JOURNAL_FILE), "keep");
        ASSERT_EQ(fake_io::log_lines().size(), 1u);  // told once
        EXPECT_NE(fake_io::log_lines()[0].find(dir_ + "/QUIB.JNL cannot be used ("), std::string::npos)
            << fake_io::log_lines()[0];
        if (k == "another user's") {
            EXPECT_NE(fake_io::log_lines()[0].find("owned by user 65534"), std::string::npos) << fake_io::log_lines()[0];
        }
        EXPECT_EQ(vote_count(0, 0, "", &fresh, nullptr), VOTE_COUNTED);
        EXPECT_EQ(fake_io::log_lines().size(), 1u);
    }
}

}  // namespace
