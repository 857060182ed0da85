// Running quib-admin's commands on the files: locks, reads, the pure cores
// (view, export, change, check), and the replacement of changed files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/change.h"
#include "admin/check.h"
#include "admin/cli.h"
#include "admin/export.h"
#include "admin/files.h"
#include "admin/host.h"
#include "admin/share_check.h"
#include "admin/text.h"
#include "admin/view.h"
#include "app/datafile.h"
#include "app/intent.h"
#include "app/journal.h"
#include "kit/tessaline.h"
#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

// A command's place: the paths and where messages go.
struct CommandRun {
    const AdminCommand& command;
    std::string questions_path;
    std::string voters_path;
    std::string* out;
    std::string* err;
    bool utf8;  // the terminal's character set
};

// Writes a message and returns the usage/access status.
static int failure(CommandRun* run, const std::string& message) {
    *run->err += "quib-admin: " + message + "\n";
    return ADMIN_EXIT_USAGE;
}

// Both files, locked question file first and voter file second, as a vote
// takes them (waiting for the voter file while holding the question file
// is safe only because every holder of both keeps that order); kept locked
// for a change.
struct BothLocked {
    AdminFile questions;
    AdminFile voters;
    ~BothLocked() {
        admin_unlock(&voters);
        admin_unlock(&questions);
    }
};

// What lock_both does about a change left unfinished in the files (see
// app/intent.h) and about temporary files left by a stopped run.
struct Settling {
    bool settle{true};   // finish or undo the change (else only look at it)
    bool clean{false};   // remove the stale temporary files
    bool usable{true};   // false: a change could be neither finished nor undone
    std::vector<AdminProblem> found;  // what was found, and done
};

// The change file's state (what settling did, or would do) as a problem.
static AdminProblem intent_problem(const IntentPlan& plan, IntentOutcome outcome) {
    std::string change = "the change \"" + plan.intent.what + "\" was left unfinished by a run that was stopped";
    switch (outcome) {
    case INTENT_FINISH: return {INTENT_FILE, change, true, "change finished"};
    case INTENT_UNDO:
        return {INTENT_FILE, change + " (" + plan.reason + ")", true, "change undone, both files as before it"};
    case INTENT_REFUSED:
        return {INTENT_FILE, "ignored by the door and by quib-admin: " + plan.reason + "; remove it", false, ""};
    case INTENT_STUCK:
        return {INTENT_FILE,
                change + ", and it can be neither finished nor undone: " + plan.reason +
                    "; the door does not use the data files until it is removed by hand",
                false, ""};
    default:
        return {INTENT_FILE,
                change + ", and it could not be settled now (a lock, rename or removal failed); the door does not "
                         "use the data files until it is",
                false, ""};
    }
}

// A file this run may not act on, as a problem: where it is, who owns it,
// and what to do.
static AdminProblem set_aside_problem(const IntentSetAside& file) {
    return {file.path,
            "set aside, " + file.why +
                ": the door and quib-admin leave it alone and use the data files as they are; look at it, then "
                "remove it (its owner or root can)",
            false, "", true};
}

// With both files held: settles (or, without `settle`, only looks at) a
// change left unfinished. True when settling it replaced the files.
static bool settle_change(CommandRun* run, Settling* settling) {
    const std::string& dir = run->command.dir;
    if (!intent_present(dir)) return false;
    IntentPlan plan;
    IntentOutcome outcome = settling->settle ? intent_settle(dir, &plan) : (plan = intent_plan(dir)).outcome;
    if (outcome != INTENT_SET_ASIDE) settling->found.push_back(intent_problem(plan, outcome));
    for (const IntentSetAside& file : plan.set_aside) settling->found.push_back(set_aside_problem(file));
    if (!settling->settle) return false;
    if (outcome == INTENT_STUCK || outcome == INTENT_FAILED) settling->usable = false;
    return outcome == INTENT_FINISH || outcome == INTENT_UNDO;
}

