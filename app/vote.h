// Voting on a question: the V entry of the main menu.
#pragma once

#include "app/datafile.h"
#include "app/records.h"

// Outcome of counting one vote.
enum VoteResult : int {
    VOTE_COUNTED = 0,                // the vote and the caller's flag are in the files
    VOTE_ALREADY_GIVEN = 1,          // his other node voted on it meanwhile: nothing changed
    VOTE_NO_VOTER_FILE = 2,          // "QUIB.USR" could not be opened
    VOTE_NO_QUESTION_FILE = 3,       // "QUIB.QST" could not be opened
    VOTE_READ_FAILED = 4,            // the question is not in the file
    VOTE_FULL = 5,                   // a new answer met 15 answers
    VOTE_QUESTION_WRITE_FAILED = 6,  // the question could not be written
    VOTE_VOTER_WRITE_FAILED = 7,     // the flag could not be written: the vote was taken back
    VOTE_QUESTION_GONE = 8,          // the question shown is no longer in the file: nothing changed
};

// Counts a vote for answer slot `answer` of question q (answer -1: the new
// answer `new_answer` is added first) on the record as it is in the file,
// and sets the caller's flag: both or neither. `fresh` receives the record
// as counted. With `shown` (the record the caller was shown), the vote goes
// to that question wherever it is now (the sysop may have deleted an
// earlier one), or nowhere when it is gone.
VoteResult vote_count(int q, int answer, const char* new_answer, QuestionRecord* fresh,
                      const QuestionRecord* shown = nullptr);
// Index of the record that is still the question `shown` (same creation
// time and text): q itself, else the nearest other; -1 when there is none.
int vote_find_shown(ExclusiveFile* questions, int q, const QuestionRecord* shown);
// Takes the caller's flags from his record in the voter file (the sysop may
// have moved or cleared them since); keeps them when it cannot be read.
void vote_refresh_flags();
// The V entry: choose an unanswered question, vote (or add an answer and
// vote for it), see the results, and choose again.
void vote_on_question();
// Reads a reply as a decimal number: leading blanks allowed, reading stops
// at the first non-digit, no digits gives 0.
int vote_reply_number(const char* reply);
