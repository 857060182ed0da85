// What a stopped run leaves for the next holder of the data files, built
// as the code writes it: a change file's entry for a new version waiting in
// its temporary file, and a vote's journal entry holding both records as
// they were and as they will be.
#pragma once

#include <string>

#include "app/intent.h"
#include "app/journal.h"

// The change file's entry that puts `temp`, holding `bytes`, in place of
// `target`.
IntentFile intent_entry(const std::string& target, const std::string& temp, const std::string& bytes);

// The vote on question record `question` by voter record `voter` (both
// from 0), with the two records before and after it (whole records).
JournalEntry journal_entry(int question, int voter, const std::string& question_before,
                           const std::string& question_after, const std::string& voter_before,
                           const std::string& voter_after);

// The journal's bytes for the entry, still pending (not marked done) unless
// `pending` is false.
std::string journal_bytes(const JournalEntry& entry, bool pending = true);
