// The changes quib-admin makes to the data files, on their bytes in memory
// (pure: the caller holds the locks and writes the result).
//
// Principles of operation
// - Question numbers here are record indexes (0 is the callers' number 1).
// - A voter's flag byte n belongs to question record n: deleting a record
//   moves every later flag down one place in every voter record, so the
//   marks keep pointing at the same questions; resetting clears the flag.
// - Bytes the change is not about (a torn last record, fields past the
//   answer count) are left exactly as they were.
#pragma once

#include <string>

#include "admin/files.h"

// Removes question `index` and moves the voters' later flags up one.
void admin_delete_question(AdminData* data, int index);
// Sets question `index`'s votes and total to 0 and clears its flag in
// every voter record.
void admin_reset_question(AdminData* data, int index);
// Replaces the question's text with `cp437` (at most 70 characters).
void admin_set_question_text(AdminData* data, int index, const std::string& cp437);
// Replaces the text of answer slot `answer` (at most 30 characters).
void admin_set_answer_text(AdminData* data, int index, int answer, const std::string& cp437);
// True when record `index` is still the question shown earlier (same
// creation time and text), so a change confirmed on it may go ahead.
bool admin_same_question(const QuestionRecord& shown, const QuestionRecord& now);
