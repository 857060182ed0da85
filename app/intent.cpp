// The change file: its text, and settling a change left unfinished.
#include "app/intent.h"

#include <algorithm>
#include <cstring>

#include "app/datafile.h"
#include <tessaline/tessaline.h>

const IntentFsOps* intent_fs = &intent_fs_posix_ops;

// The production table again.
void intent_fs_reset() {
    intent_fs = &intent_fs_posix_ops;
}

static const char INTENT_HEADER[] = "QUIB.CHG 1";
static const char TEMP_MARK[] = ".tmp-";
constexpr size_t TEMP_RANDOM = 6;  // the letters or digits mkostemp(3) puts in

// Byte by byte: xor, then multiply by FNV's 64-bit prime.
uint64_t intent_hash(uint64_t hash, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A hash as 16 lowercase hex digits.
static std::string hex64(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = digits[value & 15];
    return out;
}

// One header line, one line in words, one line per file, and the end mark.
std::string intent_encode(const Intent& intent) {
    std::string out = std::string(INTENT_HEADER) + "\nwhat " + intent.what + "\n";
    for (const IntentFile& f : intent.files)
        out += "file " + f.target + " " + f.temp + " " + std::to_string(f.size) + " " + hex64(f.hash) + "\n";
    return out + "end\n";
}

// True when `name` is one of the two data files.
static bool is_data_file(const std::string& name) {
    return name == QUESTION_FILE || name == VOTER_FILE;
}

// True when `name` is `base` + ".tmp-" + six letters or digits.
static bool is_temp_of(const std::string& name, const std::string& base) {
    size_t prefix = base.size() + sizeof TEMP_MARK - 1;
    if (name.size() != prefix + TEMP_RANDOM || name.compare(0, base.size(), base) != 0 ||
        name.compare(base.size(), sizeof TEMP_MARK - 1, TEMP_MARK) != 0)
        return false;
    for (size_t i = prefix; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// The temporary files of both data files and of the change file.
bool intent_is_temp_name(const std::string& name) {
    return is_temp_of(name, QUESTION_FILE) || is_temp_of(name, VOTER_FILE) || is_temp_of(name, INTENT_FILE);
}

// `text` split at its spaces (a double space gives an empty word).
static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == ' ') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// A decimal number of at most 12 digits.
static bool parse_size(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 12) return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Exactly 16 lowercase hex digits.
static bool parse_hash(const std::string& text, uint64_t* value) {
    if (text.size() != 16) return false;
    *value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        *value = *value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// "what TEXT": printable ASCII only.
static bool parse_what(const std::string& line, Intent* intent) {
    if (line.compare(0, 5, "what ") != 0 || line.size() - 5 > INTENT_WHAT_MAX) return false;
    intent->what = line.substr(5);
    for (char c : intent->what)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// "file TARGET TEMP SIZE HASH": a data file not named before, and a
// temporary file of its own.
static bool parse_file(const std::string& line, Intent* intent) {
    std::vector<std::string> w = words(line);
    IntentFile f;
    if (w.size() != 5 || w[0] != "file" || !is_data_file(w[1]) || !is_temp_of(w[2], w[1]) ||
        !parse_size(w[3], &f.size) || !parse_hash(w[4], &f.hash))
        return false;
    for (const IntentFile& earlier : intent->files)
        if (earlier.target == w[1]) return false;
    f.target = w[1];
    f.temp = w[2];
    intent->files.push_back(f);
    return true;
}

// Header, what, one or two files, end, each on its own line.
bool intent_decode(const std::string& text, Intent* intent) {
    *intent = Intent{};
    if (text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines(1);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n') lines.emplace_back();
        else lines.back() += text[i];
    }
    size_t n = lines.size();
    if (n < 4 || n > 3 + INTENT_MAX_FILES || lines[0] != INTENT_HEADER || lines[n - 1] != "end") return false;
    if (!parse_what(lines[1], intent)) return false;
    for (size_t i = 2; i + 1 < n; ++i)
        if (!parse_file(lines[i], intent)) return false;
    return true;
}

// dir/name, or name alone for the current directory.
std::string intent_path(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Anything at the change file's name.
bool intent_present(const std::string& dir) {
    return intent_fs->kind(intent_path(dir, INTENT_FILE).c_str()) != INTENT_PATH_NONE;
}

// True when the regular file at `path` holds exactly the new version.
static bool holds(const std::string& path, const IntentFile& f) {
    uint64_t size = 0, hash = 0;
    return intent_fs->digest(path.c_str(), &size, &hash) && size == f.size && hash == f.hash;
}

uint32_t intent_data_owner(const std::string& dir) {
    uint32_t uid = 0;
    for (const char* name : {QUESTION_FILE, VOTER_FILE})
        if (intent_fs->owner_of(intent_path(dir, name).c_str(), &uid)) return uid;
    return intent_fs->own_user();
}

// What is at `path` for `owner`: DOOR_FILE_MAY_ACT, DOOR_FILE_MISSING, or
// something this run may not act on, which is added to the plan's files
// set aside.
static int look(const std::string& path, uint32_t owner, IntentPlan* plan) {
    DoorFoundFile found{};
    int verdict = intent_fs->may_act_on(path.c_str(), owner, &found);
    if (verdict != DOOR_FILE_MAY_ACT && verdict != DOOR_FILE_MISSING)
        plan->set_aside.push_back(IntentSetAside{
            intent_fs->full_path(path),
            std::string(found.why) + (verdict == DOOR_FILE_FOREIGN ? ", the data files' owner" : "")});
    return verdict;
}

// Ready: the temporary file is ours and there whole. Done: it has been
// renamed over the target (its name is gone, or holds a file set aside, and
// the target holds the new version). `ours` tells whether a temporary file
// of ours is there (to be removed when the change is undone).
static IntentFileState file_state(const std::string& dir, const IntentFile& f, uint32_t owner, IntentPlan* plan,
                                  bool* ours) {
    std::string temp = intent_path(dir, f.temp);
    int verdict = look(temp, owner, plan);
    *ours = verdict == DOOR_FILE_MAY_ACT;
    if (*ours) return holds(temp, f) ? INTENT_FILE_READY : INTENT_FILE_LOST;
    return holds(intent_path(dir, f.target), f) ? INTENT_FILE_DONE : INTENT_FILE_LOST;
}

// Reads the change file: INTENT_NONE without one, INTENT_SET_ASIDE for one
// this run may not act on, INTENT_REFUSED (with the reason) for one not of
// ours, else INTENT_FINISH with the change read.
static IntentPlan read_intent(const std::string& dir, uint32_t owner) {
    IntentPlan plan;
    std::string path = intent_path(dir, INTENT_FILE);
    if (intent_fs->kind(path.c_str()) == INTENT_PATH_NONE) return plan;
    int verdict = look(path, owner, &plan);
    if (verdict == DOOR_FILE_MISSING) return plan;  // gone meanwhile
    std::string text;
    if (verdict != DOOR_FILE_MAY_ACT) {
        plan.outcome = INTENT_SET_ASIDE;
        plan.reason = plan.set_aside.back().why;
    } else if (!intent_fs->read(path.c_str(), INTENT_MAX_BYTES, &text) || !intent_decode(text, &plan.intent)) {
        plan.outcome = INTENT_REFUSED;
        plan.intent = Intent{};
        plan.reason = "it is not a change file of quib-admin's, or it names files other than the data files";
    } else {
        plan.outcome = INTENT_FINISH;
    }
    return plan;
}

// Reads and judges the change file; nothing is changed.
IntentPlan intent_plan(const std::string& dir) {
    uint32_t owner = intent_data_owner(dir);
    IntentPlan plan = read_intent(dir, owner);
    if (plan.outcome != INTENT_FINISH) return plan;
    std::string done, lost;
    for (const IntentFile& f : plan.intent.files) {
        bool ours = false;
        IntentFileState state = file_state(dir, f, owner, &plan, &ours);
        plan.states.push_back(state);
        plan.ours.push_back(ours);
        if (state == INTENT_FILE_DONE) done += (done.empty() ? "" : " and ") + f.target;
        if (state == INTENT_FILE_LOST) lost += (lost.empty() ? "" : " and ") + f.temp;
    }
    if (lost.empty()) {
        plan.outcome = INTENT_FINISH;
    } else if (done.empty()) {
        plan.outcome = INTENT_UNDO;
        plan.reason = lost + " is missing or damaged";
    } else {
        plan.outcome = INTENT_STUCK;
        plan.reason = done + " has its new contents, but " + lost + " is missing or damaged";
    }
    return plan;
}

// Lets the locked new files go.
static void release(std::vector<int>* handles) {
    for (int handle : *handles) door_shared_close(handle);
    handles->clear();
}

// Renames in every new version still waiting (each locked first, so that
// no node takes one before the last is in place), then removes the change
// file.
static IntentOutcome finish(const std::string& dir, const IntentPlan& plan) {
    std::vector<int> held;
    std::vector<const IntentFile*> waiting;
    for (size_t i = 0; i < plan.intent.files.size(); ++i) {
        const IntentFile& f = plan.intent.files[i];
        if (plan.states[i] != INTENT_FILE_READY) continue;  // renamed in already
        int handle = door_shared_open(intent_path(dir, f.temp).c_str(), false);
        if (handle < 0) {
            release(&held);
            return INTENT_FAILED;
        }
        held.push_back(handle);
        waiting.push_back(&f);
    }
    for (const IntentFile* f : waiting) {
        if (!intent_fs->rename(intent_path(dir, f->temp).c_str(), intent_path(dir, f->target).c_str())) {
            release(&held);
            return INTENT_FAILED;
        }
    }
    intent_fs->sync_dir(dir.empty() ? "." : dir.c_str());
    bool removed = intent_fs->remove(intent_path(dir, INTENT_FILE).c_str());
    intent_fs->sync_dir(dir.empty() ? "." : dir.c_str());
    release(&held);
    return removed ? INTENT_FINISH : INTENT_FAILED;
}

// Removes the new versions of ours still there, then the change file; a
// temporary file set aside stays where it is.
static IntentOutcome undo(const std::string& dir, const IntentPlan& plan) {
    for (size_t i = 0; i < plan.intent.files.size(); ++i) {
        std::string temp = intent_path(dir, plan.intent.files[i].temp);
        if (plan.ours[i] && !intent_fs->remove(temp.c_str())) return INTENT_FAILED;
    }
    bool removed = intent_fs->remove(intent_path(dir, INTENT_FILE).c_str());
    intent_fs->sync_dir(dir.empty() ? "." : dir.c_str());
    return removed ? INTENT_UNDO : INTENT_FAILED;
}

// Settles the change file by the plan.
IntentOutcome intent_settle(const std::string& dir, IntentPlan* plan) {
    IntentPlan found = intent_plan(dir);
    if (plan) *plan = found;
    if (found.outcome == INTENT_FINISH) return finish(dir, found);
    if (found.outcome == INTENT_UNDO) return undo(dir, found);
    return found.outcome;
}

// Our temporary names in the directory, less those a change file names;
// those this run may not act on are set aside.
std::vector<std::string> intent_stale(const std::string& dir, std::vector<IntentSetAside>* set_aside) {
    std::vector<std::string> names, stale;
    if (!intent_fs->list(dir.empty() ? "." : dir.c_str(), &names)) return stale;
    uint32_t owner = intent_data_owner(dir);
    IntentPlan plan = read_intent(dir, owner);
    std::sort(names.begin(), names.end());
    IntentPlan looks;
    for (const std::string& name : names) {
        if (!intent_is_temp_name(name)) continue;
        bool named = false;
        for (const IntentFile& f : plan.intent.files) named |= f.temp == name;
        if (named) continue;
        if (look(intent_path(dir, name), owner, &looks) == DOOR_FILE_MAY_ACT) stale.push_back(name);
    }
    if (set_aside) *set_aside = looks.set_aside;
    return stale;
}

// Words for the sysop.
std::string intent_describe(const IntentPlan& plan, IntentOutcome outcome) {
    std::string change = "the change \"" + plan.intent.what + "\" left unfinished in " + INTENT_FILE;
    switch (outcome) {
    case INTENT_NONE: return "";
    case INTENT_FINISH: return change + " was finished";
    case INTENT_UNDO: return change + " was undone (" + plan.reason + "): both data files are as they were before it";
    case INTENT_REFUSED: return std::string(INTENT_FILE) + " is ignored: " + plan.reason + "; remove it";
    case INTENT_SET_ASIDE:
        return plan.set_aside.empty() ? std::string(INTENT_FILE) + " is set aside: " + plan.reason
                                      : intent_set_aside_line(plan.set_aside.front());
    case INTENT_STUCK:
        return change + " can be neither finished nor undone: " + plan.reason +
               "; the data files are not used until it is removed by hand";
    case INTENT_FAILED:
        return change + " could not be settled (a lock, rename or removal failed); the data files are not used until it is";
    }
    return "";
}

// Where, what, and what to do.
std::string intent_set_aside_line(const IntentSetAside& file) {
    return file.path + " is set aside, " + file.why +
           ": it was not renamed in, installed or removed, and the data files are used as they are; "
           "look at it, then remove it (its owner or root can)";
}
