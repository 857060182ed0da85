// The records of the two data files, "QUIB.QST" and "QUIB.USR".
//
// Principles of operation
// - Both files are flat runs of fixed-size records with no header; a record's
//   number is its position. All integers are little-endian.
// - The in-memory records mirror the file layout field for field; they are
//   read and written through explicit encoders (record_question_decode /
//   _encode, record_voter_decode / _encode), never by copying the structs, so
//   the file bytes never depend on the compiler's layout or byte order.
// - A record may come from another program or a damaged file: its texts may
//   lack their NUL and its figures may be out of range. Decoding keeps every
//   byte as it is (so writing back changes only what the door changed); the
//   accessors below give the safe view used for display and counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int QUESTION_TEXT_SIZE = 72;     // question text field (70 characters and NUL)
constexpr int QUESTION_TEXT_MAX = 70;
constexpr int ANSWER_TEXT_SIZE = 32;       // answer text field (30 characters and NUL)
constexpr int ANSWER_TEXT_MAX = 30;
constexpr int MAX_ANSWERS = 15;
constexpr int NAME_SIZE = 36;              // caller's name, as the kit's user_name
constexpr int MAX_QUESTIONS = 200;
constexpr int MAX_VOTERS = 30000;
constexpr size_t QUESTION_RECORD_SIZE = 664;
constexpr size_t VOTER_RECORD_SIZE = 236;

// One question of "QUIB.QST".
struct QuestionRecord {
    char question[QUESTION_TEXT_SIZE];           //   0: question text
    char answers[MAX_ANSWERS][ANSWER_TEXT_SIZE]; //  72: answer texts
    int32_t answer_count;                        // 552: 1..15
    int32_t votes[MAX_ANSWERS];                  // 556: votes of each answer
    int32_t total_votes;                         // 616: sum of the votes
    int32_t add_allowed;                         // 620: voters may add answers (1/0)
    char creator[NAME_SIZE];                     // 624: who created it
    int32_t created;                             // 660: calendar seconds
};

// One caller of "QUIB.USR".
struct VoterRecord {
    char name[NAME_SIZE];            //  0: caller's name
    uint8_t voted[MAX_QUESTIONS];    // 36: 1 = has voted on question n
};

static_assert(sizeof(QuestionRecord) == QUESTION_RECORD_SIZE, "QUIB.QST record is 664 bytes");
static_assert(sizeof(VoterRecord) == VOTER_RECORD_SIZE, "QUIB.USR record is 236 bytes");

// Fills `record` from the 664 file bytes.
void record_question_decode(const uint8_t* bytes, QuestionRecord* record);
// Writes `record` as the 664 file bytes.
void record_question_encode(const QuestionRecord* record, uint8_t* bytes);
// Fills `record` from the 236 file bytes.
void record_voter_decode(const uint8_t* bytes, VoterRecord* record);
// Writes `record` as the 236 file bytes.
void record_voter_encode(const VoterRecord* record, uint8_t* bytes);

// Number of answer slots to show or count: the record's answer count held
// to 0..15.
int record_answer_count(const QuestionRecord* record);
// Length of a text field: up to its NUL, or the whole field when it has none.
size_t record_text_length(const char* field, size_t size);

// The rules a record of the files keeps, in the order they are checked.
enum RecordFaultKind : int {
    FAULT_ANSWER_COUNT,    // answer count not 1..15
    FAULT_NEGATIVE_VOTES,  // an answer with fewer than 0 votes (`answer` says which)
    FAULT_NEGATIVE_TOTAL,  // a total below 0
    FAULT_TOTAL,           // a total that is not the sum of the counted answers
    FAULT_QUESTION_TEXT,   // the question text has no NUL at its end
    FAULT_ANSWER_TEXT,     // an answer text has no NUL at its end (`answer` says which)
    FAULT_CREATOR,         // the creator has no NUL at its end
    FAULT_VOTER_NAME,      // a voter's name has no NUL at its end
    FAULT_CONTROLS,        // a text holds control characters, shown to callers as '?' (not repaired:
                           // which text was meant cannot be told)
};

// One rule a record breaks.
struct RecordFault {
    RecordFaultKind kind;
    int answer;        // the answer (from 0) it is about, -1 for none
    std::string text;  // what is wrong, in words ("answer count 16 is not 1 to 15")
};

// Every rule the question record breaks; none for a sound one.
std::vector<RecordFault> record_question_faults(const QuestionRecord* record);
// The sum of the votes of the answers counted (record_answer_count).
int64_t record_vote_sum(const QuestionRecord* record);
// Every rule the voter record's 236 file bytes break.
std::vector<RecordFault> record_voter_faults(const uint8_t* bytes);
