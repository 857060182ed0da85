// A change to both data files that a crash cannot tear: the change file
// "QUIB.CHG" beside "QUIB.QST" and "QUIB.USR".
//
// Principles of operation
// - A change that replaces more than one data file (quib-admin's delete and
//   reset) writes every new version to a temporary file of its own
//   ("QUIB.QST.tmp-" and six letters or digits) and syncs it; then the
//   change file, naming each target, its temporary file and the size and
//   FNV-1a hash of the new contents, is written beside them the same way
//   and renamed into place, and the directory synced. From then on the
//   change is decided. The temporary files are renamed over their targets
//   one after the other; the change file is removed last.
// - Whoever next holds both data files (a node of the door, or quib-admin)
//   and finds a change file settles it before reading either file:
//     every new version still there (its temporary file whole, or already
//     renamed in): the renames still to do are done (the change finished);
//     some missing or damaged and none renamed in yet: the temporary files
//     are removed (the change undone; both files are as before it);
//     some renamed in and others lost: nothing can make the pair whole
//     without guessing, so nothing is touched and the files are not used.
//   Every step of settling leaves a state that settles the same way, so a
//   crash while settling is settled again by the next holder.
// - The change file names only the two data files and temporary files of
//   the pattern above, all in its own directory; a change file that is not
//   whole or names anything else is refused (left alone, and nothing is
//   renamed because of it).
// - The directory may be one that other users can write to. The change file
//   and every temporary file count only when door_file_may_act_on allows
//   them for the data files' owner (the owner of QUIB.QST, else of
//   QUIB.USR, else this run's user, who would make them): a regular file of
//   that user's, not a link, with one name. Anything else is set aside: it
//   is never renamed in, installed or removed, the door goes on with the
//   data files as they are, and the file is named (full path, owner, what
//   to do) in intent_set_aside_lines. A temporary file set aside counts as
//   not there. Root is no exception.
// - The temporary files are written only while their targets are held, so
//   one found by whoever holds both files (and has settled any change) is
//   left by a run that was stopped: intent_stale lists those that may be
//   removed, and those set aside.
// - The system calls are behind one table, intent_fs (production:
//   app/intent_posix.cpp); the temporary files are locked through the kit
//   before they are renamed in, so that no node uses a new file before the
//   whole change is in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tessaline/shared_file.h>

constexpr const char* INTENT_FILE = "QUIB.CHG";
constexpr int INTENT_MAX_FILES = 2;
constexpr size_t INTENT_MAX_BYTES = 4096;    // a change file is never longer
constexpr size_t INTENT_WHAT_MAX = 60;       // characters of the change in words
constexpr uint64_t INTENT_HASH_START = 0xcbf29ce484222325ull;  // FNV-1a's offset basis

// One file of a change: its new version, waiting under its temporary name.
struct IntentFile {
    std::string target;  // "QUIB.QST" or "QUIB.USR"
    std::string temp;    // target + ".tmp-" + six letters or digits
    uint64_t size{0};    // bytes of the new version
    uint64_t hash{0};    // FNV-1a of the new version
};

// A change to the data files, as the change file records it.
struct Intent {
    std::string what;  // the change in words ("delete 3")
    std::vector<IntentFile> files;
};

enum IntentOutcome : int {
    INTENT_NONE = 0,  // no change file
    INTENT_FINISH,    // the change is (or would be) finished
    INTENT_UNDO,      // the change is (or would be) undone
    INTENT_REFUSED,   // a change file that is not one of ours: left alone
    INTENT_STUCK,     // neither finished nor undone without guessing: left as it is
    INTENT_FAILED,    // a lock, rename or removal failed: left to be settled again
    INTENT_SET_ASIDE, // a change file this run may not act on (another user's, a link...): left alone
};

// A file found that this run may not act on.
struct IntentSetAside {
    std::string path;  // its full path
    std::string why;   // what it is ("owned by user 65534 (nobody), not by user 1000 (bbs)")
};

// Where one file of a change stands.
enum IntentFileState : int {
    INTENT_FILE_READY = 0,  // its new version waits whole under its temporary name
    INTENT_FILE_DONE,       // renamed in: the name is gone and the target holds the new version
    INTENT_FILE_LOST,       // neither
};