// The locked files' records, as the vote journal reads and writes them.
static bool held_read(void* context, bool voters, int64_t index, uint8_t* bytes, size_t size) {
    BothLocked* files = static_cast<BothLocked*>(context);
    int handle = (voters ? files->voters : files->questions).handle;
    if (handle < 0 || index < 0) return false;
    return host.filelock->read_at(handle, static_cast<uint64_t>(index) * size, bytes, size) == static_cast<long>(size);
}
static bool held_write(void* context, bool voters, int64_t index, const uint8_t* bytes, size_t size) {
    BothLocked* files = static_cast<BothLocked*>(context);
    int handle = (voters ? files->voters : files->questions).handle;
    if (handle < 0 || index < 0) return false;
    return host.filelock->write_at(handle, static_cast<uint64_t>(index) * size, bytes, size) == static_cast<long>(size);
}
static bool held_sync(void* context) {
    BothLocked* files = static_cast<BothLocked*>(context);
    for (const AdminFile* f : {&files->questions, &files->voters})
        if (f->handle >= 0 && host.filelock->sync && !host.filelock->sync(f->handle)) return false;
    return true;
}

// A record of the files as read into memory (for a look at the journal).
static bool memory_read(void* context, bool voters, int64_t index, uint8_t* bytes, size_t size) {
    const AdminData* data = static_cast<const AdminData*>(context);
    const std::vector<uint8_t>& file = voters ? data->voters : data->questions;
    if (index < 0 || static_cast<uint64_t>(index + 1) * size > file.size()) return false;
    memcpy(bytes, file.data() + static_cast<size_t>(index) * size, size);
    return true;
}

// With both files held: finishes (or, without `settle`, only reports) a
// vote a stopped node left half-written. Any entry is marked done on the
// disk before anything else changes the files, so that no entry outlives a
// change it predates.
static void settle_journal(CommandRun* run, BothLocked* files, Settling* settling) {
    const std::string& dir = run->command.dir;
    JournalEntry entry;
    auto words = [&](const JournalEntry& e) {
        return "the vote on question " + std::to_string(e.question + 1) + " of voter record " +
               std::to_string(e.voter + 1) + " was left half-written by a node that was stopped";
    };
    JournalData data{files, held_read, held_write, held_sync};
    JournalOutcome outcome = journal_settle(dir, data, settling->settle ? JOURNAL_SETTLE_ALL : JOURNAL_LOOK, &entry);
    journal_release();
    switch (outcome) {
    case JOURNAL_NONE: break;
    case JOURNAL_FINISHED: settling->found.push_back({JOURNAL_FILE, words(entry), true, "vote finished"}); break;
    case JOURNAL_DISCARDED:
        settling->found.push_back({JOURNAL_FILE, "held an entry that does not fit the data files (or was torn)", true,
                                   "set aside, the data files left as they are"});
        break;
    case JOURNAL_FAILED:
        settling->found.push_back({JOURNAL_FILE, words(entry) + ", and it could not be finished now (a read or write "
                                                 "failed)", false, ""});
        settling->usable = false;
        break;
    }
}

// Temporary files left by a stopped run: reported, and removed when
// cleaning; those this run may not act on are reported and left alone.
static void clean_temporaries(CommandRun* run, Settling* settling) {
    std::vector<IntentSetAside> set_aside;
    for (const std::string& name : intent_stale(run->command.dir, &set_aside)) {
        settling->found.push_back({name, "temporary file left by a run that was stopped", true, "removed"});
        if (settling->clean) admin_host->discard(admin_path(run->command.dir, name.c_str()));
    }
    for (const IntentSetAside& file : set_aside) settling->found.push_back(set_aside_problem(file));
}

// Tells on standard error what settling did (every command but check); a
// non-zero status when the files must not be used.
static int tell_settled(CommandRun* run, const Settling& settling) {
    for (const AdminProblem& p : settling.found)
        if (p.where == INTENT_FILE || p.where == JOURNAL_FILE || p.set_aside)
            *run->err += "quib-admin: " + p.where + ": " + p.what + (p.repairable ? ": " + p.repair : "") + "\n";
    if (!settling.usable) return failure(run, "nothing was done (quib-admin check tells more)");
    return ADMIN_EXIT_OK;
}

