// Exclusive access to the question and voter files.
#include "app/datafile.h"

#include <cstring>

#include "app/io.h"
#include "app/quib.h"
#include "kit/tessaline.h"

// Opens a data file exclusively, waiting up to 20 seconds while it is held.
bool open_exclusive(const char* name, const char*, ExclusiveFile* file) {
    file->handle = -1;
    Timer patience;
    timer_start(&patience, OPEN_RETRY_MS);
    for (;;) {
        int handle = host.filelock->open_locked(name, false);
        if (handle == FILE_LOCK_FAILED) {
            // Missing (or not openable as it is): the attempt that creates
            // it. Another node may have just created it and hold it: then
            // it is waited for like any held file.
            handle = host.filelock->open_locked(name, true);
            if (handle == FILE_LOCK_FAILED) return false;
        }
        if (handle >= 0) {
            file->handle = handle;
            return true;
        }
        if (timer_elapsed(&patience)) break;  // held too long
        io->kernel();
        io->sleep(OPEN_PAUSE_MS);
    }
    // Last attempt, after 20 seconds of waiting.
    int handle = host.filelock->open_locked(name, true);
    if (handle < 0) return false;
    file->handle = handle;
    return true;
}

// Closes a data file, releasing it.
void close_exclusive(ExclusiveFile* file) {
    if (file->handle >= 0) host.filelock->close(file->handle);
    file->handle = -1;
}

// Number of whole records in the file.
int64_t datafile_record_count(ExclusiveFile* file, size_t size) {
    int64_t length = host.filelock->size(file->handle);
    if (length <= 0) return 0;
    return length / static_cast<int64_t>(size);
}

// Reads one whole record.
bool datafile_read_record(ExclusiveFile* file, int64_t index, uint8_t* bytes, size_t size) {
    if (index < 0) return false;
    long n = host.filelock->read_at(file->handle, static_cast<uint64_t>(index) * size, bytes, size);
    return n == static_cast<long>(size);
}

// Writes one whole record.
bool datafile_write_record(ExclusiveFile* file, int64_t index, const uint8_t* bytes, size_t size) {
    if (index < 0) return false;
    long n = host.filelock->write_at(file->handle, static_cast<uint64_t>(index) * size, bytes, size);
    return n == static_cast<long>(size);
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

// Finds or appends the caller's voter record.
bool open_voter_record() {
    ExclusiveFile file;
    if (!open_exclusive(VOTER_FILE, "a+b", &file)) return false;
    const char* name = door_control.user_name;
    int64_t count = datafile_record_count(&file, VOTER_RECORD_SIZE);
    if (count > MAX_VOTERS) count = MAX_VOTERS;
    uint8_t bytes[VOTER_RECORD_SIZE];
    for (int64_t i = 0; i < count; ++i) {
        if (!datafile_read_record(&file, i, bytes, sizeof bytes)) break;
        VoterRecord voter;
        record_voter_decode(bytes, &voter);
        if (voter_name_is(&voter, name)) {
            quib.voter = voter;
            quib.voter_number = static_cast<int32_t>(i);
            close_exclusive(&file);
            return true;
        }
    }
    bool stored = false;
    if (count < MAX_VOTERS) {
        VoterRecord voter{};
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
