// Byte layouts of the question and voter records.
#include "app/records.h"

#include <cstring>

// Reads a little-endian 32-bit integer.
static int32_t get32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// Writes a little-endian 32-bit integer.
static void put32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Field offsets of a question record.
enum : size_t {
    Q_TEXT = 0,
    Q_ANSWERS = 72,
    Q_COUNT = 552,
    Q_VOTES = 556,
    Q_TOTAL = 616,
    Q_ADD = 620,
    Q_CREATOR = 624,
    Q_CREATED = 660,
};

// Question record from its file bytes.
void record_question_decode(const uint8_t* bytes, QuestionRecord* r) {
    memcpy(r->question, bytes + Q_TEXT, sizeof r->question);
    memcpy(r->answers, bytes + Q_ANSWERS, sizeof r->answers);
    r->answer_count = get32(bytes + Q_COUNT);
    for (int i = 0; i < MAX_ANSWERS; ++i) r->votes[i] = get32(bytes + Q_VOTES + 4 * i);
    r->total_votes = get32(bytes + Q_TOTAL);
    r->add_allowed = get32(bytes + Q_ADD);
    memcpy(r->creator, bytes + Q_CREATOR, sizeof r->creator);
    r->created = get32(bytes + Q_CREATED);
}

// Question record to its file bytes.
void record_question_encode(const QuestionRecord* r, uint8_t* bytes) {
    memcpy(bytes + Q_TEXT, r->question, sizeof r->question);
    memcpy(bytes + Q_ANSWERS, r->answers, sizeof r->answers);
    put32(bytes + Q_COUNT, r->answer_count);
    for (int i = 0; i < MAX_ANSWERS; ++i) put32(bytes + Q_VOTES + 4 * i, r->votes[i]);
    put32(bytes + Q_TOTAL, r->total_votes);
    put32(bytes + Q_ADD, r->add_allowed);
    memcpy(bytes + Q_CREATOR, r->creator, sizeof r->creator);
    put32(bytes + Q_CREATED, r->created);
}

// Voter record from its file bytes.
void record_voter_decode(const uint8_t* bytes, VoterRecord* r) {
    memcpy(r->name, bytes, sizeof r->name);
    memcpy(r->voted, bytes + NAME_SIZE, sizeof r->voted);
}

// Voter record to its file bytes.
void record_voter_encode(const VoterRecord* r, uint8_t* bytes) {
    memcpy(bytes, r->name, sizeof r->name);
    memcpy(bytes + NAME_SIZE, r->voted, sizeof r->voted);
}

// The answer count held to 0..15.
int record_answer_count(const QuestionRecord* r) {
    if (r->answer_count < 0) return 0;
    if (r->answer_count > MAX_ANSWERS) return MAX_ANSWERS;
    return r->answer_count;
}

// A text field's length within the field.
size_t record_text_length(const char* field, size_t size) {
    const void* nul = memchr(field, '\0', size);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
}
