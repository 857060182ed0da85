// The cluster run's checker: reads QUIB.QST and QUIB.USR after a run and
// the logs of its nodes and of the sysop, and tells whether the files hold
// exactly what the callers were told and the sysop did:
// - both files are whole records (no torn record at the end);
// - every question appears once; every total is the sum of its answers'
//   votes and the number of voters marked on it;
// - each voting question holds exactly the votes the nodes were told were
//   counted, answer by answer, and each voter is marked on exactly the
//   questions he voted on (seed voters on the sysop's questions that stand);
// - every added question and answer is there; deleted questions are gone,
//   reset ones at 0 with no marks, edited ones changed.
// Prints the problems, then one summary line; exit status 0 when there are none.
// With --cut, the run of callers while machine A lost its link at CUT-MS
// (calendar milliseconds): every vote told as counted is stored and every
// total equals its voters' marks; every caller on A was told the files
// cannot be reached within GIVE-UP-MS of the cut and his door ended with
// errorlevel 1 soon after; every caller on B went on voting after the cut
// and ended normally.
//
//   quib-cluster-check DIR LOG...
//   quib-cluster-check --cut DIR CUT-MS GIVE-UP-MS LOG...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/records.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/cluster/workload.h"

namespace {

using Votes = std::map<std::string, int>;  // answer text -> votes

// What the logs say happened.
struct Logged {
    std::map<std::string, Votes> votes;                     // question -> answers' votes
    std::map<std::string, std::set<std::string>> voted_by;  // node -> questions
    std::set<std::string> nodes;                            // started
    std::set<std::string> added;                            // added questions
    std::map<std::string, std::string> admin;               // question -> command that succeeded
    std::vector<double> ms;                                 // per counted vote
    std::vector<std::string> failures;
    int cast = 0;
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

void read_log(const std::string& path, Logged* logged) {
    std::ifstream in(path);
    if (!in) logged->failures.push_back("cannot read the log " + path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = fields(line);
        if (f.empty()) continue;
        const std::string& kind = f[0];
        if (kind == "start" && f.size() >= 2) logged->nodes.insert(f[1]);
        else if (kind == "vote" && f.size() >= 5) {
            ++logged->votes[f[2]][f[3]];
            logged->voted_by[f[1]].insert(f[2]);
            logged->ms.push_back(atof(f[4].c_str()));
            ++logged->cast;
        } else if (kind == "add" && f.size() >= 3) logged->added.insert(f[2]);
        else if (kind == "fail" && f.size() >= 3) logged->failures.push_back(f[1] + ": " + f[2]);
        else if (kind == "exit" && f.size() >= 3 && f[2] != "0")
            logged->failures.push_back(f[1] + " ended with status " + f[2]);
        else if (kind == "admin" && f.size() >= 4) {
            if (f[3] == "0") logged->admin[f[2]] = f[1];
            else logged->failures.push_back("quib-admin " + f[1] + " on " + f[2] + ": " + f[3] +
                                            (f.size() > 4 ? " " + f[4] : ""));
        }
    }
}

// The whole file, read under the door's lock as the door reads it (on a
// network file system a reader that does not lock may see what this
// machine cached earlier).
std::string read_file(const std::string& path) {
    int handle = filelock_posix_ops.open_locked_wait(path.c_str(), false, 20000);
    if (handle < 0) return "";
    std::string bytes(static_cast<size_t>(std::max<int64_t>(filelock_posix_ops.size(handle), 0)), '\0');
    long n = filelock_posix_ops.read_at(handle, 0, bytes.data(), bytes.size());
    filelock_posix_ops.close(handle);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::string field_text(const char* field, size_t size) { return std::string(field, record_text_length(field, size)); }

// What a question must hold: its text and votes by answer, and who is marked.
struct Expected {
    std::string text;
    Votes votes;                    // every answer's expected votes (missing: 0)
    std::set<std::string> marked;   // voters
    std::string changed_answer;     // edit --answer: the new text of answer 2
};

// Percentile of sorted values.
double percentile(const std::vector<double>& sorted, int p) {
    if (sorted.empty()) return 0;
    size_t at = std::min(sorted.size() - 1, sorted.size() * static_cast<size_t>(p) / 100);
    return sorted[at];
}

// --cut DIR CUT-MS GIVE-UP-MS LOG...
int check_cut(const std::string& dir, long long cut_ms, long long give_up_ms, const std::vector<std::string>& logs) {
    std::map<std::string, std::map<std::string, int>> told;   // question -> answer -> votes told
    std::map<std::string, std::set<std::string>> voted_by;    // node -> questions told
    std::map<std::string, long long> told_at, exit_at;
    std::map<std::string, int> exit_status, after_cut;
    std::set<std::string> nodes;
    std::vector<std::string> problems;
    int cast = 0, busy = 0;
    for (const std::string& path : logs) {
        std::ifstream in(path);
        if (!in) problems.push_back("cannot read the log " + path);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f = fields(line);
            if (f.size() < 2) continue;
            nodes.insert(f[1]);
            if (f[0] == "vote" && f.size() >= 6) {
                ++told[f[2]][f[3]];
                voted_by[f[1]].insert(f[2]);
                ++cast;
                if (atoll(f[5].c_str()) > cut_ms) ++after_cut[f[1]];
            } else if (f[0] == "told" && f.size() >= 3) {
                told_at[f[1]] = atoll(f[2].c_str());
            } else if (f[0] == "exit" && f.size() >= 4) {
                exit_status[f[1]] = atoi(f[2].c_str());
                exit_at[f[1]] = atoll(f[3].c_str());
            } else if (f[0] == "busy") {
                ++busy;
            } else if (f[0] == "fail" && f.size() >= 3) {
                problems.push_back(f[1] + ": " + f[2]);
            }
        }
    }
    long long longest_told = 0, longest_exit = 0;
    int b_after = 0;
    for (const std::string& node : nodes) {
        bool cut_side = node.rfind("Node A", 0) == 0;
        if (!exit_status.count(node)) {
            problems.push_back(node + " never ended");
            continue;
        }
        if (cut_side) {
            if (!told_at.count(node)) {
                if (exit_at[node] > cut_ms) problems.push_back(node + " ended after the cut without being told");
                continue;
            }
            long long after = told_at[node] - cut_ms;
            longest_told = std::max(longest_told, after);
            longest_exit = std::max(longest_exit, exit_at[node] - told_at[node]);
            if (after > give_up_ms)
                problems.push_back(node + " was told " + std::to_string(after) + " ms after the cut, beyond the give-up");
            if (exit_status[node] != 1) problems.push_back(node + "'s door ended with status " + std::to_string(exit_status[node]));
            if (exit_at[node] - told_at[node] > 5000) problems.push_back(node + "'s door took more than 5 s to end once told");
        } else {
            b_after += after_cut[node];
            if (exit_status[node] != 0) problems.push_back(node + " ended with status " + std::to_string(exit_status[node]));
            if (after_cut[node] == 0) problems.push_back(node + " did not go on voting after the cut");
        }
    }
    std::string qst = read_file(dir + "/QUIB.QST"), usr = read_file(dir + "/QUIB.USR");
    if (qst.size() % QUESTION_RECORD_SIZE) problems.push_back("QUIB.QST ends in a torn record");
    if (usr.size() % VOTER_RECORD_SIZE) problems.push_back("QUIB.USR ends in a torn record");
    std::vector<VoterRecord> voters(usr.size() / VOTER_RECORD_SIZE);
    for (size_t v = 0; v < voters.size(); ++v)
        record_voter_decode(reinterpret_cast<const uint8_t*>(usr.data()) + v * VOTER_RECORD_SIZE, &voters[v]);
    int stored = 0;
    for (size_t q = 0; q < qst.size() / QUESTION_RECORD_SIZE; ++q) {
        QuestionRecord r;
        record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()) + q * QUESTION_RECORD_SIZE, &r);
        std::string text = field_text(r.question, sizeof r.question);
        int sum = 0, marks = 0;
        std::map<std::string, int> have;
        for (int a = 0; a < record_answer_count(&r); ++a) {
            sum += r.votes[a];
            have[field_text(r.answers[a], sizeof r.answers[a])] += r.votes[a];
        }
        for (const VoterRecord& v : voters) {
            if (q >= MAX_QUESTIONS || !v.voted[q]) continue;
            ++marks;
            (void)v;
        }
        stored += r.total_votes;
        if (sum != r.total_votes || marks != r.total_votes)
            problems.push_back(text + ": total " + std::to_string(r.total_votes) + ", answers' sum " + std::to_string(sum) +
                               ", voters marked " + std::to_string(marks));
        for (const auto& [answer, votes] : told[text])
            if (have[answer] < votes)
                problems.push_back(text + ": answer \"" + answer + "\" has " + std::to_string(have[answer]) + " votes, " +
                                   std::to_string(votes) + " were told counted");
        for (const auto& [node, questions] : voted_by) {
            if (!questions.count(text)) continue;
            bool marked = false;
            for (const VoterRecord& v : voters)
                if (field_text(v.name, sizeof v.name) == node && q < MAX_QUESTIONS && v.voted[q]) marked = true;
            if (!marked) problems.push_back(text + ": " + node + " was told his vote counted, but is not marked");
        }
    }
    for (const std::string& p : problems) printf("  - %s\n", p.c_str());
    printf("cut: callers on A told %.1f s after the cut at the latest, their doors ended %.1f s after; callers on B "
           "voted %d times after it; votes told %d, stored %d; %d not counted and said so; %zu problems\n",
           static_cast<double>(longest_told) / 1000, static_cast<double>(longest_exit) / 1000, b_after, cast, stored,
           busy, problems.size());
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace cluster;
    if (argc >= 6 && std::string(argv[1]) == "--cut")
        return check_cut(argv[2], atoll(argv[3]), atoll(argv[4]), std::vector<std::string>(argv + 5, argv + argc));
    if (argc < 3) {
        fprintf(stderr, "usage: quib-cluster-check DIR LOG...\n");
        return 2;
    }
    std::string dir = argv[1];
    Logged logged;
    for (int i = 2; i < argc; ++i) read_log(argv[i], &logged);
    std::vector<std::string> problems = logged.failures;
    auto problem = [&](const std::string& text) { problems.push_back(text); };

