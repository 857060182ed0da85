// Running quib-admin's commands on the files: locks, reads, the pure cores
// (view, export, change, check), and the replacement of changed files.
#include <cstdio>

#include "admin/change.h"
#include "admin/check.h"
#include "admin/cli.h"
#include "admin/export.h"
#include "admin/files.h"
#include "admin/host.h"
#include "admin/text.h"
#include "admin/view.h"
#include "app/datafile.h"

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

// Reads one file whole under its lock, held only for the read.
static int read_one(CommandRun* run, const std::string& path, std::vector<uint8_t>* bytes) {
    AdminFile file;
    AdminLockResult locked = admin_lock(path, &file);
    if (locked != ADMIN_LOCKED) return failure(run, admin_lock_message(locked, path));
    std::string error;
    bool ok = admin_read(&file, bytes, &error);
    admin_unlock(&file);
    if (!ok) return failure(run, error);
    return ADMIN_EXIT_OK;
}

// Both files, locked voter file first and question file second, as a vote
// takes them; kept locked for a change.
struct BothLocked {
    AdminFile voters;
    AdminFile questions;
    ~BothLocked() {
        admin_unlock(&questions);
        admin_unlock(&voters);
    }
};

// Locks and reads both files.
static int lock_both(CommandRun* run, BothLocked* files, AdminData* data) {
    AdminLockResult locked = admin_lock(run->voters_path, &files->voters);
    if (locked != ADMIN_LOCKED) return failure(run, admin_lock_message(locked, run->voters_path));
    locked = admin_lock(run->questions_path, &files->questions);
    if (locked != ADMIN_LOCKED) return failure(run, admin_lock_message(locked, run->questions_path));
    std::string error;
    if (!admin_read(&files->voters, &data->voters, &error)) return failure(run, error);
    if (!admin_read(&files->questions, &data->questions, &error)) return failure(run, error);
    return ADMIN_EXIT_OK;
}

// The record index of the command's number, or -1 with a message.
static int question_index(CommandRun* run, const AdminData& data) {
    int count = admin_question_count(data);
    if (count > MAX_QUESTIONS) count = MAX_QUESTIONS;
    int n = run->command.number;
    if (n < 1 || n > count) {
        failure(run, "there is no question " + std::to_string(n) + " (the file holds " + std::to_string(count) +
                         (count == 1 ? " question)" : " questions)"));
        return -1;
    }
    return n - 1;
}

// Writes the changed files while both are still held, the questions
// renamed in first. Only a rename that fails after the first one went
// through needs the old questions put back.
// The new files stay locked until all are in (and, after a failure, the
// old questions are back), so no node ever works on half a change.
static int store_both(CommandRun* run, const AdminData& before, const AdminData& after, bool voters_changed) {
    std::vector<AdminWrite> writes{{&run->questions_path, &after.questions}};
    if (voters_changed) writes.push_back({&run->voters_path, &after.voters});
    std::string error;
    size_t committed = 0;
    AdminHeld held;
    if (admin_replace(writes, &error, &committed, &held)) return ADMIN_EXIT_OK;
    if (committed == 0) return failure(run, error + "; nothing was changed");
    std::string undo;
    if (admin_replace({{&run->questions_path, &before.questions}}, &undo, nullptr, &held))
        return failure(run, error + "; nothing was changed");
    return failure(run, error + "; and the question file could not be put back: " + undo);
}

// list
static int run_list(CommandRun* run, bool utf8) {
    AdminData data;
    if (int status = read_one(run, run->questions_path, &data.questions)) return status;
    *run->out += view_list(data, utf8);
    return ADMIN_EXIT_OK;
}

// show N
static int run_show(CommandRun* run, bool utf8) {
    AdminData data;
    if (int status = read_one(run, run->questions_path, &data.questions)) return status;
    int index = question_index(run, data);
    if (index < 0) return ADMIN_EXIT_USAGE;
    *run->out += view_show(data, index, utf8);
    return ADMIN_EXIT_OK;
}

