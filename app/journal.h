// The vote journal "QUIB.JNL": a vote changes two files (the question's
// counts in "QUIB.QST", the caller's flag in "QUIB.USR"), and a process
// stopped between the two writes must not leave a vote counted without its
// flag (the caller could vote again) or a flag without its vote.
//
// Principles of operation
// - With both data files held, before the first write, the vote writes one
//   entry to the journal: both records as they were and as they will be. It
//   then writes the question, then the voter record. The entry is one write
//   within the first page of the file, so a stopped process leaves it whole
//   or not at all (a checksum tells a torn one, which power loss alone can
//   leave). A vote that writes both records then marks its entry done (a
//   write not synced: should it be lost, the records being as the entry
//   says they will be tells the vote done, at the cost of reading them),
//   and the next vote writes its own entry over it. A vote that fails and
//   puts the question back marks its entry done.
// - Whoever next holds both files (a node voting or settling a change,
//   quib-admin) settles the entry before using either file: each of the two
//   records that is still as it was gets its new bytes, so the pair is as
//   after the vote; every step of this leaves a state that settles the same
//   way again (a record torn by a power loss, each of its sectors old or
//   new, is written again too). An entry whose records are neither as they
//   were nor as they will be (or that does not read back whole) is only
//   marked done: nothing of the files is changed because of it. quib-admin marks every entry done
//   (on the disk) before it changes the files, so that no entry outlives a
//   change it predates; nothing else changes a record a vote wrote without
//   writing an entry of its own first.
// - On a share, a vote that wrote both records marks its entry done by
//   writing the entry's checksum after it (elsewhere it writes the state),
//   a write that FUSE's client may
//   send on at its leisure (no round trip while every node waits): the mark
//   counts only for the entry whose checksum it holds, so a mark that
//   arrives after the next vote's entry marks nothing. quib-admin does not
//   count it (it is never synced) and marks the entry done on the disk.
// - Nothing is synced per vote unless asked (journal_set_durable): a
//   stopped process leaves its writes in the system's cache, which the next
//   holder reads. A power loss can cost the votes the system had not yet
//   written to disk, and can leave one of them counted without its flag.
// - The journal is picked up through one call (JournalFsOps::open), by the
//   rule for every file found in the data directory (door_file_may_act_on):
//   a regular file of the data files' owner with one name, never through a
//   link. Anything else is set aside: never written, and named in the log
//   once; votes then go on without it. On a file system of
//   this machine's own, and on FUSE, it stays open from one vote to the
//   next, its name looked at no more than once a second (a journal removed
//   meanwhile takes that long to be opened afresh).
// - The system calls are behind one table, journal_fs (production:
//   app/journal_posix.cpp), which a test replaces to record or fail them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/records.h"

constexpr const char* JOURNAL_FILE = "QUIB.JNL";

// One vote's change to both files.
struct JournalEntry {
    int32_t question{-1};  // record number in QUIB.QST
    int32_t voter{-1};     // record number in QUIB.USR
    bool voter_known{false};  // the voter record was read (its old bytes are known)
    uint8_t question_before[QUESTION_RECORD_SIZE]{};
    uint8_t question_after[QUESTION_RECORD_SIZE]{};
    uint8_t voter_before[VOTER_RECORD_SIZE]{};
    uint8_t voter_after[VOTER_RECORD_SIZE]{};
};

// The journal's bytes: one entry at the start of the file, its header (a
// magic, the state, the checksum of the rest) and its body.
constexpr size_t JOURNAL_HEADER_SIZE = 8 + 4 + 8;
constexpr size_t JOURNAL_ENTRY_SIZE = JOURNAL_HEADER_SIZE + 4 + 4 + 4 + 2 * QUESTION_RECORD_SIZE + 2 * VOTER_RECORD_SIZE;
constexpr size_t JOURNAL_STATE_OFFSET = 8;  // the 4-byte state after the magic
// After the entry, on a share: the checksum of the entry its own vote
// marked done (see journal_done).
constexpr size_t JOURNAL_DONE_OFFSET = JOURNAL_ENTRY_SIZE;
constexpr size_t JOURNAL_FILE_SIZE = JOURNAL_DONE_OFFSET + 8;
static_assert(JOURNAL_FILE_SIZE <= 4096, "an entry and its mark stay within one page");

// What settling found.
enum JournalOutcome : int {
    JOURNAL_NONE = 0,   // no journal, no entry pending, or the vote it records done
    JOURNAL_FINISHED,   // a vote left half-written was finished
    JOURNAL_DISCARDED,  // an entry that did not fit the files (or was torn) was marked done
    JOURNAL_FAILED,     // the journal or a record could not be read or written: left as it was
};

