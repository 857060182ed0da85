// The question and voter files as quib-admin reads and replaces them.
//
// Principles of operation
// - A file is taken with the same exclusive whole-file lock the door takes
//   (host.filelock); while a node holds it, the wait is one lock request
//   queued behind it for up to 20 seconds, then given up with a clear
//   message.
// - Commands that only read take one file at a time under a shared lock
//   (one request too), read it whole and let it go before formatting
//   anything. Commands that change both files take the question file
//   first, then the voter file, as the door's vote does (the order every
//   holder of both keeps), and hold both while the new versions are written
//   and renamed in.
// - A change to both files is recorded in the change file while its files
//   are renamed in (app/intent.h); every command settles a change left
//   unfinished before it reads either file.
// - A file that does not exist reads as empty; it is never created here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/records.h"

constexpr uint32_t ADMIN_LOCK_WAIT_MS = 20000;  // how long a held file is waited for
constexpr uint32_t ADMIN_LOCK_PAUSE_MS = 50;    // pause between two attempts where no request can be queued
// The most a data file is read into memory: far beyond what the door ever
// writes (7080000 bytes for 30000 voters); a bigger file is damage.
constexpr int64_t ADMIN_READ_MAX = 64 * 1024 * 1024;

// Both files' contents, as bytes.
struct AdminData {
    std::vector<uint8_t> questions;  // QUIB.QST
    std::vector<uint8_t> voters;     // QUIB.USR
};

// One data file held under its lock (handle -1: missing or not held).
struct AdminFile {
    std::string path;
    int handle{-1};
    bool missing{false};
    int error{0};  // why it could not be opened (errno), for ADMIN_NO_ACCESS
};

enum AdminLockResult : int {
    ADMIN_LOCKED = 0,   // held (or missing, see AdminFile::missing)
    ADMIN_HELD = 1,     // a node held it for the whole 20 seconds
    ADMIN_NO_ACCESS = 2 // exists but cannot be opened for reading and writing
};

// Path of `name` in `dir` ("" or "." for the current directory).
std::string admin_path(const std::string& dir, const char* name);
// `path` made absolute with the current directory ("" and "." are the
// current directory itself).
std::string admin_full_path(const std::string& path);
// Locks the file at `path`, waiting while a node holds it.
AdminLockResult admin_lock(const std::string& path, AdminFile* file);
// Reads the locked file whole (a missing file is empty); false with the
// message in *error on a read error or a file over ADMIN_READ_MAX bytes.
bool admin_read(const AdminFile* file, std::vector<uint8_t>* bytes, std::string* error);
// Lets the file go.
void admin_unlock(AdminFile* file);
// The message for a lock that failed: held too long, or the system's
// reason `error` for a file that could not be opened.
std::string admin_lock_message(AdminLockResult result, const std::string& path, int error = 0);
// The system's reason in words; a link refused by O_NOFOLLOW says so.
std::string admin_reason(int error);
// When `error` is ENOTCONN ("Transport endpoint is not connected", what a
// GlusterFS mount answers once it has lost its server for longer than its
// ping timeout, and from then on): the system's text and the advice to
// remount; else "".
std::string admin_mount_lost(int error);

// One file to replace: its path and new contents.
struct AdminWrite {
    const std::string* path;
    const std::vector<uint8_t>* bytes;
};
// New files renamed in and still held under the lock, so that no node uses
// one before the whole change is in place; released when this goes away.
struct AdminHeld {
    std::vector<int> handles;
    ~AdminHeld();
};
// A replacement of several files recorded in the change file "QUIB.CHG"
// (app/intent.h) while they are renamed in, so that a run stopped between
// two renames is finished or undone by whoever comes next.
struct AdminIntent {
    std::string dir;   // the data directory, where every file replaced is
    std::string what;  // the change in words ("delete 3")
    // When the first rename fails: the change file is removed, so nothing
    // changes (true), or kept, so that the next run finishes the change.
    bool withdraw_on_failure{true};
};
// What a replacement did: how many files were renamed in, and the new
// versions left waiting for the change file when a rename failed.
struct AdminReplaced {
    size_t committed{0};
    std::vector<std::string> waiting;
    // Every file was renamed in, but the change file could not be removed
    // after them: why ("" when it was, or there was none).
    std::string intent_left;
};
// Replaces the files whole: every new version is written and synced
// first, then all are renamed in one after the other, so a failure while
// writing (a full disk) changes none of them. False with a message.
// With `held`, each new file is locked before it is renamed in and kept
// locked there. With `intent`, the change file is written and synced
// before the first rename and removed after the last; a rename that fails
// after the first leaves it (and the new versions still waiting) in place,
// to be finished by whoever comes next. A change file that cannot be
// removed at the end is said in `replaced->intent_left` (the replacement
// itself is done: true).
bool admin_replace(const std::vector<AdminWrite>& writes, std::string* error, AdminReplaced* replaced = nullptr,
                   AdminHeld* held = nullptr, const AdminIntent* intent = nullptr);

// Number of whole question records (however many the file holds).
int admin_question_count(const AdminData& data);
// Number of whole voter records.
int admin_voter_count(const AdminData& data);
// Question record `index` (which must be a whole record of the file).
QuestionRecord admin_question(const AdminData& data, int index);
// Writes question record `index` back into the bytes.
void admin_put_question(AdminData* data, int index, const QuestionRecord& record);
