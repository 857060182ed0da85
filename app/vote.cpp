// Voting on a question.
//
// A vote changes two files: the question's counts in "QUIB.QST" and the
// caller's flag in "QUIB.USR". Both are held for the whole change (the
// question file first, then the voter file waited for while it is held, by
// open_exclusive_pair; every holder of both takes them in that order, and
// nothing that holds the voter file alone waits for anything), so a vote
// is counted only when the caller's flag can be written with it, a caller
// who is on two nodes at once cannot vote twice on one question, and the
// flags written by his other node are kept. The two writes are recorded in
// the vote journal first (app/journal.h), so that a process stopped between
// them leaves a vote the next holder of both files finishes; the caller is
// told the vote counted only once both are written.
#include "app/vote.h"

#include <cstring>

#include "app/chooser.h"
#include "app/datafile.h"
#include "app/io.h"
#include "app/journal.h"
#include "app/quib.h"
#include "app/results.h"
#include <tessaline/tessaline.h>

// What the caller answered at the prompt.
struct VoteChoice {
    bool quit;
    int answer;                        // chosen answer slot, or -1 for a new answer
    char new_answer[ANSWER_TEXT_MAX + 1];
};

// Wait is over: a message, then Enter.
static void tell(const char* message) {
    io_printf("%s", message);
    wait_for_enter();
}

// Reads a reply as a decimal number.
int vote_reply_number(const char* reply) {
    const char* p = reply;
    while (*p == ' ') ++p;
    int n = 0;
    while (*p >= '0' && *p <= '9' && n < 100000) n = n * 10 + (*p++ - '0');
    return n;
}

// True when reply is the single letter (either case).
static bool reply_is(const char* reply, char letter) {
    return (reply[0] == letter || reply[0] == letter - 'A' + 'a') && reply[1] == '\0';
}

// Shows the question and its answers and asks until the reply is valid.
static VoteChoice ask(const QuestionRecord* record) {
    int count = record_answer_count(record);
    bool can_add = record->add_allowed != 0 && count < MAX_ANSWERS;
    VoteChoice choice{};
    for (;;) {
        io->clr_scr();
        io_printf("`bright red`");
        io_text(record->question, sizeof record->question);
        io_printf("\n\r\n\r");
        for (int i = 0; i < count; ++i) {
            io_printf("`bright green`%d. `dark green`", i + 1);
            io_text(record->answers[i], sizeof record->answers[i]);
            io_printf("\n\r");
        }
        io_printf("\n\r`bright white`Enter answer number, ");
        if (can_add) io_printf("[A] to add your own response, ");
        io_printf("[Q] to quit: `dark green`");
        char reply[3] = {};
        io->input_str(reply, 2, ' ', 0xFF);
        io_printf("\n\r");
        if (reply_is(reply, 'Q')) {
            choice.quit = true;
            return choice;
        }
        if (reply_is(reply, 'A') && can_add) {
            io_printf("`bright green`Please enter your new answer:\n\r");
            io_printf("`dark green`[------------------------------]\n\r ");
            memset(choice.new_answer, 0, sizeof choice.new_answer);
            io->input_str(choice.new_answer, ANSWER_TEXT_MAX, ' ', 0xFF);
            if (choice.new_answer[0] != '\0') {
                choice.answer = -1;
                return choice;
            }
        }
        int n = vote_reply_number(reply);
        if (n >= 1 && n <= count) {
            choice.answer = n - 1;
            return choice;
        }
        io_printf("That is not a valid response.\n\r");
        wait_for_enter();
    }
}

// Messages of the outcomes that end the V entry.
static const char* vote_failure_text(VoteResult result) {
    switch (result) {
    case VOTE_NO_VOTER_FILE: return "Unable to access the user file.\n\r";
    case VOTE_NO_QUESTION_FILE: return "Unable to access the question file.\n\r";
    case VOTE_READ_FAILED: return "Unable to read from question file.\n\r";
    case VOTE_FULL: return "Sorry, this question already has the maximum number of answers.\n\r";
    case VOTE_QUESTION_WRITE_FAILED: return "Unable to write question to file.\n\r";
    case VOTE_VOTER_WRITE_FAILED: return "Unable to write to user file.\n\r";
    default: return nullptr;
    }
}