    // What the files must hold.
    std::map<std::string, Expected> expected;
    std::set<std::string> seeds;
    for (int v = 0; v < kSeedVoters; ++v) seeds.insert(seed_voter(v));
    Votes seeded;
    for (int v = 0; v < kSeedVoters; ++v) ++seeded[kAnswers[seed_answer(v)]];
    auto sysop_question = [&](const std::string& text) {
        auto done = logged.admin.find(text);
        std::string command = done == logged.admin.end() ? "" : done->second;
        if (command == "delete") return;
        Expected e{text, seeded, seeds, ""};
        if (command == "reset") e.votes.clear(), e.marked.clear();
        for (const AdminChange& change : admin_plan()) {
            if (change.question != text || command != change.command) continue;
            if (command == "edit-text") e.text = change.text;
            if (command == "edit-answer") {
                e.changed_answer = change.text;
                e.votes[change.text] = e.votes[kAnswers[1]];
                e.votes.erase(kAnswers[1]);
            }
        }
        expected[e.text] = e;
    };
    for (int k = 1; k <= kDeleteQuestions; ++k) sysop_question(delete_text(k));
    for (int k = 1; k <= kResetQuestions; ++k) sysop_question(reset_text(k));
    for (int k = 1; k <= kEditQuestions; ++k) sysop_question(edit_text(k));
    for (int k = 1; k <= kVoteQuestions; ++k) {
        Expected e{vote_text(k), logged.votes[vote_text(k)], {}, ""};
        for (const auto& [node, questions] : logged.voted_by)
            if (questions.count(vote_text(k))) e.marked.insert(node);
        expected[e.text] = e;
    }
    for (const std::string& text : logged.added) expected[text] = Expected{text, {}, {}, ""};

