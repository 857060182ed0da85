// Exclusive access to the question and voter files.
#include "app/datafile.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/intent.h"
#include "app/io.h"
#include "app/journal.h"
#include "app/quib.h"
#include <tessaline/tessaline.h>

// One attempt without waiting: a missing file (or one not openable as it
// is) is the attempt that creates it. Another node may have just created it
// and hold it: then it is waited for like any held file.
static int try_open(const char* name) {
    int handle = door_shared_open(name, false);
    if (handle == FILE_LOCK_FAILED) handle = door_shared_open(name, true);
    return handle;
}

// The wait's answer while `patience` runs: taken at once when the file was
// free, else waited for with a kernel pass at least every pause; the
// request is withdrawn once when the patience has run out.
static int wait_within(int wait, const DoorTimer* patience) {
    int handle = io->wait_step(wait, 0);
    while (handle == FILE_LOCK_BUSY && !timer_elapsed(patience)) {
        io->kernel();
        handle = io->wait_step(wait, OPEN_PAUSE_MS);
    }
    return handle == FILE_LOCK_BUSY ? io->wait_end(wait) : handle;
}

// Opens `name` exclusively while `patience` runs, and once more when it has
// run out. Where the kit can queue, the file is taken by one lock request,
// at once when it is free, else queued behind the holder and served as soon
// as it lets go; otherwise attempts take turns with pauses.
static bool open_within(const char* name, const DoorTimer* patience, ExclusiveFile* file) {
    int wait = io->wait_begin && !timer_elapsed(patience) ? io->wait_begin(name) : FILE_LOCK_FAILED;
    int handle = wait >= 0 ? wait_within(wait, patience) : try_open(name);
    while (handle == FILE_LOCK_BUSY && wait < 0 && !timer_elapsed(patience)) {
        io->kernel();
        io->sleep(OPEN_PAUSE_MS);
        handle = try_open(name);
    }
    // Last attempt, after 20 seconds of waiting.
    if (handle == FILE_LOCK_BUSY) handle = door_shared_open(name, true);
    file->handle = handle >= 0 ? handle : -1;
    return handle >= 0;
}

// Opens two files: the first is waited for, then the second while the
// first is held, both within `patience`. No path waits for the first while
// holding the second (whoever holds both takes the question file first, and
// whoever holds only the voter file waits for nothing), so holding one
// while waiting for the other can never wait in a circle; and the second
// is not given up and queued for again, which on a busy share meets it
// held most of the time. On a share the second is opened (not locked)
// beside the wait for the first: holding the first then costs only the
// second's lock request, not the look-up of its name. With `look`, the
// change file and the journal are looked at while the second is waited
// for (journal_look_begin), and the looks ended whatever the outcome.
static int open_pair_within(const char* first, ExclusiveFile* a, const char* second, ExclusiveFile* b,
                            const DoorTimer* patience, JournalLook* look = nullptr) {
    a->handle = b->handle = -1;
    door_shared_expect(second);  // on a share, opened while the first is waited for
    if (!open_within(first, patience, a)) return 1;
    if (look) journal_look_begin("", intent_path("", INTENT_FILE).c_str(), look);
    const bool held = open_within(second, patience, b);
    if (look) journal_look_end(look);
    if (held) return 0;
    close_exclusive(a);
    return 2;
}

// Closes a data file, releasing it.
void close_exclusive(ExclusiveFile* file) {
    if (file->handle >= 0) door_shared_close(file->handle);
    file->handle = -1;
}

// The lines about files set aside already in the log this run: each is
// told once, not at every open.
static struct DatafileState {
    std::vector<std::string> told;
} datafile;

void datafile_reset() {
    datafile = DatafileState{};
}

// Logs a line about a file set aside, once a run.
static void log_once(const std::string& line) {
    for (const std::string& told : datafile.told)
        if (told == line) return;
    datafile.told.push_back(line);
    io->log_write(line.c_str());
}

// With both files held: settles a change that quib-admin left unfinished
// (finished or undone, and told in the log). True when the files may be
// used: nothing to settle, settled, a change file not of quib-admin's, or
// one this run may not act on (set aside, and told in the log).
static bool settle_held(bool* refused) {
    IntentPlan plan;
    IntentOutcome outcome = intent_settle("", &plan);
    *refused = outcome == INTENT_REFUSED || outcome == INTENT_SET_ASIDE;
    if (outcome != INTENT_NONE && outcome != INTENT_REFUSED && outcome != INTENT_SET_ASIDE)
        io->log_write(intent_describe(plan, outcome).c_str());
    for (const IntentSetAside& file : plan.set_aside) log_once(intent_set_aside_line(file));
    return outcome == INTENT_NONE || outcome == INTENT_FINISH || outcome == INTENT_UNDO || *refused;
}

