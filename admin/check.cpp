// The data files' rules, one check each.
#include "admin/check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "admin/text.h"
#include "app/datafile.h"

// The problems of one run and whether they are being fixed.
struct CheckRun {
    // Borrowed from the caller and changed in place, only when repair is set; nothing here writes
    // to disk.
    AdminData* data;
    // Does not alter what is reported, apart from later checks seeing bytes already repaired; each
    // repair step tests it for itself.
    bool repair;
    // Kept in the order found, which is also the order of the report's lines.
    std::vector<AdminProblem> problems;
};

static void check_question_file(CheckRun* run);
static void check_question(CheckRun* run, int index);
static void check_voter_file(CheckRun* run);
static void check_marks(CheckRun* run);

// Records a problem.
static void report(CheckRun* run, const std::string& where, const std::string& what, const std::string& repair = "") {
    // A problem counts as repairable exactly when a repair text is given, so leaving that text
    // out, or passing "", marks it as reported only.
    run->problems.push_back(AdminProblem{where, what, !repair.empty(), repair});
}

// Cuts a text field without its NUL to `max` characters (and NULs).
static void cut_text(char* field, size_t size, size_t max) {
    memset(field + max, 0, size - max);
}

// Whole records, the limit of 200, each record.
static void check_question_file(CheckRun* run) {
    // Bytes left over after the last whole record. They are measured now but cut off only after
    // the loop, which deals with whole records alone.
    size_t rest = run->data->questions.size() % QUESTION_RECORD_SIZE;
    int count = admin_question_count(*run->data);
    if (count > MAX_QUESTIONS)
        report(run, QUESTION_FILE, std::to_string(count) + " questions; the door reads only the first 200");
    // Records past the limit are checked and repaired too, although the door does not read them.
    for (int q = 0; q < count; ++q) check_question(run, q);
    if (rest != 0) {
        report(run, QUESTION_FILE, "short last record (" + std::to_string(rest) + " of 664 bytes)",
               "removed the short record");
        // Drops only the leftover bytes: a file of two records and 10 bytes ends as two records.
        if (run->repair) run->data->questions.resize(run->data->questions.size() - rest);
    }
}

// The rules of one question record (app/records.h), each with the repair
// that has one right answer.
static void check_question(CheckRun* run, int index) {
    std::string where = std::string(QUESTION_FILE) + " question " + std::to_string(index + 1);
    QuestionRecord r = admin_question(*run->data, index);
    bool changed = false;
    bool count_ok = true, negative = false;
    for (const RecordFault& fault : record_question_faults(&r)) {
        switch (fault.kind) {
        case FAULT_ANSWER_COUNT: count_ok = false; report(run, where, fault.text); break;
        case FAULT_NEGATIVE_VOTES:
        case FAULT_NEGATIVE_TOTAL: negative = true; report(run, where, fault.text); break;
        case FAULT_TOTAL: {
            // Only counts that are all sound give a total to trust.
            const int64_t sum = record_vote_sum(&r);
            bool fixable = count_ok && !negative && sum <= INT32_MAX;
            report(run, where, fault.text, fixable ? "total set to " + std::to_string(sum) : "");
            if (fixable && run->repair) {
                r.total_votes = static_cast<int32_t>(sum);
                changed = true;
            }
            break;
        }
        case FAULT_QUESTION_TEXT:
            report(run, where, fault.text, "cut to " + std::to_string(QUESTION_TEXT_MAX) + " characters");
            if (run->repair) cut_text(r.question, sizeof r.question, QUESTION_TEXT_MAX);
            changed = true;
            break;
        case FAULT_ANSWER_TEXT:
            report(run, where, fault.text, "cut to " + std::to_string(ANSWER_TEXT_MAX) + " characters");
            if (run->repair) cut_text(r.answers[fault.answer], sizeof r.answers[fault.answer], ANSWER_TEXT_MAX);
            changed = true;
            break;
        case FAULT_CREATOR:
            report(run, where, fault.text, "cut to " + std::to_string(NAME_SIZE - 1) + " characters");
            if (run->repair) cut_text(r.creator, sizeof r.creator, NAME_SIZE - 1);
            changed = true;
            break;
        default: report(run, where, fault.text); break;
        }
    }
    if (changed && run->repair) admin_put_question(run->data, index, r);
}

