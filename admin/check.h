// The consistency check of the data files, and the repairs that need no
// guessing.
//
// Principles of operation
// - Every rule of the record layouts is checked: answer count 1..15, total
//   equal to the sum of the counted answers, no negative counts, every text
//   field NUL-ended, whole records only, at most 200 questions and 30000
//   voters, one voter record per name, no control characters in a text
//   (callers are shown '?' for each); and each question's votes equal
//   the number of voters marked as having voted on it, with no marks on
//   questions that do not exist.
// - A repair changes only what has one right answer: a total recomputed
//   from non-negative counts, a torn last record cut off, a text without its
//   NUL cut to the longest text a caller can type. Everything else is
//   reported and left as it is (a vote count that differs from the voters'
//   marks among it: which of the two is right cannot be told).
#pragma once

#include <string>
#include <vector>

#include "admin/files.h"

// One rule broken.
struct AdminProblem {
    std::string where;     // "QUIB.QST question 3", "QUIB.USR voter 12", "QUIB.QST"
    std::string what;      // what is wrong
    bool repairable{false};
    std::string repair;    // what a repair does (or did)
    bool set_aside{false}; // a file found that this run may not act on (told by every command)
};

// Checks both files; with `repair` the repairable problems are fixed in
// `data` as they are found.
std::vector<AdminProblem> admin_check(AdminData* data, bool repair);
// The report: one line per problem ("repaired: ..." for those fixed) and a
// closing summary line.
std::string admin_check_report(const std::vector<AdminProblem>& problems, bool repaired);
