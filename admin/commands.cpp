// Running quib-admin's commands: the pure cores (view, export, change,
// check) on the files as admin/command_files.h takes and stores them.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/change.h"
#include "admin/check.h"
#include "admin/command_files.h"
#include "admin/cli.h"
#include "admin/export.h"
#include "admin/files.h"
#include "admin/host.h"
#include "admin/share_check.h"
#include "admin/text.h"
#include "admin/view.h"
#include "app/datafile.h"
#include "app/intent.h"
#include "kit/tessaline.h"
#include "kit/platform/file_io.h"

using namespace command_files;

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