// Locks and reads both files; a change left unfinished in them is settled
// first (and both are locked again, as settling replaced them).
static int lock_both(CommandRun* run, BothLocked* files, AdminData* data, Settling* settling) {
    bool settled = false;
    for (int round = 0; round < 3 && !settled; ++round) {
        AdminLockResult locked = admin_lock(run->questions_path, &files->questions);
        if (locked != ADMIN_LOCKED)
            return failure(run, admin_lock_message(locked, run->questions_path, files->questions.error));
        locked = admin_lock(run->voters_path, &files->voters);
        if (locked != ADMIN_LOCKED)
            return failure(run, admin_lock_message(locked, run->voters_path, files->voters.error));
        settled = !settle_change(run, settling);
        if (!settled) {
            admin_unlock(&files->voters);
            admin_unlock(&files->questions);
        }
    }
    if (!settled) return failure(run, "the data files were changed again and again meanwhile; nothing was done");
    if (settling->usable) settle_journal(run, files, settling);
    if (settling->usable) clean_temporaries(run, settling);
    std::string error;
    if (!admin_read(&files->voters, &data->voters, &error)) return failure(run, error);
    if (!admin_read(&files->questions, &data->questions, &error)) return failure(run, error);
    return ADMIN_EXIT_OK;
}

// Locks and reads both files for a change: a change left unfinished is
// settled and stale temporary files are removed first.
static int lock_both_for_change(CommandRun* run, BothLocked* files, AdminData* data) {
    Settling settling;
    settling.clean = true;
    if (int status = lock_both(run, files, data, &settling)) return status;
    return tell_settled(run, settling);
}

// Reads one file whole under its lock, held only for the read. A change
// left unfinished (or a vote left half-written) is settled first, with
// both files held.
static int read_one(CommandRun* run, const std::string& path, std::vector<uint8_t>* bytes) {
    AdminFile file;
    AdminLockResult locked = admin_lock(path, &file);
    if (locked != ADMIN_LOCKED) return failure(run, admin_lock_message(locked, path, file.error));
    if (intent_present(run->command.dir) || journal_pending(run->command.dir)) {
        admin_unlock(&file);
        BothLocked files;
        AdminData data;
        Settling settling;
        if (int status = lock_both(run, &files, &data, &settling)) return status;
        if (int status = tell_settled(run, settling)) return status;
        *bytes = path == run->voters_path ? data.voters : data.questions;
        return ADMIN_EXIT_OK;
    }
    std::string error;
    bool ok = admin_read(&file, bytes, &error);
    admin_unlock(&file);
    if (!ok) return failure(run, error);
    return ADMIN_EXIT_OK;
}

// True when this user could settle a change left in the data files: write
// both files (or make them) and their directory.
static bool may_settle(CommandRun* run) {
    std::string dir = run->command.dir.empty() ? "." : run->command.dir;
    if (!admin_host->may_write(dir.c_str())) return false;
    for (const std::string* path : {&run->voters_path, &run->questions_path})
        if (admin_host->exists(path->c_str()) && !admin_host->may_write(path->c_str())) return false;
    return true;
}

// Reads one file for a reader: opened for reading only, under a shared
// lock (a missing file is empty). `unlocked` collects the files the file
// system would not lock for reading.
static int read_shared(CommandRun* run, const std::string& path, std::vector<uint8_t>* bytes,
                       std::vector<std::string>* unlocked) {
    bytes->clear();
    bool locked = true;
    int handle = admin_host->open_shared(path.c_str(), ADMIN_LOCK_WAIT_MS, &locked);
    if (handle == FILE_LOCK_BUSY) return failure(run, admin_lock_message(ADMIN_HELD, path));
    if (handle < 0) {
        int error = errno;
        if (!admin_host->exists(path.c_str())) return ADMIN_EXIT_OK;
        return failure(run, "cannot open " + path + " for reading: " + admin_reason(error));
    }
    if (!locked) unlocked->push_back(path);
    AdminFile file{path, handle, false};
    std::string error;
    bool ok = admin_read(&file, bytes, &error);
    admin_unlock(&file);
    if (!ok) return failure(run, error);
    return ADMIN_EXIT_OK;
}