// The files of one vote, closed together.
struct VoteFiles {
    ExclusiveFile voters;
    ExclusiveFile questions;
};

// Closes both files and passes the result on. The question file goes
// last: the nodes queued for it (the file a vote waits for first) then find
// the voter file free.
static VoteResult finish(VoteFiles* files, VoteResult result) {
    journal_release();
    close_exclusive(&files->voters);
    close_exclusive(&files->questions);
    return result;
}

// True when the record's bytes are the question `shown` (same creation time and text).
static bool bytes_are_shown(const uint8_t* bytes, const QuestionRecord* shown) {
    QuestionRecord now;
    record_question_decode(bytes, &now);
    return now.created == shown->created && memcmp(now.question, shown->question, sizeof now.question) == 0;
}

// True when record `index` of the file is the question `shown`.
static bool record_is_shown(ExclusiveFile* questions, int index, const QuestionRecord* shown) {
    uint8_t bytes[QUESTION_RECORD_SIZE];
    return datafile_read_record(questions, index, bytes, sizeof bytes) && bytes_are_shown(bytes, shown);
}

// Finds the question shown: at q, or moved down by deletions, or up.
int vote_find_shown(ExclusiveFile* questions, int q, const QuestionRecord* shown) {
    if (record_is_shown(questions, q, shown)) return q;
    for (int i = q - 1; i >= 0; --i)
        if (record_is_shown(questions, i, shown)) return i;
    int64_t count = datafile_record_count(questions, QUESTION_RECORD_SIZE);
    for (int i = q + 1; i < count && i < MAX_QUESTIONS; ++i)
        if (record_is_shown(questions, i, shown)) return i;
    return -1;
}

// Counts one vote and sets the caller's flag, both or neither.
VoteResult vote_count(int q, int answer, const char* new_answer, QuestionRecord* fresh,
                      const QuestionRecord* shown) {
    VoteFiles files;
    if (q < 0 || q >= MAX_QUESTIONS) return VOTE_READ_FAILED;
    // The question file is waited for first, then the voter file while it
    // is held: the order of every holder of both.
    int missing = open_exclusive_pair(QUESTION_FILE, &files.questions, VOTER_FILE, &files.voters);
    if (missing == 1) return VOTE_NO_QUESTION_FILE;
    if (missing == 2) return VOTE_NO_VOTER_FILE;
    // The question as it is in the file; where it is not the one shown
    // any more, the one shown wherever it is now.
    uint8_t bytes[QUESTION_RECORD_SIZE];
    bool read = datafile_read_record(&files.questions, q, bytes, sizeof bytes);
    if (shown && !(read && bytes_are_shown(bytes, shown))) {
        q = vote_find_shown(&files.questions, q, shown);
        if (q < 0) return finish(&files, VOTE_QUESTION_GONE);
        read = datafile_read_record(&files.questions, q, bytes, sizeof bytes);
    }
    if (!read) return finish(&files, VOTE_READ_FAILED);
    record_question_decode(bytes, fresh);

    // The caller's flags as they are in the file now: his other nodes'
    // votes are kept, a vote already given there is not given again, and
    // flags the sysop moved or cleared stay as he left them.
    JournalEntry entry;
    entry.question = q;
    entry.voter = quib.voter_number;
    memcpy(entry.question_before, bytes, sizeof bytes);
    uint8_t* voter_bytes = entry.voter_before;
    entry.voter_known = datafile_read_record(&files.voters, quib.voter_number, voter_bytes, VOTER_RECORD_SIZE);
    if (entry.voter_known) {
        VoterRecord stored;
        record_voter_decode(voter_bytes, &stored);
        if (memcmp(stored.name, quib.voter.name, sizeof stored.name) == 0) {
            for (int i = 0; i < MAX_QUESTIONS; ++i) quib.voter.voted[i] = stored.voted[i] != 0 ? 1 : 0;
        }
    }
    if (quib.voter.voted[q] != 0) return finish(&files, VOTE_ALREADY_GIVEN);

    int slot = answer;
    if (slot < 0 || slot >= MAX_ANSWERS) {
        int count = record_answer_count(fresh);
        if (count >= MAX_ANSWERS) return finish(&files, VOTE_FULL);
        slot = count;
        fresh->answer_count = count + 1;
        memset(fresh->answers[slot], 0, sizeof fresh->answers[slot]);
        memcpy(fresh->answers[slot], new_answer, strnlen(new_answer, ANSWER_TEXT_MAX));
        fresh->votes[slot] = 0;
    }
    fresh->votes[slot] = static_cast<int32_t>(static_cast<uint32_t>(fresh->votes[slot]) + 1u);
    fresh->total_votes = static_cast<int32_t>(static_cast<uint32_t>(fresh->total_votes) + 1u);
    record_question_encode(fresh, entry.question_after);
    VoterRecord marked = quib.voter;
    marked.voted[q] = 1;
    record_voter_encode(&marked, entry.voter_after);

    // Both writes recorded first: a stop between them is finished by the
    // next holder of both files.
    if (!journal_begin("", entry)) return finish(&files, VOTE_QUESTION_WRITE_FAILED);
    std::string warning = journal_take_warning();
    if (!warning.empty()) io->log_write(warning.c_str());
    if (!datafile_write_record(&files.questions, q, entry.question_after, QUESTION_RECORD_SIZE)) {
        datafile_write_record(&files.questions, q, entry.question_before, QUESTION_RECORD_SIZE);
        journal_end("");
        return finish(&files, VOTE_QUESTION_WRITE_FAILED);
    }
    if (!datafile_write_record(&files.voters, quib.voter_number, entry.voter_after, VOTER_RECORD_SIZE)) {
        // Without the caller's flag the vote could be given again: take it
        // back. Should that fail too, the entry stays pending, and the next
        // holder of both files finishes the vote.
        if (datafile_write_record(&files.questions, q, entry.question_before, QUESTION_RECORD_SIZE)) journal_end("");
        else journal_keep_pending();
        return finish(&files, VOTE_VOTER_WRITE_FAILED);
    }
    // Told as counted only once both are written (on the disk, when votes
    // are to survive a power loss: else the entry stays for the next holder).
    if (journal_durable() &&
        !(door_shared_sync(files.questions.handle) && door_shared_sync(files.voters.handle))) {
        journal_keep_pending();
        return finish(&files, VOTE_VOTER_WRITE_FAILED);
    }
    // Both written: the records themselves tell the entry done.
    journal_done("");
    quib.voter.voted[q] = 1;
    return finish(&files, VOTE_COUNTED);
}