static bool pair_read(void* context, bool voters, int64_t index, uint8_t* bytes, size_t size) {
    HeldPair* pair = static_cast<HeldPair*>(context);
    return datafile_read_record(voters ? pair->voters : pair->questions, index, bytes, size);
}

static bool pair_write(void* context, bool voters, int64_t index, const uint8_t* bytes, size_t size) {
    HeldPair* pair = static_cast<HeldPair*>(context);
    return datafile_write_record(voters ? pair->voters : pair->questions, index, bytes, size);
}

static bool pair_sync(void* context) {
    HeldPair* pair = static_cast<HeldPair*>(context);
    return door_shared_sync(pair->questions->handle) && door_shared_sync(pair->voters->handle);
}

// The journal's reads and writes of the records of the two files held.
JournalData datafile_journal_data(HeldPair* pair) {
    return JournalData{pair, pair_read, pair_write, pair_sync};
}

// With both files held: finishes a vote a stopped node left half-written
// (told in the log).
static void settle_journal(ExclusiveFile* questions, ExclusiveFile* voters, const JournalLook* look = nullptr) {
    HeldPair pair{questions, voters};
    JournalEntry entry;
    JournalOutcome outcome = journal_settle("", datafile_journal_data(&pair), JOURNAL_SETTLE, &entry, look);
    if (outcome != JOURNAL_NONE) io->log_write(journal_describe(outcome, entry).c_str());
}

// How many changes left unfinished one open settles at most: each replaces
// the files, and a new one would have to be made and stopped meanwhile.
constexpr int SETTLE_ROUNDS = 3;

// Opens both files, settling first a change left unfinished in them: the
// files are then opened again, as the settled change replaced them.
static int open_pair_settled(const char* first, ExclusiveFile* a, const char* second, ExclusiveFile* b,
                             const DoorTimer* patience) {
    for (int round = 0; round < SETTLE_ROUNDS; ++round) {
        // Holding the question file, the change file and the journal are
        // looked at while the voter file is waited for (see JournalLook).
        JournalLook look;
        const bool looked = strcmp(first, QUESTION_FILE) == 0;
        int missing = open_pair_within(first, a, second, b, patience, looked ? &look : nullptr);
        if (missing != 0) return missing;
        if (looked ? !look.change : !intent_present("")) {
            settle_journal(a, b, looked ? &look : nullptr);
            return 0;
        }
        bool refused = false;
        bool usable = settle_held(&refused);
        if (refused) {
            settle_journal(a, b);
            return 0;  // nothing was renamed: the files stay open
        }
        close_exclusive(a);
        close_exclusive(b);
        if (!usable) return 1;
    }
    return 1;
}

// Opens a data file exclusively, waiting up to 20 seconds while it is held.
// A change left unfinished in the data files (see app/intent.h) is settled
// first, with both files held, never one waited for while the other is.
// Where the file is only read ("r+b"), the change file is looked for just
// before the lock is asked for rather than once it is held: the look does
// not lengthen the hold then (on a share it is one more round trip while
// every other node waits), and a change begun in between can only make
// this one read show the files a moment early or late, never lose a write.
bool open_exclusive(const char* name, const char* mode, ExclusiveFile* file) {
    DoorTimer patience;
    timer_start(&patience, OPEN_RETRY_MS);
    const bool reading = mode != nullptr && strcmp(mode, "r+b") == 0;
    bool refused = false;  // a change file not of quib-admin's is looked at once
    for (int round = 0; round <= SETTLE_ROUNDS; ++round) {
        bool change = refused ? false : intent_present("");
        if (reading && !change) return open_within(name, &patience, file);
        if (!change) {
            if (!open_within(name, &patience, file)) return false;
            if (refused || !intent_present("")) return true;
            close_exclusive(file);
        }
        ExclusiveFile voters, questions;
        if (open_pair_within(QUESTION_FILE, &questions, VOTER_FILE, &voters, &patience) != 0) return false;
        bool usable = settle_held(&refused);
        if (usable) settle_journal(&questions, &voters);
        journal_release();
        close_exclusive(&voters);
        close_exclusive(&questions);
        if (!usable) return false;
        if (refused) return open_within(name, &patience, file);
    }
    return false;
}

// Opens both files within 20 seconds, a change left in them settled first.
int open_exclusive_pair(const char* first, ExclusiveFile* a, const char* second, ExclusiveFile* b) {
    DoorTimer patience;
    timer_start(&patience, OPEN_RETRY_MS);
    return open_pair_settled(first, a, second, b, &patience);
}

// Number of whole records in the file.
int64_t datafile_record_count(ExclusiveFile* file, size_t size) {
    int64_t length = door_shared_size(file->handle);
    if (length <= 0) return 0;
    return length / static_cast<int64_t>(size);
}