// The file a reader reads for `target` while a change is left unfinished:
// its new version when that still waits under its temporary name (the
// change finished, as `plan` says it would be), else the target.
static std::string reader_source(CommandRun* run, const IntentPlan& plan, const std::string& target) {
    if (plan.outcome != INTENT_FINISH) return target;
    for (size_t i = 0; i < plan.intent.files.size(); ++i) {
        const IntentFile& f = plan.intent.files[i];
        if (intent_path(run->command.dir, f.target) == target && plan.states[i] == INTENT_FILE_READY)
            return intent_path(run->command.dir, f.temp);
    }
    return target;
}

// Reads what list, show and export need (the voters only with `voters`)
// with read access alone. A change left unfinished, or a vote left
// half-written, is settled first when
// this user may (as every command does); a reader that may not reads what
// the change will give once settled, says so, and leaves the change file
// for a node or a user who may write; one that can be neither finished
// nor undone is not shown at all.
static int read_for_reader(CommandRun* run, bool voters, AdminData* data) {
    const std::string& dir = run->command.dir;
    IntentPlan plan;
    if (!intent_present(dir) && journal_pending(dir) && may_settle(run)) {
        BothLocked files;
        Settling settling;
        if (int status = lock_both(run, &files, data, &settling)) return status;
        return tell_settled(run, settling);
    }
    if (intent_present(dir)) {
        if (may_settle(run)) {
            BothLocked files;
            Settling settling;
            if (int status = lock_both(run, &files, data, &settling)) return status;
            return tell_settled(run, settling);
        }
        plan = intent_plan(dir);
        std::string change = std::string(INTENT_FILE) + ": the change \"" + plan.intent.what +
                             "\" was left unfinished by a run that was stopped";
        std::string settler = " (a node, or quib-admin run by a user who may write the data files, does it)";
        switch (plan.outcome) {
        case INTENT_NONE: break;  // settled meanwhile
        case INTENT_FINISH: *run->err += "quib-admin: " + change + "; shown as it is once finished" + settler + "\n"; break;
        case INTENT_UNDO:
            *run->err += "quib-admin: " + change + " (" + plan.reason + "); shown as it is once undone" + settler + "\n";
            break;
        case INTENT_REFUSED:
            *run->err += "quib-admin: " + std::string(INTENT_FILE) + " is ignored by the door and by quib-admin: " +
                         plan.reason + "; remove it\n";
            break;
        case INTENT_SET_ASIDE: break;  // told below
        default:
            return failure(run, change + ", and it can be neither finished nor undone: " + plan.reason +
                                    "; nothing is shown (quib-admin check tells more)");
        }
        for (const IntentSetAside& file : plan.set_aside) {
            AdminProblem p = set_aside_problem(file);
            *run->err += "quib-admin: " + p.where + ": " + p.what + "\n";
        }
    }
    std::vector<std::string> unlocked;
    if (voters)
        if (int status = read_shared(run, reader_source(run, plan, run->voters_path), &data->voters, &unlocked))
            return status;
    if (int status = read_shared(run, reader_source(run, plan, run->questions_path), &data->questions, &unlocked))
        return status;
    if (journal_pending(dir) && !may_settle(run)) {
        JournalData in_memory{data, memory_read, nullptr};
        if (journal_settle(dir, in_memory, JOURNAL_LOOK) == JOURNAL_FINISHED)
            *run->err += "quib-admin: " + std::string(JOURNAL_FILE) +
                         ": a vote was left half-written by a node that was stopped; shown as it is (a node, or "
                         "quib-admin run by a user who may write the data files, finishes it)\n";
        journal_release();
    }
    for (const std::string& path : unlocked)
        *run->err += "quib-admin: " + path +
                     " was read without a lock: its file system takes none for reading, so a change made at that "
                     "moment may show in part\n";
    return ADMIN_EXIT_OK;
}

// The record index of the command's number, or -1 with a message.
static int question_index(CommandRun* run, const AdminData& data) {
    int count = admin_question_count(data);
    if (count > MAX_QUESTIONS) count = MAX_QUESTIONS;
    int n = run->command.number;
    if (n < 1 || n > count) {
        failure(run, "there is no question " + std::to_string(n) + " (the file holds " +
                         admin_count(count, "question", "questions") + ")");
        return -1;
    }
    return n - 1;
}

