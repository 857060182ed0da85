// The vote journal: its entry, the steps of a vote, and settling a vote a
// stopped process left half-written.
#include "app/journal.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/intent.h"
#include <tessaline/tessaline.h>

const JournalFsOps* journal_fs = &journal_fs_posix_ops;

namespace {

const uint8_t JOURNAL_MAGIC[8] = {'Q', 'U', 'I', 'B', 'J', 'N', 'L', 1};
constexpr uint32_t STATE_DONE = 0;
constexpr uint32_t STATE_PENDING = 1;
constexpr size_t SUM_OFFSET = JOURNAL_STATE_OFFSET + 4;

// The journal open from one vote to the next (on a file system of this
// machine's own), or for the length of one hold of both files, and what is
// known of it.
struct JournalState {
    int handle{-1};
    std::string path;
    bool keep{false};     // may stay open until the next vote
    bool shared{false};   // on a share: a vote done is marked after the entry (see journal_done)
    bool checked{false};  // its name was looked at in this hold of both files
    int64_t named_ms{-1}; // when its name was last found
    uint64_t own_sum{0};  // the checksum of this process's last completed entry (0: none)
    bool durable{false};
    bool name_synced{false};  // its directory synced once, with SyncVotes
    uint32_t owner{0};    // the data files' owner, whose journal it must be
    int open_error{0};    // why the journal could not be had at the last vote
    std::string why;      // and in words, when it was set aside
    bool told{false};     // the sysop was told once
};
JournalState journal;

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
void put64(uint8_t* at, uint64_t v) {
    put32(at, static_cast<uint32_t>(v));
    put32(at + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t get64(const uint8_t* at) {
    return static_cast<uint64_t>(get32(at)) | static_cast<uint64_t>(get32(at + 4)) << 32;
}

// A checksum over the body, eight bytes at a time in four lanes that the
// processor works on side by side (an entry is hashed at every vote, so it
// must cost next to nothing); tells a torn entry. Never 0.
uint64_t checksum(const uint8_t* bytes, size_t size) {
    constexpr uint64_t prime = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {0x243F6A8885A308D3ull ^ size, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * prime;
            lane[k] ^= lane[k] >> 31;
        }
    }
    uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
    for (; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    h = (h ^ (h >> 33)) * prime;
    h ^= h >> 29;
    return h != 0 ? h : 1;
}

std::string path_in(const std::string& dir, const char* name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

constexpr int64_t NAME_LOOK_MS = 1000;

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when the journal kept open still has its name: looked at once per
// hold of both files, and at most once a second (on a share each look is a
// round trip to the server; locally a call that would be a good part of a
// vote's own).
bool still_named() {
    if (journal.checked) return true;
    const int64_t now = monotonic_ms();
    if (journal.named_ms >= 0 && now - journal.named_ms < NAME_LOOK_MS) return true;
    if (!journal_fs->named(journal.handle)) return false;
    journal.named_ms = now;
    return true;
}

// The journal of `dir` open (created when asked): the handle kept from
// before, its name looked at (still_named), else a new one; -1 when none
// can be had.
int acquire(const std::string& dir, bool create) {
    std::string path = path_in(dir, JOURNAL_FILE);
    if (journal.handle >= 0 && (journal.path != path || !still_named())) {
        journal_fs->close(journal.handle);
        journal.handle = -1;
    }
    if (journal.handle < 0) {
        bool created = false;
        journal.owner = intent_data_owner(dir);
        journal.handle = journal_fs->open(path.c_str(), create, journal.owner, &created);
        journal.path = path;
        journal.keep = journal.handle >= 0 && journal_fs->keep_open(journal.handle);
        journal.shared = journal.handle >= 0 && door_files_shared(dir.empty() ? nullptr : dir.c_str());
        journal.named_ms = monotonic_ms();
        // With SyncVotes the journal's name is made to last too, once a
        // process (it may have been made by a run without): a vote written
        // to it can then be finished after a power loss.
        if (journal.handle >= 0 && journal.durable && !journal.name_synced) {
            journal_fs->sync_dir(dir.empty() ? "." : dir.c_str());
            journal.name_synced = true;
        }
    }
    journal.checked = journal.handle >= 0;
    return journal.handle;
}

// Lets the journal go unless it may be kept open until the next vote.
void release() {
    journal.checked = false;
    if (journal.handle >= 0 && !journal.keep) {
        journal_fs->close(journal.handle);
        journal.handle = -1;
    }
}

// Writes the entry's state, synced when asked.
bool write_state(int handle, uint32_t state, bool sync) {
    uint8_t bytes[4];
    put32(bytes, state);
    if (!journal_fs->write(handle, JOURNAL_STATE_OFFSET, bytes, sizeof bytes)) return false;
    return !sync || journal_fs->sync(handle);
}

// Where a record stands against the entry. Torn: each of its pieces on a
// 512-byte sector of the disk holds the old bytes or the new (a power loss
// while it was written); it is written again like one still as it was.
enum RecordState { RECORD_BEFORE, RECORD_AFTER, RECORD_TORN, RECORD_OTHER };
constexpr size_t SECTOR_SIZE = 512;

RecordState record_state(const JournalData& data, bool voters, int64_t index, const uint8_t* before,
                         const uint8_t* after, size_t size, bool before_known) {
    uint8_t now[QUESTION_RECORD_SIZE];
    bool read = data.read(data.context, voters, index, now, size);
    if (read && memcmp(now, after, size) == 0) return RECORD_AFTER;
    if (!before_known) return RECORD_BEFORE;  // written whatever it holds
    if (!read) return RECORD_OTHER;
    if (memcmp(now, before, size) == 0) return RECORD_BEFORE;
    size_t at = 0;
    for (uint64_t offset = static_cast<uint64_t>(index) * size; at < size;) {
        size_t piece = SECTOR_SIZE - static_cast<size_t>((offset + at) % SECTOR_SIZE);
        if (piece > size - at) piece = size - at;
        if (memcmp(now + at, before + at, piece) != 0 && memcmp(now + at, after + at, piece) != 0) return RECORD_OTHER;
        at += piece;
    }
    return RECORD_TORN;
}

// True when the entry in `bytes` (`n` of them read) was marked done by its
// own vote on a share: the mark after it holds its checksum.
bool marked_done(const uint8_t* bytes, long n) {
    return n >= static_cast<long>(JOURNAL_FILE_SIZE) && get64(bytes + JOURNAL_DONE_OFFSET) == get64(bytes + SUM_OFFSET);
}

// The entry of the open journal, read in one call (or as `look` read it in
// this hold) and looked at: 0 none (or marked done, or, unless `all`, done
// by its vote or this process's own completed vote), 1 pending (read into
// *entry), -1 torn or unreadable.
int read_pending(int handle, JournalEntry* entry, bool all, const JournalLook* look) {
    uint8_t read_now[JOURNAL_FILE_SIZE];
    const bool looked = look != nullptr && look->handle == handle && look->count >= 0;
    const uint8_t* bytes = looked ? look->bytes : read_now;
    // Read here: the header first, which is all a vote after this
    // process's own needs (a read of a local file costs no round trip).
    long n = looked ? look->count : journal_fs->read(handle, 0, read_now, JOURNAL_HEADER_SIZE);
    if (n < static_cast<long>(JOURNAL_HEADER_SIZE)) return n < 0 ? -1 : 0;  // empty: never used
    if (memcmp(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0) return -1;
    if (get32(bytes + JOURNAL_STATE_OFFSET) != STATE_PENDING) return 0;
    if (!all && get64(bytes + SUM_OFFSET) == journal.own_sum) return 0;
    if (!looked) n = journal_fs->read(handle, 0, read_now, sizeof read_now);
    if (!all && marked_done(bytes, n)) return 0;
    bool pending = false;
    if (n < static_cast<long>(JOURNAL_ENTRY_SIZE) || !journal_decode(bytes, JOURNAL_ENTRY_SIZE, entry, &pending))
        return -1;
    return pending ? 1 : 0;
}

}  // namespace

// The production table again; nothing kept open.
void journal_reset() {
    if (journal.handle >= 0) journal_fs->close(journal.handle);
    journal = JournalState{};
    journal_fs = &journal_fs_posix_ops;
}

void journal_set_durable(bool durable) {
    journal.durable = durable;
}

bool journal_durable() {
    return journal.durable;
}

// Magic, state, the checksum of the body; the body: the two record
// numbers, whether the voter's old bytes are known, the four images.
void journal_encode(const JournalEntry& entry, bool pending, uint8_t* bytes) {
    memcpy(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC);
    put32(bytes + JOURNAL_STATE_OFFSET, pending ? STATE_PENDING : STATE_DONE);
    uint8_t* p = bytes + JOURNAL_HEADER_SIZE;
    put32(p, static_cast<uint32_t>(entry.question));
    put32(p + 4, static_cast<uint32_t>(entry.voter));
    put32(p + 8, entry.voter_known ? 1u : 0u);
    p += 12;
    for (const uint8_t* image : {entry.question_before, entry.question_after}) {
        memcpy(p, image, QUESTION_RECORD_SIZE);
        p += QUESTION_RECORD_SIZE;
    }
    for (const uint8_t* image : {entry.voter_before, entry.voter_after}) {
        memcpy(p, image, VOTER_RECORD_SIZE);
        p += VOTER_RECORD_SIZE;
    }
    put64(bytes + SUM_OFFSET, checksum(bytes + JOURNAL_HEADER_SIZE, JOURNAL_ENTRY_SIZE - JOURNAL_HEADER_SIZE));
}

// The entry back from its bytes, checksum and record numbers checked.
bool journal_decode(const uint8_t* bytes, size_t size, JournalEntry* entry, bool* pending) {
    if (size < JOURNAL_ENTRY_SIZE || memcmp(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0) return false;
    if (get64(bytes + SUM_OFFSET) != checksum(bytes + JOURNAL_HEADER_SIZE, JOURNAL_ENTRY_SIZE - JOURNAL_HEADER_SIZE))
        return false;
    *pending = get32(bytes + JOURNAL_STATE_OFFSET) == STATE_PENDING;
    const uint8_t* p = bytes + JOURNAL_HEADER_SIZE;
    entry->question = static_cast<int32_t>(get32(p));
    entry->voter = static_cast<int32_t>(get32(p + 4));
    entry->voter_known = get32(p + 8) != 0;
    if (entry->question < 0 || entry->question >= MAX_QUESTIONS || entry->voter < 0 || entry->voter >= MAX_VOTERS)
        return false;
    p += 12;
    for (uint8_t* image : {entry->question_before, entry->question_after}) {
        memcpy(image, p, QUESTION_RECORD_SIZE);
        p += QUESTION_RECORD_SIZE;
    }
    for (uint8_t* image : {entry->voter_before, entry->voter_after}) {
        memcpy(image, p, VOTER_RECORD_SIZE);
        p += VOTER_RECORD_SIZE;
    }
    return true;
}

// The entry written whole and pending (synced when durable).
bool journal_begin(const std::string& dir, const JournalEntry& entry) {
    // Looked at already in this hold of both files (by the settling of
    // their open), or opened now, created when missing.
    bool ready = journal.checked && journal.handle >= 0 && journal.path == path_in(dir, JOURNAL_FILE);
    int handle = ready ? journal.handle : acquire(dir, true);
    if (handle < 0) {
        journal.open_error = errno != 0 ? errno : EIO;
        DoorFoundFile found{};
        int verdict = intent_fs->may_act_on(path_in(dir, JOURNAL_FILE).c_str(), journal.owner, &found);
        journal.why = verdict != DOOR_FILE_MAY_ACT && verdict != DOOR_FILE_MISSING ? found.why : "";
        return true;  // no journal to be had: the vote goes on without one
    }
    uint8_t bytes[JOURNAL_ENTRY_SIZE];
    journal_encode(entry, true, bytes);
    journal.own_sum = 0;
    if (!journal_fs->write(handle, 0, bytes, sizeof bytes) || (journal.durable && !journal_fs->sync(handle))) {
        // Marked done again, so that no entry of a vote that never was stays pending.
        write_state(handle, STATE_DONE, false);
        return false;
    }
    journal.own_sum = get64(bytes + SUM_OFFSET);
    // A journal not kept open is closed now, before the records are
    // written: on a share the entry reaches the server with the close, so
    // that whoever holds the files next finds it.
    if (!journal.keep) {
        journal_fs->close(handle);
        journal.handle = -1;
    }
    return true;
}

// The entry of a vote that failed, done.
void journal_end(const std::string& dir) {
    int handle = journal.handle >= 0 && journal.path == path_in(dir, JOURNAL_FILE) ? journal.handle : acquire(dir, false);
    if (handle >= 0) write_state(handle, STATE_DONE, journal.durable);
}

// The next holder's look at the entry and both records to tell a vote
// done costs more than this write: on a share round trips to the server
// while every node waits for the files (the mark after the entry costs
// this node a write its client sends on by itself); on a file system of
// this machine's own, whose writes every process sees in order, the
// entry's state is marked done.
void journal_done(const std::string& dir) {
    if (journal.handle < 0 || journal.path != path_in(dir, JOURNAL_FILE) || journal.own_sum == 0) return;
    if (!journal.shared) {
        write_state(journal.handle, STATE_DONE, false);
        return;
    }
    uint8_t mark[8];
    put64(mark, journal.own_sum);
    auto write = journal_fs->write_unsent ? journal_fs->write_unsent : journal_fs->write;
    write(journal.handle, JOURNAL_DONE_OFFSET, mark, sizeof mark);
}

void journal_keep_pending() {
    journal.own_sum = 0;
}

// A pending entry is finished when both records are as they were or as
// they will be, and only marked done otherwise.
JournalOutcome journal_settle(const std::string& dir, const JournalData& data, JournalMode mode, JournalEntry* found,
                              const JournalLook* look) {
    int handle = acquire(dir, false);
    if (handle < 0) return JOURNAL_NONE;
    bool sync = mode == JOURNAL_SETTLE_ALL || journal.durable;
    auto done = [&](JournalOutcome outcome) {
        if (mode == JOURNAL_LOOK) return outcome;
        return write_state(handle, STATE_DONE, sync) ? outcome : JOURNAL_FAILED;
    };
    JournalEntry entry;
    int pending = read_pending(handle, &entry, mode == JOURNAL_SETTLE_ALL, look);
    if (found) *found = entry;
    if (pending == 0) return JOURNAL_NONE;
    if (pending < 0) return done(JOURNAL_DISCARDED);
    RecordState question = record_state(data, false, entry.question, entry.question_before, entry.question_after,
                                        QUESTION_RECORD_SIZE, true);
    RecordState voter = record_state(data, true, entry.voter, entry.voter_before, entry.voter_after,
                                     VOTER_RECORD_SIZE, entry.voter_known);
    if (question == RECORD_OTHER || voter == RECORD_OTHER) return done(JOURNAL_DISCARDED);
    if (question == RECORD_AFTER && voter == RECORD_AFTER) {
        // The vote was done: only quib-admin marks it so, before it changes the files.
        if (mode == JOURNAL_SETTLE_ALL) return done(JOURNAL_NONE);
        return JOURNAL_NONE;
    }
    if (mode == JOURNAL_LOOK) return JOURNAL_FINISHED;
    // The question first, as the vote writes them: a stop in between leaves
    // a state that settles the same way.
    if (question != RECORD_AFTER &&
        !data.write(data.context, false, entry.question, entry.question_after, QUESTION_RECORD_SIZE))
        return JOURNAL_FAILED;
    if (voter != RECORD_AFTER && !data.write(data.context, true, entry.voter, entry.voter_after, VOTER_RECORD_SIZE))
        return JOURNAL_FAILED;
    if (sync && data.sync && !data.sync(data.context)) return JOURNAL_FAILED;
    return done(JOURNAL_FINISHED);
}

void journal_release() {
    release();
}

void journal_look_begin(const std::string& dir, const char* change_path, JournalLook* look) {
    *look = JournalLook{};
    look->handle = acquire(dir, false);
    if (journal_fs->read_begin != nullptr && journal_fs->read_end != nullptr) {
        look->call = journal_fs->read_begin(look->handle, 0, sizeof look->bytes, change_path);
        if (look->call >= 0) return;
    }
    // Made here: only the look at the change file now, the journal read
    // when it is settled.
    look->change = intent_fs->kind(change_path) != INTENT_PATH_NONE;
}

bool journal_look_end(JournalLook* look) {
    if (look->call < 0) return look->change;
    const int call = look->call;
    look->call = -1;
    if (!journal_fs->read_end(call, look->bytes, sizeof look->bytes, &look->count, &look->change)) {
        look->count = -1;
        look->change = true;  // as a look that got no answer tells
    }
    return look->change;
}

void journal_prepare(const std::string& dir) {
    if (!door_files_shared(dir.empty() ? nullptr : dir.c_str())) return;  // opened at once when needed
    acquire(dir, true);
    release();
}

// Once per process, when a vote found no journal to be had.
std::string journal_take_warning() {
    if (journal.open_error == 0 || journal.told) return "";
    journal.told = true;
    std::string what = !journal.why.empty() ? journal.why + ": it is set aside" : strerror(journal.open_error);
    return intent_fs->full_path(JOURNAL_FILE) + " cannot be used (" + what +
           "): votes go on, but one stopped between its two writes is not finished by the next node";
}

// Looks at the header and the mark, changing nothing (and creating nothing).
bool journal_pending(const std::string& dir) {
    int handle = acquire(dir, false);
    bool pending = false;
    if (handle >= 0) {
        uint8_t bytes[JOURNAL_FILE_SIZE];
        long n = journal_fs->read(handle, 0, bytes, sizeof bytes);
        pending = n >= static_cast<long>(JOURNAL_HEADER_SIZE) &&
                  (memcmp(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0 ||
                   (get32(bytes + JOURNAL_STATE_OFFSET) == STATE_PENDING && !marked_done(bytes, n)));
    }
    release();
    return pending;
}

// Words for the sysop.
std::string journal_describe(JournalOutcome outcome, const JournalEntry& entry) {
    std::string vote = "the vote on question " + std::to_string(entry.question + 1) + " by voter record " +
                       std::to_string(entry.voter + 1) + " left half-written in " + JOURNAL_FILE;
    switch (outcome) {
    case JOURNAL_NONE: return "";
    case JOURNAL_FINISHED: return vote + " was finished";
    case JOURNAL_DISCARDED:
        return std::string(JOURNAL_FILE) + " held an entry that does not fit the data files (or was torn): it was set aside";
    case JOURNAL_FAILED: return vote + " could not be settled now (a read or write failed); it is settled later";
    }
    return "";
}
