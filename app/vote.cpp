// Voting on a question.
//
// A vote changes two files: the question's counts in "QUIB.QST" and the
// caller's flag in "QUIB.USR". Both are held for the whole change (taken
// together by open_exclusive_pair, which never waits for one while holding
// the other; nothing else ever holds both), so a vote
// is counted only when the caller's flag can be written with it, a caller
// who is on two nodes at once cannot vote twice on one question, and the
// flags written by his other node are kept.
#include "app/vote.h"

#include <cstring>

#include "app/chooser.h"
#include "app/datafile.h"
#include "app/io.h"
#include "app/quib.h"
#include "app/results.h"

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
    close_exclusive(&files->voters);
    close_exclusive(&files->questions);
    return result;
}

// True when record `index` of the file is the question `shown`.
static bool record_is_shown(ExclusiveFile* questions, int index, const QuestionRecord* shown) {
    uint8_t bytes[QUESTION_RECORD_SIZE];
    if (!datafile_read_record(questions, index, bytes, sizeof bytes)) return false;
    QuestionRecord now;
    record_question_decode(bytes, &now);
    return now.created == shown->created && memcmp(now.question, shown->question, sizeof now.question) == 0;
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
    // The question file is waited for first: it is the busier of the two
    // (the chooser, the question shown and added questions take it too), and
    // the voter file, tried once, is then more often free.
    int missing = open_exclusive_pair(QUESTION_FILE, &files.questions, VOTER_FILE, &files.voters);
    if (missing == 1) return VOTE_NO_QUESTION_FILE;
    if (missing == 2) return VOTE_NO_VOTER_FILE;
    if (shown) {
        q = vote_find_shown(&files.questions, q, shown);
        if (q < 0) return finish(&files, VOTE_QUESTION_GONE);
    }
    uint8_t bytes[QUESTION_RECORD_SIZE];
    if (!datafile_read_record(&files.questions, q, bytes, sizeof bytes)) return finish(&files, VOTE_READ_FAILED);
    record_question_decode(bytes, fresh);

    // The caller's flags as they are in the file now: his other nodes'
    // votes are kept, a vote already given there is not given again, and
    // flags the sysop moved or cleared stay as he left them.
    uint8_t voter_bytes[VOTER_RECORD_SIZE];
    if (datafile_read_record(&files.voters, quib.voter_number, voter_bytes, sizeof voter_bytes)) {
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
    uint8_t before[QUESTION_RECORD_SIZE];
    memcpy(before, bytes, sizeof before);
    fresh->votes[slot] = static_cast<int32_t>(static_cast<uint32_t>(fresh->votes[slot]) + 1u);
    fresh->total_votes = static_cast<int32_t>(static_cast<uint32_t>(fresh->total_votes) + 1u);
    record_question_encode(fresh, bytes);
    if (!datafile_write_record(&files.questions, q, bytes, sizeof bytes)) {
        datafile_write_record(&files.questions, q, before, sizeof before);
        return finish(&files, VOTE_QUESTION_WRITE_FAILED);
    }

    quib.voter.voted[q] = 1;
    record_voter_encode(&quib.voter, voter_bytes);
    if (!datafile_write_record(&files.voters, quib.voter_number, voter_bytes, sizeof voter_bytes)) {
        // Without the caller's flag the vote could be given again: take it back.
        quib.voter.voted[q] = 0;
        datafile_write_record(&files.questions, q, before, sizeof before);
        return finish(&files, VOTE_VOTER_WRITE_FAILED);
    }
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