// Writes the changed files while both are still held, the questions
// renamed in first, the change recorded in the change file while more than
// one is renamed in. Only a rename that fails after the first one went
// through needs the old questions put back: that is one more recorded
// change, which takes the place of the first in the change file.
// The new files stay locked until all are in (and, after a failure, the
// old questions are back), so no node ever works on half a change.
static int store_both(CommandRun* run, const AdminData& before, const AdminData& after, bool voters_changed,
                      const std::string& what) {
    std::vector<AdminWrite> writes{{&run->questions_path, &after.questions}};
    if (voters_changed) writes.push_back({&run->voters_path, &after.voters});
    AdminIntent intent{run->command.dir, what};
    std::string error;
    AdminReplaced replaced;
    AdminHeld held;
    if (admin_replace(writes, &error, &replaced, &held, writes.size() > 1 ? &intent : nullptr)) {
        if (!replaced.intent_left.empty()) return failure(run, what + " is done, but " + replaced.intent_left);
        return ADMIN_EXIT_OK;
    }
    if (replaced.committed == 0) return failure(run, error + "; nothing was changed");
    // Once the change file of the putting back is in place, it alone
    // decides: should its rename fail, the next run puts the questions back.
    std::string undo;
    AdminIntent put_back{run->command.dir, "put back the questions of " + what, false};
    AdminReplaced put;
    if (admin_replace({{&run->questions_path, &before.questions}}, &undo, &put, &held, &put_back)) {
        for (const std::string& temp : replaced.waiting) admin_host->discard(temp);
        return failure(run, error + "; nothing was changed" + (put.intent_left.empty() ? "" : ", but " + put.intent_left));
    }
    return failure(run, error + "; and the question file could not be put back now (" + undo +
                            "): the next run of the door or of quib-admin finishes the change or puts it back");
}

// list
static int run_list(CommandRun* run, bool utf8) {
    AdminData data;
    if (int status = read_for_reader(run, false, &data)) return status;
    *run->out += view_list(data, utf8);
    return ADMIN_EXIT_OK;
}

// show N
static int run_show(CommandRun* run, bool utf8) {
    AdminData data;
    if (int status = read_for_reader(run, false, &data)) return status;
    int index = question_index(run, data);
    if (index < 0) return ADMIN_EXIT_USAGE;
    *run->out += view_show(data, index, utf8);
    return ADMIN_EXIT_OK;
}

// Whether this run may replace or remove a file an export left at `path`
// (its output, or a temporary file of it): one of this user's, or for root
// one of the data files' owner's (door_file_may_act_on); a DoorFileVerdict,
// with what is there in `found`.
static int export_may_act(CommandRun* run, const char* path, DoorFoundFile* found) {
    const uint32_t own = intent_fs->own_user();
    int verdict = door_file_may_act_on(path, own, found);
    if (verdict == DOOR_FILE_FOREIGN && own == 0)
        verdict = door_file_may_act_on(path, intent_data_owner(run->command.dir), found);
    return verdict;
}

// Temporary files of the output an export that was stopped left beside
// it: those this run may act on (as on the output) are removed, any other
// is left and said, with what it is.
static void remove_stale_exports(CommandRun* run) {
    for (const std::string& path : fio_temp_names(run->command.output.c_str(), ADMIN_TEMP_MARK)) {
        DoorFoundFile found{};
        const int verdict = export_may_act(run, path.c_str(), &found);
        if (verdict == DOOR_FILE_MISSING) continue;  // gone meanwhile
        if (verdict != DOOR_FILE_MAY_ACT)
            *run->err += "quib-admin: " + path + " looks left by an export that was stopped, but it is " + found.why +
                         ", so it is set aside, left as it is; look at it and remove it by hand (its owner or root "
                         "can)\n";
        else if (admin_host->discard(path))
            *run->err += "quib-admin: removed " + path + ", left by an export that was stopped\n";
        else
            *run->err += "quib-admin: cannot remove " + path + ", left by an export that was stopped: " +
                         admin_reason(errno) + "; remove it by hand\n";
    }
}