// The journal's system calls (production: journal_fs_posix_ops). A handle
// is the file's descriptor, or -1.
struct JournalFsOps {
    // The one way the journal is picked up, by the rule for a file found in
    // a directory others may write to (door_file_may_act_on): opens `path`
    // for reading and writing (created empty, mode 0666 under the umask, and
    // given to `owner`, when `create`; *created then says so), never
    // through a symbolic link, and only a regular file of `owner`'s (the
    // data files' owner) with one name. The handle, or -1 with errno
    // (ENOENT when missing and not created, EPERM for a file set aside).
    int (*open)(const char* path, bool create, uint32_t owner, bool* created);
    // Reads up to `size` bytes at `offset`: the count, or -1.
    long (*read)(int handle, uint64_t offset, void* bytes, size_t size);
    // Writes all `size` bytes at `offset`; false on failure.
    bool (*write)(int handle, uint64_t offset, const void* bytes, size_t size);
    // fdatasync(2); false on failure.
    bool (*sync)(int handle);
    // True while the open file still has its name (a file removed or
    // renamed over since it was opened has none).
    bool (*named)(int handle);
    // True when the file may be kept open from one vote to the next: it is
    // on a file system of this machine's own, whose cache every process
    // shares, or on FUSE, where each read drops the cached pages first and
    // each write is sent on before it returns (on a network file system
    // each use opens it afresh, so that what it says reaches the other
    // machines when it is closed).
    bool (*keep_open)(int handle);
    void (*close)(int handle);
    // fsync(2) of the directory, so that a journal just made keeps its name.
    void (*sync_dir)(const char* dir);
    // As write, but what FUSE's client holds back may stay there until the
    // next write or close (for a mark whose late arrival changes nothing).
    // Null: write.
    bool (*write_unsent)(int handle, uint64_t offset, const void* bytes, size_t size){};
    // Begins reading up to `size` bytes at `offset` (handle -1: none) and a
    // look at the path `also` beside the caller's next calls (on a share, in
    // the kit's file process, while it waits for a lock there): a number
    // for read_end, or -1 (nothing begun). Null: not to be had.
    int (*read_begin)(int handle, uint64_t offset, size_t size, const char* also){};
    // Their answers: the count read (or -1) and whether anything is at
    // `also`; false when none came.
    bool (*read_end)(int call, void* bytes, size_t size, long* count, bool* also_there){};
};

extern const JournalFsOps journal_fs_posix_ops;
// The table in use (the production one unless a test installed another).
extern const JournalFsOps* journal_fs;
// Puts the production table back and forgets the journal kept open.
void journal_reset();

// The two data files as the holder of both reads and writes their records.
struct JournalData {
    void* context;
    // Reads record `index` of the question file (`voters` false) or the voter file.
    bool (*read)(void* context, bool voters, int64_t index, uint8_t* bytes, size_t size);
    // Writes record `index`; true when written whole.
    bool (*write)(void* context, bool voters, int64_t index, const uint8_t* bytes, size_t size);
    // Makes both files' writes last (fdatasync); may be null when not durable.
    bool (*sync)(void* context){};
};

// Syncs the journal and the data files at every step of a vote, so that a
// vote told counted survives a power loss (the door's "SyncVotes Yes").
void journal_set_durable(bool durable);
bool journal_durable();

// The entry's bytes, and back; false when they are not a whole entry.
void journal_encode(const JournalEntry& entry, bool pending, uint8_t* bytes);
bool journal_decode(const uint8_t* bytes, size_t size, JournalEntry* entry, bool* pending);

// What settling may do.
enum JournalMode : int {
    JOURNAL_LOOK = 0,    // nothing: the outcome is what settling would do
    JOURNAL_SETTLE,      // finish a vote left half-written (a node's way)
    JOURNAL_SETTLE_ALL,  // and mark any entry done, on the disk (quib-admin's way)
};

// With both data files held: records the vote about to be written. False
// when the journal is there but the entry could not be written (then
// nothing may be written either); true also when no journal can be had
// (the vote then goes on without one).
bool journal_begin(const std::string& dir, const JournalEntry& entry);
// Marks the entry begun last done: the vote failed and both records are
// as they were (a vote that wrote both: journal_done).
void journal_end(const std::string& dir);
// The vote of the entry begun last wrote both records: its entry is marked
// done, not synced (on a share by the mark after it, a write the client
// sends on by itself), so that the next holder need not read the records
// to tell it so.
void journal_done(const std::string& dir);
// Forgets that the entry begun last is this process's own completed vote
// (the vote failed half-way, and the entry stays for the next holder).
void journal_keep_pending();
// What the holder of the question file looks at while it waits for the
// voter file: whether a change file is there, and the journal's entry.
// Neither can change meanwhile, as every writer of either holds both files
// and takes the question file first; on a share both looks are made beside
// the lock request for the voter file, not after it, while every other
// node waits.
struct JournalLook {
    int call{-1};       // the looks begun (JournalFsOps::read_begin), or -1
    int handle{-1};     // the journal read, or -1
    long count{-1};     // the bytes read of it
    bool change{false}; // something is at the change file's name
    uint8_t bytes[JOURNAL_FILE_SIZE]{};
};
// With the question file held: begins the looks (`change_path`: the change file's).
void journal_look_begin(const std::string& dir, const char* change_path, JournalLook* look);
// Their answers, once the voter file is held (or could not be): true when
// a change file is there (or the look had no answer).
bool journal_look_end(JournalLook* look);

// With both data files held: finishes or discards an entry a stopped
// process left pending (by `mode`); a mark of done is synced when the
// journal is durable, and always with JOURNAL_SETTLE_ALL. *entry (when
// given) receives the entry found. `look` (when given): the entry as read
// in this hold already.
JournalOutcome journal_settle(const std::string& dir, const JournalData& data, JournalMode mode,
                              JournalEntry* entry = nullptr, const JournalLook* look = nullptr);
// On a share, opens the journal (made when missing) ahead of the first
// vote, outside any hold of the files: its first open costs round trips to
// the server, which a vote would make while every other node waits.
void journal_prepare(const std::string& dir);
// Lets the journal go at the end of a hold of both files (it stays open
// where it may: JournalFsOps::keep_open).
void journal_release();
// Once per process after a vote found the journal could not be had: a
// line for the log saying why; else "".
std::string journal_take_warning();
// True when the journal holds an entry not marked done, which settling
// must look at against the files (changes nothing).
bool journal_pending(const std::string& dir);
// One line for the sysop on what settling did.
std::string journal_describe(JournalOutcome outcome, const JournalEntry& entry);
