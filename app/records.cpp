// Byte layouts of the question and voter records.
#include "app/records.h"

#include <cstring>

// Reads a little-endian 32-bit integer.
static int32_t get32(const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift, because p[3] << 24 done as int would run
    // into the sign bit from 0x80 up. The bytes FE FF FF FF give 0xFFFFFFFE, which comes back as
    // -2.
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
    // Each offset is the one before plus that field's size: 72 + 15 * 32 = 552, 556 + 15 * 4 =
    // 616, 624 + 36 = 660, and the last four bytes end the record at 664. A changed field size
    // moves every offset behind it.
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
    // Text fields are copied at full width, not as strings: a field may have no NUL, and bytes
    // behind a NUL must come back unchanged when the record is encoded again.
    memcpy(r->question, bytes + Q_TEXT, sizeof r->question);
    memcpy(r->answers, bytes + Q_ANSWERS, sizeof r->answers);
    // Kept as read even when out of range, since record_question_faults reports the raw number.
    // Code that indexes answers or votes takes its bound from record_answer_count instead.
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
    // A stored -4 gives 0 and a stored 16 gives 15, so a loop bounded by this result stays inside
    // answers and votes whatever the file held.
    if (r->answer_count < 0) return 0;
    if (r->answer_count > MAX_ANSWERS) return MAX_ANSWERS;
    return r->answer_count;
}

// A text field's length within the field.
size_t record_text_length(const char* field, size_t size) {
    // The search stops at `size`, so a field filled to its last byte is measured without reading
    // into the field behind it.
    const void* nul = memchr(field, '\0', size);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
}

// "1 vote", "-3 votes".
static std::string votes_text(int64_t n) {
    return std::to_string(n) + (n == 1 ? " vote" : " votes");
}

// Summed in 64 bits because fifteen counts near the int32_t limit of 2147483647 add up to far more
// than 32 bits hold. Slots past the held answer count are left out, whatever they contain.
int64_t record_vote_sum(const QuestionRecord* r) {
    int64_t sum = 0;
    for (int i = 0; i < record_answer_count(r); ++i) sum += r->votes[i];
    return sum;
}

// "1 control character", "3 control characters".
static std::string controls_text(size_t n) {
    return std::to_string(n) + (n == 1 ? " control character" : " control characters");
}

// A text field holding control characters (escape sequences, AVATAR
// codes...): a caller is shown each as '?'.
static void add_controls(std::vector<RecordFault>* faults, const char* name, int answer, const char* field,
                         size_t size) {
    const size_t length = record_text_length(field, size);
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        // Read as unsigned char, since with a signed char the bytes from 0x80 up would be negative
        // and pass the test for less than 0x20. Bytes behind the NUL are not looked at.
        const auto c = static_cast<unsigned char>(field[i]);
        count += c < 0x20 || c == 0x7F;
    }
    if (count > 0)
        faults->push_back({FAULT_CONTROLS, answer,
                           std::string(name) + " holds " + controls_text(count) + " (shown to callers as '?')"});
}

// The layout's rules of a question, in their order.
std::vector<RecordFault> record_question_faults(const QuestionRecord* r) {
    std::vector<RecordFault> faults;
    // This tests the raw count, so 0 is a fault here although record_answer_count lets it through.
    if (r->answer_count < 1 || r->answer_count > MAX_ANSWERS)
        faults.push_back({FAULT_ANSWER_COUNT, -1, "answer count " + std::to_string(r->answer_count) + " is not 1 to 15"});
    const int count = record_answer_count(r);
    // The record's `answer` counts from 0 and the wording from 1: slot 0 holding -3 is reported as
    // "answer 1 has -3 votes".
    for (int i = 0; i < count; ++i)
        if (r->votes[i] < 0)
            faults.push_back({FAULT_NEGATIVE_VOTES, i, "answer " + std::to_string(i + 1) + " has " + votes_text(r->votes[i])});
    if (r->total_votes < 0)
        faults.push_back({FAULT_NEGATIVE_TOTAL, -1, "total " + std::to_string(r->total_votes) + " is negative"});
    // Negative votes enter the sum as they are. Votes of 3 and 4 with a stored total of 8 give
    // "total 8 is not the sum 7".
    const int64_t sum = record_vote_sum(r);
    if (sum != r->total_votes)
        faults.push_back({FAULT_TOTAL, -1,
                          "total " + std::to_string(r->total_votes) + " is not the sum " + std::to_string(sum)});
    if (memchr(r->question, '\0', sizeof r->question) == nullptr)
        faults.push_back({FAULT_QUESTION_TEXT, -1, "question text has no NUL at its end"});
    for (int i = 0; i < count; ++i)
        if (memchr(r->answers[i], '\0', sizeof r->answers[i]) == nullptr)
            faults.push_back({FAULT_ANSWER_TEXT, i, "answer " + std::to_string(i + 1) + " text has no NUL at its end"});
    if (memchr(r->creator, '\0', sizeof r->creator) == nullptr)
        faults.push_back({FAULT_CREATOR, -1, "creator has no NUL at its end"});
    add_controls(&faults, "question text", -1, r->question, sizeof r->question);
    // The temporary string behind c_str() lives until the whole call has ended, so the pointer is
    // valid for as long as add_controls uses it.
    for (int i = 0; i < count; ++i)
        add_controls(&faults, ("answer " + std::to_string(i + 1) + " text").c_str(), i, r->answers[i],
                     sizeof r->answers[i]);
    add_controls(&faults, "creator", -1, r->creator, sizeof r->creator);
    return faults;
}

// Works on the file bytes without decoding and reads just the name at their start; the voted flags
// behind it have no rule here.
std::vector<RecordFault> record_voter_faults(const uint8_t* bytes) {
    std::vector<RecordFault> faults;
    if (memchr(bytes, '\0', NAME_SIZE) == nullptr) faults.push_back({FAULT_VOTER_NAME, -1, "name has no NUL at its end"});
    add_controls(&faults, "name", -1, reinterpret_cast<const char*>(bytes), NAME_SIZE);
    return faults;
}
