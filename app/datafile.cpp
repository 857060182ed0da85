// Exclusive access to the question and voter files.
#include "app/datafile.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/intent.h"
#include "app/io.h"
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

// Opens two files, waiting only while holding neither: the first is waited
// for, the second attempted once; when it is held, the first is let go and
// the second waited for instead, and so on, while `patience` runs.
static int open_pair_within(const char* first, ExclusiveFile* a, const char* second, ExclusiveFile* b,
                            const DoorTimer* patience) {
    const char* names[2] = {first, second};
    ExclusiveFile* files[2] = {a, b};
    a->handle = b->handle = -1;
    int wait_for = 0;
    for (;;) {
        if (!open_within(names[wait_for], patience, files[wait_for])) return wait_for + 1;
        int other = 1 - wait_for;
        int handle = try_open(names[other]);
        if (handle >= 0) {
            files[other]->handle = handle;
            return 0;
        }
        close_exclusive(files[wait_for]);
        if (handle == FILE_LOCK_FAILED) return other + 1;
        wait_for = other;
    }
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

// How many changes left unfinished one open settles at most: each replaces
// the files, and a new one would have to be made and stopped meanwhile.
constexpr int SETTLE_ROUNDS = 3;

// Opens both files, settling first a change left unfinished in them: the
// files are then opened again, as the settled change replaced them.
static int open_pair_settled(const char* first, ExclusiveFile* a, const char* second, ExclusiveFile* b,
                             const DoorTimer* patience) {
    for (int round = 0; round < SETTLE_ROUNDS; ++round) {
        int missing = open_pair_within(first, a, second, b, patience);
        if (missing != 0 || !intent_present("")) return missing;
        bool refused = false;
        bool usable = settle_held(&refused);
        if (refused) return 0;  // nothing was renamed: the files stay open
        close_exclusive(a);
        close_exclusive(b);
        if (!usable) return 1;
    }
    return 1;
}

// Opens a data file exclusively, waiting up to 20 seconds while it is held.
// A change left unfinished in the data files (see app/intent.h) is settled
// first, with both files held, never one waited for while the other is.
bool open_exclusive(const char* name, const char*, ExclusiveFile* file) {
    DoorTimer patience;
    timer_start(&patience, OPEN_RETRY_MS);
    bool refused = false;  // a change file not of quib-admin's is looked at once
    for (int round = 0; round <= SETTLE_ROUNDS; ++round) {
        if (!open_within(name, &patience, file)) return false;
        if (refused || !intent_present("")) return true;
        close_exclusive(file);
        ExclusiveFile voters, questions;
        if (open_pair_within(VOTER_FILE, &voters, QUESTION_FILE, &questions, &patience) != 0) return false;
        bool usable = settle_held(&refused);
        close_exclusive(&questions);
        close_exclusive(&voters);
        if (!usable) return false;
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
