// Delete, reset and edit on the files' bytes.
#include "admin/change.h"

#include <cstring>

// Removes the record and shifts every voter's flags after it.
void admin_delete_question(AdminData* data, int index) {
    auto at = data->questions.begin() + static_cast<long>(index) * static_cast<long>(QUESTION_RECORD_SIZE);
    data->questions.erase(at, at + static_cast<long>(QUESTION_RECORD_SIZE));
    if (index >= MAX_QUESTIONS) return;
    int voters = admin_voter_count(*data);
    for (int v = 0; v < voters; ++v) {
        uint8_t* flags = data->voters.data() + static_cast<size_t>(v) * VOTER_RECORD_SIZE + NAME_SIZE;
        memmove(flags + index, flags + index + 1, static_cast<size_t>(MAX_QUESTIONS - index - 1));
        flags[MAX_QUESTIONS - 1] = 0;
    }
}

// Zero votes, zero total, no flags.
void admin_reset_question(AdminData* data, int index) {
    QuestionRecord record = admin_question(*data, index);
    for (int32_t& votes : record.votes) votes = 0;
    record.total_votes = 0;
    admin_put_question(data, index, record);
    if (index >= MAX_QUESTIONS) return;
    int voters = admin_voter_count(*data);
    for (int v = 0; v < voters; ++v)
        data->voters[static_cast<size_t>(v) * VOTER_RECORD_SIZE + NAME_SIZE + static_cast<size_t>(index)] = 0;
}

// Writes text into a field, NUL-padded.
static void set_field(char* field, size_t size, const std::string& text) {
    memset(field, 0, size);
    memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

// New question text.
void admin_set_question_text(AdminData* data, int index, const std::string& cp437) {
    QuestionRecord record = admin_question(*data, index);
    set_field(record.question, sizeof record.question, cp437);
    admin_put_question(data, index, record);
}

// New answer text.
void admin_set_answer_text(AdminData* data, int index, int answer, const std::string& cp437) {
    QuestionRecord record = admin_question(*data, index);
    set_field(record.answers[answer], sizeof record.answers[answer], cp437);
    admin_put_question(data, index, record);
}

// Creation time and question text unchanged.
bool admin_same_question(const QuestionRecord& shown, const QuestionRecord& now) {
    return shown.created == now.created && memcmp(shown.question, now.question, sizeof shown.question) == 0;
}