    // The files.
    std::string qst = read_file(dir + "/QUIB.QST");
    std::string usr = read_file(dir + "/QUIB.USR");
    int torn = 0;
    if (qst.size() % QUESTION_RECORD_SIZE) ++torn, problem("QUIB.QST ends in a torn record");
    if (usr.size() % VOTER_RECORD_SIZE) ++torn, problem("QUIB.USR ends in a torn record");
    size_t question_count = qst.size() / QUESTION_RECORD_SIZE;
    std::vector<QuestionRecord> questions(question_count);
    for (size_t q = 0; q < question_count; ++q)
        record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()) + q * QUESTION_RECORD_SIZE, &questions[q]);
    std::vector<VoterRecord> voters(usr.size() / VOTER_RECORD_SIZE);
    for (size_t v = 0; v < voters.size(); ++v)
        record_voter_decode(reinterpret_cast<const uint8_t*>(usr.data()) + v * VOTER_RECORD_SIZE, &voters[v]);

    // Voters: everyone once, nobody else.
    std::map<std::string, int> voter_count;
    for (const VoterRecord& v : voters) ++voter_count[field_text(v.name, sizeof v.name)];
    std::set<std::string> everyone = seeds;
    everyone.insert(logged.nodes.begin(), logged.nodes.end());
    for (const std::string& name : everyone)
        if (voter_count[name] != 1) problem("voter " + name + " has " + std::to_string(voter_count[name]) + " records");
    for (const auto& [name, count] : voter_count)
        if (!everyone.count(name)) problem("voter record of nobody known: \"" + name + "\"");

    // Questions: each expected one once, with its votes and marks.
    int stored = 0, marks = 0;
    std::set<std::string> seen;
    for (size_t q = 0; q < question_count; ++q) {
        const QuestionRecord& r = questions[q];
        std::string text = field_text(r.question, sizeof r.question);
        std::string where = "question " + std::to_string(q + 1) + " \"" + text + "\"";
        if (!seen.insert(text).second) problem(where + " appears twice");
        int count = r.answer_count;
        if (count < 1 || count > MAX_ANSWERS) {
            problem(where + " has " + std::to_string(count) + " answers");
            continue;
        }
        int64_t sum = 0;
        Votes have;
        for (int a = 0; a < count; ++a) {
            sum += r.votes[a];
            have[field_text(r.answers[a], sizeof r.answers[a])] += r.votes[a];
        }
        std::set<std::string> marked;
        for (const VoterRecord& v : voters)
            if (q < MAX_QUESTIONS && v.voted[q]) marked.insert(field_text(v.name, sizeof v.name));
        if (sum != r.total_votes) problem(where + ": total " + std::to_string(r.total_votes) + ", answers' sum " + std::to_string(sum));
        if (static_cast<int64_t>(marked.size()) != r.total_votes)
            problem(where + ": total " + std::to_string(r.total_votes) + ", voters marked " + std::to_string(marked.size()));
        auto e = expected.find(text);
        if (e == expected.end()) {
            problem(where + " should not be there");
            continue;
        }
        if (text.rfind("Vote ", 0) == 0) stored += r.total_votes, marks += static_cast<int>(marked.size());
        for (const auto& [answer, votes] : e->second.votes)
            if (have[answer] != votes)
                problem(where + ": answer \"" + answer + "\" has " + std::to_string(have[answer]) + " votes, " +
                        std::to_string(votes) + " were counted");
        for (const auto& [answer, votes] : have)
            if (votes != 0 && !e->second.votes.count(answer)) problem(where + ": answer \"" + answer + "\" has votes nobody cast");
        std::set<std::string> answers;
        for (int a = 0; a < count; ++a) answers.insert(field_text(r.answers[a], sizeof r.answers[a]));
        for (const auto& [answer, votes] : e->second.votes)
            if (!answers.count(answer)) problem(where + " lost the answer \"" + answer + "\"");
        if (!e->second.changed_answer.empty() && field_text(r.answers[1], sizeof r.answers[1]) != e->second.changed_answer)
            problem(where + ": answer 2 was not changed");
        for (const std::string& name : e->second.marked)
            if (!marked.count(name)) problem(where + ": " + name + "'s mark is missing");
        for (const std::string& name : marked)
            if (!e->second.marked.count(name)) problem(where + ": " + name + " is marked but did not vote");
    }
    for (const auto& [text, e] : expected)
        if (!seen.count(text)) problem("question \"" + text + "\" is missing");
    for (const VoterRecord& v : voters)
        for (size_t q = question_count; q < MAX_QUESTIONS; ++q)
            if (v.voted[q]) {
                problem("voter " + field_text(v.name, sizeof v.name) + " is marked on question " + std::to_string(q + 1) +
                        ", which does not exist");
                break;
            }

    for (const std::string& p : problems) printf("  - %s\n", p.c_str());
    std::sort(logged.ms.begin(), logged.ms.end());
    int kept = 0;
    for (const std::string& text : logged.added) kept += seen.count(text) ? 1 : 0;
    printf("votes cast %d, stored %d, voters' marks %d; questions added %zu, kept %d; torn records %d; "
           "per vote p50 %.1f ms, p99 %.1f ms; %zu problems\n",
           logged.cast, stored, marks, logged.added.size(), kept, torn, percentile(logged.ms, 50),
           percentile(logged.ms, 99), problems.size());
    return problems.empty() ? 0 : 1;
}