// export --format F [-o FILE]
static int run_export(CommandRun* run) {
    AdminData data;
    if (int status = read_for_reader(run, true, &data)) return status;
    AdminFormat format;
    export_format_from_name(run->command.format, &format);
    ExportModel model = export_model(data);
    if (!run->command.title.empty()) model.title = run->command.title;
    std::string text = export_write(model, format);
    if (run->command.output.empty()) {
        *run->out += text;
        return ADMIN_EXIT_OK;
    }
    // The export never goes over the data files themselves (or the change file).
    std::string intent_path = admin_path(run->command.dir, INTENT_FILE);
    for (const std::string* data_path : {&run->questions_path, &run->voters_path, &intent_path})
        if (admin_host->same_file(run->command.output.c_str(), data_path->c_str()))
            return failure(run, run->command.output + " is the data file " + *data_path + "; nothing was written");
    // A file already at the output's name is replaced, its owner and mode
    // kept, only when this run may act on it: one another user left in a
    // shared directory is not theirs to have the results written into.
    DoorFoundFile found{};
    const int verdict = export_may_act(run, run->command.output.c_str(), &found);
    if (verdict != DOOR_FILE_MAY_ACT && verdict != DOOR_FILE_MISSING)
        return failure(run, run->command.output + " is " + found.why +
                                "; nothing was written (remove it, or export to another name)");
    remove_stale_exports(run);
    std::string error;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!admin_replace({{&run->command.output, &bytes}}, &error)) return failure(run, error);
    return ADMIN_EXIT_OK;
}

// Shows the question and asks before a delete or reset; a non-zero status
// when it must not go ahead. `shown` receives the record as shown.
static int confirm(CommandRun* run, const char* verb, QuestionRecord* shown) {
    AdminData data;
    if (int status = read_one(run, run->questions_path, &data.questions)) return status;
    int index = question_index(run, data);
    if (index < 0) return ADMIN_EXIT_USAGE;
    *shown = admin_question(data, index);
    if (run->command.yes) return ADMIN_EXIT_OK;
    if (!admin_host->stdin_is_terminal())
        return failure(run, std::string("not a terminal: give -y to ") + verb + " without confirmation; nothing was changed");
    std::string question = std::string(verb) + " question " + std::to_string(index + 1) + " \"" +
                           admin_text_terminal(shown->question, sizeof shown->question, run->utf8) + "\" (" +
                           admin_count(shown->total_votes, "vote", "votes") + ")? [y/N] ";
    if (!admin_host->confirm(question.c_str())) {
        *run->err += "nothing was changed\n";
        return ADMIN_EXIT_PROBLEMS;
    }
    return ADMIN_EXIT_OK;
}

// delete N and reset N: confirmed, then both files changed in one locked step.
static int run_delete_or_reset(CommandRun* run, bool is_delete) {
    QuestionRecord shown;
    if (int status = confirm(run, is_delete ? "delete" : "reset", &shown)) return status;
    BothLocked files;
    AdminData data;
    if (int status = lock_both_for_change(run, &files, &data)) return status;
    int index = question_index(run, data);
    if (index < 0) return ADMIN_EXIT_USAGE;
    if (!admin_same_question(shown, admin_question(data, index)))
        return failure(run, "question " + std::to_string(index + 1) + " changed meanwhile; nothing was changed");
    AdminData before = data;
    if (is_delete) admin_delete_question(&data, index);
    else admin_reset_question(&data, index);
    std::string what = std::string(is_delete ? "delete " : "reset ") + std::to_string(index + 1);
    if (int status = store_both(run, before, data, !files.voters.missing && data.voters != before.voters, what))
        return status;
    *run->out += std::string(is_delete ? "deleted" : "reset") + " question " + std::to_string(index + 1) + "\n";
    return ADMIN_EXIT_OK;
}