// The caller's flags as his record in the file has them.
void vote_refresh_flags() {
    ExclusiveFile file;
    if (quib.voter_number < 0 || !open_exclusive(VOTER_FILE, "r+b", &file)) return;
    uint8_t bytes[VOTER_RECORD_SIZE];
    bool read = datafile_read_record(&file, quib.voter_number, bytes, sizeof bytes);
    close_exclusive(&file);
    if (!read) return;
    VoterRecord stored;
    record_voter_decode(bytes, &stored);
    if (memcmp(stored.name, quib.voter.name, sizeof stored.name) != 0) return;
    for (int i = 0; i < MAX_QUESTIONS; ++i) quib.voter.voted[i] = stored.voted[i] != 0 ? 1 : 0;
}

// The V entry.
void vote_on_question() {
    int page = 0;
    journal_prepare("");
    for (;;) {
        vote_refresh_flags();
        int q = choose_question(CHOOSE_NOT_VOTED, "                              Vote On A Question\n\r", &page);
        if (q < 0) return;
        QuestionRecord shown;
        if (!read_question(q, &shown)) return;
        VoteChoice choice = ask(&shown);
        if (choice.quit) return;
        QuestionRecord fresh;
        VoteResult result = vote_count(q, choice.answer, choice.new_answer, &fresh, &shown);
        if (result == VOTE_QUESTION_GONE) {
            tell("Sorry, that question has been removed.\n\r");
            continue;  // back to the list
        }
        if (const char* failure = vote_failure_text(result)) {
            tell(failure);
            return;
        }
        // Counted as soon as it is in the file: a caller who drops while the
        // results are shown has still voted.
        if (result == VOTE_COUNTED) ++quib.voted_count;
        show_results(&fresh);
    }
}