// Whole records, the limit of 30000, names with NULs and once each.
static void check_voter_file(CheckRun* run) {
    AdminData* data = run->data;
    size_t rest = data->voters.size() % VOTER_RECORD_SIZE;
    int count = admin_voter_count(*data);
    if (count > MAX_VOTERS)
        report(run, VOTER_FILE, std::to_string(count) + " voters; the door reads only the first 30000");
    std::map<std::string, int> first_of;
    for (int v = 0; v < count; ++v) {
        std::string where = std::string(VOTER_FILE) + " voter " + std::to_string(v + 1);
        char* name = reinterpret_cast<char*>(data->voters.data() + static_cast<size_t>(v) * VOTER_RECORD_SIZE);
        for (const RecordFault& fault : record_voter_faults(reinterpret_cast<const uint8_t*>(name))) {
            if (fault.kind != FAULT_VOTER_NAME) {
                report(run, where, fault.text);
                continue;
            }
            report(run, where, fault.text, "cut to " + std::to_string(NAME_SIZE - 1) + " characters");
            if (run->repair) cut_text(name, NAME_SIZE, NAME_SIZE - 1);
        }
        std::string key(name, record_text_length(name, NAME_SIZE));
        auto [it, fresh] = first_of.emplace(key, v);
        if (!fresh) report(run, where, "same name as voter " + std::to_string(it->second + 1));
    }
    if (rest != 0) {
        report(run, VOTER_FILE, "short last record (" + std::to_string(rest) + " of 236 bytes)",
               "removed the short record");
        if (run->repair) data->voters.resize(data->voters.size() - rest);
    }
}

// The votes a question's answers count, when its counts can be trusted
// (answer count 1..15, none negative); else -1.
static int64_t counted_votes(const QuestionRecord& r) {
    // A negative total disqualifies the record even though the sum does not use it. A positive
    // total that is merely wrong does not.
    if (r.answer_count < 1 || r.answer_count > MAX_ANSWERS || r.total_votes < 0) return -1;
    int64_t sum = 0;
    for (int i = 0; i < r.answer_count; ++i) {
        if (r.votes[i] < 0) return -1;
        sum += r.votes[i];
    }
    return sum;
}

// Each question's votes against the voters marked as having voted on it
// (the records the door reads), and marks on questions that do not exist.
// Which side is right cannot be told, so nothing here is repaired.
static void check_marks(CheckRun* run) {
    const AdminData& data = *run->data;
    // Capped at the door's limits, which also keeps q inside marked, an array of MAX_QUESTIONS
    // counters.
    int questions = std::min(admin_question_count(data), MAX_QUESTIONS);
    int voters = std::min(admin_voter_count(data), MAX_VOTERS);
    int64_t marked[MAX_QUESTIONS] = {};
    for (int v = 0; v < voters; ++v) {
        const uint8_t* flags = data.voters.data() + static_cast<size_t>(v) * VOTER_RECORD_SIZE + NAME_SIZE;
        // Counts all flag places, not just those of existing questions, because the last loop
        // looks for marks beyond them. Any non-zero byte is one mark.
        for (int q = 0; q < MAX_QUESTIONS; ++q) marked[q] += flags[q] != 0 ? 1 : 0;
    }
    for (int q = 0; q < questions; ++q) {
        int64_t counted = counted_votes(admin_question(data, q));
        // A result of -1 is skipped, since check_question has already reported what makes those
        // counts unusable.
        if (counted < 0 || counted == marked[q]) continue;
        report(run, std::string(QUESTION_FILE) + " question " + std::to_string(q + 1),
               admin_count(counted, "vote", "votes") + " counted, but " + admin_count(marked[q], "voter", "voters") +
                   " in " + VOTER_FILE + " marked as having voted on it");
    }
    // With 3 questions this looks at flags 3 to 199, shown as questions 4 to 200.
    for (int q = questions; q < MAX_QUESTIONS; ++q)
        if (marked[q] != 0)
            report(run, VOTER_FILE,
                   admin_count(marked[q], "voter", "voters") + " marked as having voted on question " + std::to_string(q + 1) +
                       ", which does not exist");
}

// Both files, then the one against the other.
std::vector<AdminProblem> admin_check(AdminData* data, bool repair) {
    // The marks are compared last, on the bytes the two file checks may have repaired.
    CheckRun run{data, repair, {}};
    check_question_file(&run);
    check_voter_file(&run);
    check_marks(&run);
    return run.problems;
}

// Problems line by line, then the count.
std::string admin_check_report(const std::vector<AdminProblem>& problems, bool repaired) {
    std::string out;
    int fixed = 0;
    for (const AdminProblem& p : problems) {
        out += p.where + ": " + p.what;
        // A repair text alone does not mean it was done: without repaired it is shown as what
        // --repair would do.
        if (p.repairable && repaired) {
            out += "; repaired: " + p.repair;
            ++fixed;
        } else if (p.repairable) {
            out += " (--repair: " + p.repair + ")";
        }
        out += "\n";
    }
    // Of three problems with two repairable, the closing line is "3 problems found, 2 repaired"
    // after a repair and "3 problems found" otherwise.
    if (problems.empty())
        out += "no problems found\n";
    else if (repaired)
        out += admin_count(static_cast<int64_t>(problems.size()), "problem", "problems") + " found, " +
               std::to_string(fixed) + " repaired\n";
    else
        out += admin_count(static_cast<int64_t>(problems.size()), "problem", "problems") + " found\n";
    return out;
}