// edit N --text T | --answer K T
static int run_edit(CommandRun* run) {
    const AdminCommand& c = run->command;
    std::string text, error;
    size_t max = c.edit_text ? QUESTION_TEXT_MAX : ANSWER_TEXT_MAX;
    if (!admin_text_from_utf8(c.text, max, &text, &error)) return failure(run, error + "; nothing was changed");
    BothLocked files;
    AdminData data;
    if (int status = lock_both_for_change(run, &files, &data)) return status;
    int index = question_index(run, data);
    if (index < 0) return ADMIN_EXIT_USAGE;
    if (!c.edit_text) {
        QuestionRecord r = admin_question(data, index);
        int answers = record_answer_count(&r);
        if (c.answer > answers)
            return failure(run, "question " + std::to_string(index + 1) + " has no answer " +
                                    std::to_string(c.answer) + " (it has " + std::to_string(answers) + ")");
    }
    if (c.edit_text) admin_set_question_text(&data, index, text);
    else admin_set_answer_text(&data, index, c.answer - 1, text);
    if (!admin_replace({{&run->questions_path, &data.questions}}, &error))
        return failure(run, error + "; nothing was changed");
    *run->out += "changed question " + std::to_string(index + 1) + "\n";
    return ADMIN_EXIT_OK;
}

// check [--repair]: with --repair, a change left unfinished is settled and
// stale temporary files are removed before the files are read; without,
// they are only reported (and the files checked as they are).
static int run_check(CommandRun* run) {
    BothLocked files;
    AdminData data;
    Settling settling;
    settling.settle = settling.clean = run->command.repair;
    if (int status = lock_both(run, &files, &data, &settling)) return status;
    AdminData before = data;
    std::vector<AdminProblem> problems = settling.found;
    std::vector<AdminProblem> in_files = admin_check(&data, run->command.repair);
    problems.insert(problems.end(), in_files.begin(), in_files.end());
    if (run->command.repair && settling.usable) {
        std::vector<AdminWrite> writes;
        if (!files.questions.missing && data.questions != before.questions)
            writes.push_back({&run->questions_path, &data.questions});
        if (!files.voters.missing && data.voters != before.voters) writes.push_back({&run->voters_path, &data.voters});
        AdminIntent intent{run->command.dir, "check --repair"};
        std::string error;
        AdminReplaced replaced;
        if (!writes.empty() && !admin_replace(writes, &error, &replaced, nullptr, writes.size() > 1 ? &intent : nullptr))
            return failure(run, error + "; the repair is incomplete");
        if (!replaced.intent_left.empty()) {
            *run->out += admin_check_report(problems, true);
            return failure(run, "the repair is done, but " + replaced.intent_left);
        }
    }
    *run->out += admin_check_report(problems, run->command.repair && settling.usable);
    return problems.empty() ? ADMIN_EXIT_OK : ADMIN_EXIT_PROBLEMS;
}

// Dispatches a parsed command.
int admin_execute(const AdminCommand& command, bool utf8, std::string* out, std::string* err) {
    CommandRun run{command, admin_path(command.dir, QUESTION_FILE), admin_path(command.dir, VOTER_FILE), out, err, utf8};
    errno = 0;
    if (!command.dir.empty() && !admin_host->exists((command.dir + "/.").c_str())) {
        const std::string lost = admin_mount_lost(errno);
        return failure(&run, lost.empty() ? "there is no directory " + command.dir : command.dir + ": " + lost);
    }
    // Only check looks at a directory without the door's files (it says so),
    // and share-check, which tries a share before the door is set up there.
    if (command.kind != ADMIN_CHECK && command.kind != ADMIN_HELP && command.kind != ADMIN_SHARE_CHECK &&
        !admin_host->exists(run.questions_path.c_str()) &&
        !admin_host->exists(run.voters_path.c_str()))
        return failure(&run, "there are no data files (" + std::string(QUESTION_FILE) + ", " + VOTER_FILE + ") in " +
                                 (command.dir.empty() ? std::string("the current directory") : command.dir) +
                                 ": is it the door's directory?");
    switch (command.kind) {
    case ADMIN_LIST: return run_list(&run, utf8);
    case ADMIN_SHOW: return run_show(&run, utf8);
    case ADMIN_EXPORT: return run_export(&run);
    case ADMIN_DELETE: return run_delete_or_reset(&run, true);
    case ADMIN_RESET: return run_delete_or_reset(&run, false);
    case ADMIN_EDIT: return run_edit(&run);
    case ADMIN_CHECK: return run_check(&run);
    case ADMIN_SHARE_CHECK: return admin_share_check(command, out, err);
    case ADMIN_HELP: break;
    }
    *out += admin_help(ADMIN_HELP);
    return ADMIN_EXIT_OK;
}
