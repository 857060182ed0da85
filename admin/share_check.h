// quib-admin share-check: whether a directory shared by several machines
// keeps what the door's lock-protected updates write.
//
// Principles of operation
// - Every run (one on each machine, started at about the same time) works
//   on one scratch file beside the data files, QUIB.CHK, under the same lock
//   and through the same file code the door uses. The file is a header (a
//   counter of all updates), 32 run slots and, after them, one record per
//   update, all of RECORD bytes.
// - A run registers in a free slot, then waits until no new run has joined
//   for two seconds (every run touches its slot's heartbeat meanwhile, so a
//   slot left by a killed run is told apart by its standing heartbeat). It
//   then does N updates, each in one lock hold: the counter read and
//   written back one higher, its slot's count likewise, and a record
//   appended at the end of the file, as a vote and an added question do.
// - When done it marks its slot and waits (heartbeating) until every slot
//   is done, or has stood still for 30 seconds (given up). It then reads
//   the file: every update must be counted, every record there once, whole
//   and in its place; any difference is an update lost or overwritten. The
//   last run to report removes the scratch file.
// - The verdict is one line: "DIR is safe for Quib: ..." (exit 0) or
//   "DIR is not safe for Quib: ..." (exit 1). A run that met no other run
//   proves nothing about several machines and says so (exit 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* SHARE_CHECK_FILE = "QUIB.CHK";
constexpr int SHARE_CHECK_DEFAULT_UPDATES = 200;
constexpr int SHARE_CHECK_MAX_UPDATES = 100000;
constexpr int SHARE_SLOTS = 32;
constexpr size_t SHARE_RECORD = 64;
constexpr size_t SHARE_HEAD_BYTES = (1 + SHARE_SLOTS) * SHARE_RECORD;

enum ShareSlotState : uint32_t { SLOT_FREE = 0, SLOT_JOINED = 1, SLOT_DONE = 2, SLOT_REPORTED = 3, SLOT_GONE = 4 };

// One run's slot.
struct ShareSlot {
    uint8_t id[16];       // the run's identity (random)
    char host[24];        // where it runs (for the report)
    uint32_t state;       // ShareSlotState
    uint32_t planned;     // updates it does
    uint32_t done;        // updates it has counted here
    uint32_t heartbeat;   // moves while the run lives
};

// The scratch file's header and slots.
struct ShareHead {
    uint64_t counter;  // updates counted in all
    ShareSlot slots[SHARE_SLOTS];
};

// What the file held when every run had finished.
struct ShareFindings {
    int runs = 0;               // slots that took part
    int gone = 0;               // runs given up on (they stood still)
    uint64_t planned = 0;       // updates the runs meant to do
    uint64_t done = 0;          // updates the runs' slots count
    uint64_t counter = 0;       // the header's counter
    uint64_t records = 0;       // records after the slots
    uint64_t lost = 0;          // updates counted nowhere
    uint64_t overwritten = 0;   // records missing, damaged, doubled or out of place
};

// True for a slot a run has taken (joined, done, reported or given up).
inline bool share_slot_in_use(const ShareSlot& s) { return s.state != SLOT_FREE; }

// The header of the file's bytes; false when they are no scratch file (too
// short, or not begun with the mark).
bool share_decode_head(const std::vector<uint8_t>& bytes, ShareHead* head);
// Writes the header into the file's first SHARE_HEAD_BYTES bytes (a new
// file gets them).
void share_encode_head(const ShareHead& head, std::vector<uint8_t>* bytes);
// The record of update number `seq` of the run in slot `slot`, made when the
// counter stood at `counter`.
std::vector<uint8_t> share_record(int slot, uint32_t seq, uint64_t counter, const uint8_t* run_id);
// Compares the file's records with its header: what was lost or overwritten.
ShareFindings share_examine(const std::vector<uint8_t>& bytes);
// The report's lines and verdict for `dir`; *safe tells the verdict.
std::string share_report(const std::string& dir, const ShareFindings& findings, uint64_t mismatches_seen,
                         bool* safe);

struct AdminCommand;
// Runs `share-check` as the command asks; the exit status.
int admin_share_check(const AdminCommand& command, std::string* out, std::string* err);