// export --format F [-o FILE]
static int run_export(CommandRun* run) {
    AdminData data;
    if (int status = read_one(run, run->voters_path, &data.voters)) return status;
    if (int status = read_one(run, run->questions_path, &data.questions)) return status;
    AdminFormat format;
    export_format_from_name(run->command.format, &format);
    std::string text = export_write(export_model(data), format);
    if (run->command.output.empty()) {
        *run->out += text;
        return ADMIN_EXIT_OK;
    }
    // The export never goes over the data files themselves.
    for (const std::string* data_path : {&run->questions_path, &run->voters_path})
        if (admin_host->same_file(run->command.output.c_str(), data_path->c_str()))
            return failure(run, run->command.output + " is the data file " + *data_path + "; nothing was written");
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
                           std::to_string(shown->total_votes) + " votes)? [y/N] ";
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
    if (int status = lock_both(run, &files, &data)) return status;
    int index = question_index(run, data);
    if (index < 0) return ADMIN_EXIT_USAGE;
    if (!admin_same_question(shown, admin_question(data, index)))
        return failure(run, "question " + std::to_string(index + 1) + " changed meanwhile; nothing was changed");
    AdminData before = data;
    if (is_delete) admin_delete_question(&data, index);
    else admin_reset_question(&data, index);
    if (int status = store_both(run, before, data, !files.voters.missing && data.voters != before.voters)) return status;
    *run->out += std::string(is_delete ? "deleted" : "reset") + " question " + std::to_string(index + 1) + "\n";
    return ADMIN_EXIT_OK;
}

// edit N --text T | --answer K T
static int run_edit(CommandRun* run) {
    const AdminCommand& c = run->command;
    std::string text, error;
    size_t max = c.edit_text ? QUESTION_TEXT_MAX : ANSWER_TEXT_MAX;
    if (!admin_text_from_utf8(c.text, max, &text, &error)) return failure(run, error + "; nothing was changed");
    AdminFile file;
    AdminLockResult locked = admin_lock(run->questions_path, &file);
    if (locked != ADMIN_LOCKED) return failure(run, admin_lock_message(locked, run->questions_path));
    AdminData data;
    std::string read_error;
    bool read = admin_read(&file, &data.questions, &read_error);
    int status = ADMIN_EXIT_OK;
    int index = read ? question_index(run, data) : -1;
    if (!read) status = failure(run, read_error);
    else if (index < 0) status = ADMIN_EXIT_USAGE;
    if (status == ADMIN_EXIT_OK && !c.edit_text) {
        QuestionRecord r = admin_question(data, index);
        int answers = record_answer_count(&r);
        if (c.answer > answers)
            status = failure(run, "question " + std::to_string(index + 1) + " has no answer " +
                                      std::to_string(c.answer) + " (it has " + std::to_string(answers) + ")");
    }
    if (status == ADMIN_EXIT_OK) {
        if (c.edit_text) admin_set_question_text(&data, index, text);
        else admin_set_answer_text(&data, index, c.answer - 1, text);
        if (!admin_replace({{&run->questions_path, &data.questions}}, &error))
            status = failure(run, error + "; nothing was changed");
    }
    admin_unlock(&file);
    if (status == ADMIN_EXIT_OK) *run->out += "changed question " + std::to_string(index + 1) + "\n";
    return status;
}

// check [--repair]
static int run_check(CommandRun* run) {
    BothLocked files;
    AdminData data;
    if (int status = lock_both(run, &files, &data)) return status;
    AdminData before = data;
    std::vector<AdminProblem> problems = admin_check(&data, run->command.repair);
    if (run->command.repair) {
        std::vector<AdminWrite> writes;
        if (!files.questions.missing && data.questions != before.questions)
            writes.push_back({&run->questions_path, &data.questions});
        if (!files.voters.missing && data.voters != before.voters) writes.push_back({&run->voters_path, &data.voters});
        std::string error;
        if (!writes.empty() && !admin_replace(writes, &error)) return failure(run, error + "; the repair is incomplete");
    }
    *run->out += admin_check_report(problems, run->command.repair);
    return problems.empty() ? ADMIN_EXIT_OK : ADMIN_EXIT_PROBLEMS;
}

// Dispatches a parsed command.
int admin_execute(const AdminCommand& command, bool utf8, std::string* out, std::string* err) {
    CommandRun run{command, admin_path(command.dir, QUESTION_FILE), admin_path(command.dir, VOTER_FILE), out, err, utf8};
    if (!command.dir.empty() && !admin_host->exists((command.dir + "/.").c_str()))
        return failure(&run, "there is no directory " + command.dir);
    switch (command.kind) {
    case ADMIN_LIST: return run_list(&run, utf8);
    case ADMIN_SHOW: return run_show(&run, utf8);
    case ADMIN_EXPORT: return run_export(&run);
    case ADMIN_DELETE: return run_delete_or_reset(&run, true);
    case ADMIN_RESET: return run_delete_or_reset(&run, false);
    case ADMIN_EDIT: return run_edit(&run);
    case ADMIN_CHECK: return run_check(&run);
    case ADMIN_HELP: break;
    }
    *out += admin_help(ADMIN_HELP);
    return ADMIN_EXIT_OK;
}
