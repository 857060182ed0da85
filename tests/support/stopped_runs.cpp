// What a stopped run leaves: change file entries and journal entries.
#include "tests/support/stopped_runs.h"

#include <cstring>

// Only describes the change: neither file is opened or written here, so `temp` has to be created
// separately.
IntentFile intent_entry(const std::string& target, const std::string& temp, const std::string& bytes) {
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    return IntentFile{target, temp, bytes.size(), intent_hash(INTENT_HASH_START, data, bytes.size())};
}

JournalEntry journal_entry(int question, int voter, const std::string& question_before,
                           const std::string& question_after, const std::string& voter_before,
                           const std::string& voter_after) {
    JournalEntry e;
    e.question = question;
    e.voter = voter;
    e.voter_known = true;
    // The four copies take a fixed length without checking it, so each string must hold at least
    // one whole record; bytes beyond that are ignored.
    memcpy(e.question_before, question_before.data(), QUESTION_RECORD_SIZE);
    memcpy(e.question_after, question_after.data(), QUESTION_RECORD_SIZE);
    memcpy(e.voter_before, voter_before.data(), VOTER_RECORD_SIZE);
    memcpy(e.voter_after, voter_after.data(), VOTER_RECORD_SIZE);
    return e;
}

std::string journal_bytes(const JournalEntry& entry, bool pending) {
    uint8_t bytes[JOURNAL_ENTRY_SIZE];
    journal_encode(entry, pending, bytes);
    // The explicit length keeps the whole binary entry; without it the string would end at the
    // first zero byte.
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}