// Reads one whole record.
bool datafile_read_record(ExclusiveFile* file, int64_t index, uint8_t* bytes, size_t size) {
    if (index < 0) return false;
    long n = door_shared_read_at(file->handle, static_cast<uint64_t>(index) * size, bytes, size);
    return n == static_cast<long>(size);
}

// Writes one whole record. A write that would make the file longer (an
// append, also one over a torn record at the end) and that the disk (or a
// file-size limit) cuts short is cut back to the old length, so the file
// never grows by part of a record.
bool datafile_write_record(ExclusiveFile* file, int64_t index, const uint8_t* bytes, size_t size) {
    if (index < 0) return false;
    uint64_t offset = static_cast<uint64_t>(index) * size;
    int64_t length = door_shared_size(file->handle);
    long n = door_shared_write_at(file->handle, offset, bytes, size);
    if (n == static_cast<long>(size)) return true;
    if (length >= 0 && offset + size > static_cast<uint64_t>(length))
        door_shared_truncate(file->handle, static_cast<uint64_t>(length));
    return false;
}

// Reads question n, telling the caller when it cannot.
bool read_question(int n, QuestionRecord* record) {
    ExclusiveFile file;
    if (!open_exclusive(QUESTION_FILE, "r+b", &file)) {
        io_printf("Unable to access the question file.\n\r");
        wait_for_enter();
        return false;
    }
    uint8_t bytes[QUESTION_RECORD_SIZE];
    if (n < 0 || n >= MAX_QUESTIONS || !datafile_read_record(&file, n, bytes, sizeof bytes)) {
        close_exclusive(&file);
        io_printf("Unable to read from question file.\n\r");
        wait_for_enter();
        return false;
    }
    close_exclusive(&file);
    record_question_decode(bytes, record);
    return true;
}

// True when the record's name field holds exactly `name`.
static bool voter_name_is(const VoterRecord* voter, const char* name) {
    size_t length = record_text_length(voter->name, sizeof voter->name);
    return length == strlen(name) && memcmp(voter->name, name, length) == 0;
}

// Voter records read by one call while the file is searched.
constexpr int64_t VOTER_BLOCK_RECORDS = 1024;

// The block of voter records being searched.
static struct VoterSearch {
    uint8_t block[VOTER_BLOCK_RECORDS * VOTER_RECORD_SIZE];
} voter_search;

// Finds or appends the caller's voter record. The file is read in blocks
// of whole records; a read that comes back short ends the search where the
// whole records end, as a record that cannot be read whole would.
bool open_voter_record() {
    ExclusiveFile file;
    if (!open_exclusive(VOTER_FILE, "a+b", &file)) return false;
    const char* name = door_control.user_name;
    int64_t count = datafile_record_count(&file, VOTER_RECORD_SIZE);
    if (count > MAX_VOTERS) count = MAX_VOTERS;
    uint8_t* block = voter_search.block;
    for (int64_t first = 0; first < count; first += VOTER_BLOCK_RECORDS) {
        int64_t wanted = count - first < VOTER_BLOCK_RECORDS ? count - first : VOTER_BLOCK_RECORDS;
        long n = door_shared_read_at(file.handle, static_cast<uint64_t>(first) * VOTER_RECORD_SIZE, block,
                                        static_cast<size_t>(wanted) * VOTER_RECORD_SIZE);
        int64_t whole = n > 0 ? n / static_cast<long>(VOTER_RECORD_SIZE) : 0;
        size_t name_length = strlen(name);
        for (int64_t i = 0; i < whole; ++i) {
            const uint8_t* record = block + i * VOTER_RECORD_SIZE;
            // The name field comes first: only a record whose name starts
            // like the caller's is decoded and compared whole.
            if (name_length > 0 && record[0] != static_cast<uint8_t>(name[0])) continue;
            VoterRecord voter;
            record_voter_decode(record, &voter);
            if (voter_name_is(&voter, name)) {
                quib.voter = voter;
                quib.voter_number = static_cast<int32_t>(first + i);
                close_exclusive(&file);
                return true;
            }
        }
        if (whole < wanted) break;
    }
    bool stored = false;
    if (count < MAX_VOTERS) {
        VoterRecord voter{};
        uint8_t bytes[VOTER_RECORD_SIZE];
        memcpy(voter.name, name, strnlen(name, sizeof voter.name - 1));
        record_voter_encode(&voter, bytes);
        if (datafile_write_record(&file, count, bytes, sizeof bytes)) {
            quib.voter = voter;
            quib.voter_number = static_cast<int32_t>(count);
            stored = true;
        }
    }
    close_exclusive(&file);
    return stored;
}