// What settling would do, and why.
struct IntentPlan {
    IntentOutcome outcome{INTENT_NONE};
    Intent intent;
    std::string reason;  // for refused, stuck and set-aside change files
    std::vector<IntentFileState> states;  // one per file of the change, once read
    std::vector<bool> ours;  // per file: its temporary file is there and may be removed
    std::vector<IntentSetAside> set_aside;  // the change file or temporary files left alone
};

// What is at a path (a symbolic link is never followed).
enum IntentPathKind : int {
    INTENT_PATH_NONE = 0,  // nothing
    INTENT_PATH_FILE,      // a regular file
    INTENT_PATH_OTHER,     // a link, a directory, ...
};

struct IntentFsOps {
    // What is at `path`.
    IntentPathKind (*kind)(const char* path);
    // Whether this run may act on the file at `path` for `owner`
    // (door_file_may_act_on); a DoorFileVerdict.
    int (*may_act_on)(const char* path, uint32_t owner, DoorFoundFile* found);
    // The owner of the regular file at `path` (a link is not followed);
    // false when there is none.
    bool (*owner_of)(const char* path, uint32_t* uid);
    // This run's effective user.
    uint32_t (*own_user)();
    // `path` with the current directory in front when it is relative.
    std::string (*full_path)(const std::string& path);
    // Reads the regular file at `path` whole, never through a link; false
    // when it cannot or it has more than `max` bytes.
    bool (*read)(const char* path, size_t max, std::string* bytes);
    // Size and FNV-1a hash of the regular file at `path`, never through a
    // link; false when it cannot be read.
    bool (*digest)(const char* path, uint64_t* size, uint64_t* hash);
    // rename(2).
    bool (*rename)(const char* from, const char* to);
    // Removes the name (a link itself, never what it points to).
    bool (*remove)(const char* path);
    // Makes the directory's entries last (fsync).
    void (*sync_dir)(const char* dir);
    // The names in the directory; false when it cannot be read.
    bool (*list)(const char* dir, std::vector<std::string>* names);
};

extern const IntentFsOps intent_fs_posix_ops;
// The table in use (the production one unless a test installed another).
extern const IntentFsOps* intent_fs;
// Puts the production table back.
void intent_fs_reset();

// FNV-1a over the bytes, continuing from `hash`.
uint64_t intent_hash(uint64_t hash, const uint8_t* bytes, size_t size);
// The change file's text.
std::string intent_encode(const Intent& intent);
// Reads a change file's text; false when it is not one this program writes
// (damaged, cut short, or naming files other than its own).
bool intent_decode(const std::string& text, Intent* intent);
// True when `name` is one of the temporary files of the data files or of
// the change file.
bool intent_is_temp_name(const std::string& name);
// `name` in `dir` ("" or "." for the current directory).
std::string intent_path(const std::string& dir, const std::string& name);

// True when anything stands at the change file's name in `dir`.
bool intent_present(const std::string& dir);
// What settling the change file in `dir` would do; changes nothing.
IntentPlan intent_plan(const std::string& dir);
// With both data files held: finishes or undoes the change recorded in
// `dir` (see above). The outcome is INTENT_FINISH or INTENT_UNDO when done;
// *plan (when given) receives what was found.
IntentOutcome intent_settle(const std::string& dir, IntentPlan* plan = nullptr);
// Temporary files in `dir` that no change file names (with both data files
// held and any change settled: left by a run that was stopped) and that
// may be removed; those this run may not act on go to `set_aside`.
std::vector<std::string> intent_stale(const std::string& dir, std::vector<IntentSetAside>* set_aside = nullptr);
// The user whose files the data files in `dir` are: the owner of QUIB.QST,
// else of QUIB.USR, else this run's user.
uint32_t intent_data_owner(const std::string& dir);
// One line for the sysop on what settling did or found.
std::string intent_describe(const IntentPlan& plan, IntentOutcome outcome);
// One line for the sysop on a file set aside: its full path, what it is,
// and what to do.
std::string intent_set_aside_line(const IntentSetAside& file);
