// The question and voter files, "QUIB.QST" and "QUIB.USR", in the current
// directory, shared by every node.
//
// Principles of operation
// - A file is open only inside one operation, under an exclusive lock on
//   the whole file (door_shared_open). While another node holds it, the door
//   waits up to 20 seconds in one lock request queued behind the holder
//   (io->wait_begin), served as soon as the holder lets go and never cut
//   short and asked again, with a kernel pass at least every 55 ms, so the
//   door stays supervised and never spins. At 20 seconds the request is
//   withdrawn, once.
// - Whoever holds both files takes the question file first and then waits
//   for the voter file while holding it (open_exclusive_pair); nothing that
//   holds the voter file ever waits for the question file, so no two
//   openers can wait for each other.
// - Before a file is used, a change to both files that quib-admin left
//   unfinished (its change file, app/intent.h) is finished or undone, with
//   both files held (taken as open_exclusive_pair takes them); when it can
//   be neither, the files are not used at all. A change file or temporary
//   file this run may not act on (another user's, in a directory others
//   may write to) is set aside and named in the log once a run; the files
//   are used as they are.
//   Whoever holds both also finishes a vote a stopped node left
//   half-written (app/journal.h).
// - Records are read and written whole, at record number x record size.
//   Appending goes to the end of the whole records, so a torn record left
//   at the end by a crash or a full disk is overwritten rather than pushing
//   every later record off its place.
// - A missing file is created at once. When the attempt that creates it
//   finds it held (another node created it a moment earlier), it is waited
//   for like any held file.
// - Only the first 200 questions and 30000 voters are ever read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/records.h"

constexpr const char* QUESTION_FILE = "QUIB.QST";
constexpr const char* VOTER_FILE = "QUIB.USR";
constexpr uint32_t OPEN_RETRY_MS = 20000;  // how long a held file is waited for
constexpr uint32_t OPEN_PAUSE_MS = 55;     // longest wait between two kernel passes

// An open data file, held exclusively until closed.
struct ExclusiveFile {
    int handle{-1};
};

// Opens `name` exclusively, waiting up to 20 seconds while another node
// holds it, creating it empty when it does not exist. The file is always
// open for reading and writing at any record; `mode` ("r+b" or "a+b") only
// says what the caller means to do and changes nothing. True when open.
bool open_exclusive(const char* name, const char* mode, ExclusiveFile* file);
// Opens `first` into `a` and `second` into `b`, both exclusively: waits for
// the first, then for the second while holding the first; 20 seconds in
// all. `first` must be the question file (the order every holder of both
// keeps). Returns 0 when both are open, else 1 or 2 for the file that could
// not be opened (then neither is open).
int open_exclusive_pair(const char* first, ExclusiveFile* a, const char* second, ExclusiveFile* b);
// Both files held, as the vote journal reads and writes their records.
struct HeldPair {
    ExclusiveFile* questions;
    ExclusiveFile* voters;
};
struct JournalData;
// The vote journal's access to the records of the pair (kept while used).
JournalData datafile_journal_data(HeldPair* pair);
// Closes the file, which releases it to the other nodes.
void close_exclusive(ExclusiveFile* file);
// Number of whole records of `size` bytes in the file.
int64_t datafile_record_count(ExclusiveFile* file, size_t size);
// Reads record `index` of `size` bytes; true when it was there whole.
bool datafile_read_record(ExclusiveFile* file, int64_t index, uint8_t* bytes, size_t size);
// Writes record `index` of `size` bytes; true when written whole.
bool datafile_write_record(ExclusiveFile* file, int64_t index, const uint8_t* bytes, size_t size);

// Reads question n into record; on failure the message has been shown.
bool read_question(int n, QuestionRecord* record);
// Finds the caller's voter record by user_name, or appends a new one; true
// when it is in memory (quib.voter, quib.voter_number) and in the file.
bool open_voter_record();
// Forgets which files set aside were told in the log.
void datafile_reset();
