// The data files taken for quib-admin's commands: both locked in the order
// a vote takes them, a change left unfinished, a vote left half-written and
// stale temporary files settled first (or only looked at, for check), one
// file read alone, a reader's files read under shared locks (what a
// change will give when this user may not settle it), and both stored in
// one locked step, the change file recording it.
#include "admin/command_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/check.h"
#include "admin/cli.h"
#include "admin/files.h"
#include "admin/host.h"
#include "app/datafile.h"
#include "app/intent.h"
#include "app/journal.h"
#include "kit/tessaline.h"
#include "kit/platform/host.h"

namespace command_files {

// Writes a message and returns the usage/access status.
int failure(CommandRun* run, const std::string& message) {
    *run->err += "quib-admin: " + message + "\n";
    return ADMIN_EXIT_USAGE;
}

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
int lock_both(CommandRun* run, BothLocked* files, AdminData* data, Settling* settling) {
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
int lock_both_for_change(CommandRun* run, BothLocked* files, AdminData* data) {
    Settling settling;
    settling.clean = true;
    if (int status = lock_both(run, files, data, &settling)) return status;
    return tell_settled(run, settling);
}

// Reads one file whole under its lock, held only for the read. A change
// left unfinished (or a vote left half-written) is settled first, with
// both files held.
int read_one(CommandRun* run, const std::string& path, std::vector<uint8_t>* bytes) {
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
int read_for_reader(CommandRun* run, bool voters, AdminData* data) {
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

// Writes the changed files while both are still held, the questions
// renamed in first, the change recorded in the change file while more than
// one is renamed in. Only a rename that fails after the first one went
// through needs the old questions put back: that is one more recorded
// change, which takes the place of the first in the change file.
// The new files stay locked until all are in (and, after a failure, the
// old questions are back), so no node ever works on half a change.
int store_both(CommandRun* run, const AdminData& before, const AdminData& after, bool voters_changed,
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

}  // namespace command_files
