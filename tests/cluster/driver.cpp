// The cluster run's callers and sysop: writes the first data files, plays
// callers on real `quib -STDIO` nodes over socket pairs (one thread per
// node), and runs the sysop's quib-admin changes while they vote. Every
// outcome goes to a log, one tab-separated line per event, for the checker:
//   start  NODE                      the node is at its main menu
//   vote   NODE QUESTION ANSWER MS   the door showed the vote counted
//   add    NODE QUESTION             the door saved the added question
//   fail   NODE WHAT                 anything the caller was not meant to see
//   exit   NODE STATUS               the node's exit status
//   admin  COMMAND QUESTION STATUS   one sysop change and quib-admin's status
//
//   told   NODE MS                   the door said its files cannot be reached (cut runs)
//   busy   NODE WHAT                 a vote the door could not count and said so (cut runs)
//
//   quib-cluster-driver init DIR
//   quib-cluster-driver nodes QUIB DIR SIDE COUNT LOG
//   quib-cluster-driver admin QUIB-ADMIN DIR LOG AFTER-LOG
//   quib-cluster-driver init-cut DIR
//   quib-cluster-driver cut-nodes QUIB DIR SIDE COUNT THINK-MS LOG
// (MS: milliseconds of the calendar clock, for the cut's moment beside them)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/records.h"
#include "tests/cluster/workload.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitSeconds = 90;  // far beyond the door's own 20-second give-up
constexpr uint32_t kThinkMinMs = 50;   // a caller's pause before each key he sends
constexpr uint32_t kThinkMaxMs = 250;
constexpr uint32_t kAdminPauseMs = 400;  // between two of the sysop's changes

// The log, shared by the node threads.
struct Log {
    FILE* file = nullptr;
    std::mutex lock;
    void line(const std::vector<std::string>& fields) {
        std::string text;
        for (size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
        std::lock_guard<std::mutex> hold(lock);
        fprintf(file, "%s\n", text.c_str());
        fflush(file);
    }
};

// Appends a question record to `bytes`.
void put_question(std::string* bytes, const std::string& text, const std::vector<int>& votes, bool add_allowed) {
    QuestionRecord r{};
    memcpy(r.question, text.data(), text.size());
    r.answer_count = 3;
    for (int a = 0; a < 3; ++a) {
        memcpy(r.answers[a], cluster::kAnswers[a], strlen(cluster::kAnswers[a]));
        r.votes[a] = votes.empty() ? 0 : votes[a];
        r.total_votes += r.votes[a];
    }
    r.add_allowed = add_allowed ? 1 : 0;
    memcpy(r.creator, "Sysop", 5);
    r.created = 1700000000;
    uint8_t out[QUESTION_RECORD_SIZE];
    record_question_encode(&r, out);
    bytes->append(reinterpret_cast<char*>(out), sizeof out);
}

// Writes a whole file.
bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// init DIR: the questions and the seed voters.
int run_init(const std::string& dir) {
    using namespace cluster;
    std::vector<int> seeded(3, 0);
    for (int v = 0; v < kSeedVoters; ++v) ++seeded[seed_answer(v)];
    std::string questions;
    std::vector<bool> sysop;  // which records the seed voters have voted on
    for (int k = 1; k <= kDeleteQuestions; ++k, sysop.push_back(true)) put_question(&questions, delete_text(k), seeded, false);
    for (int k = 1; k <= kVoteQuestions; ++k, sysop.push_back(false)) put_question(&questions, vote_text(k), {}, true);
    for (int k = 1; k <= kResetQuestions; ++k, sysop.push_back(true)) put_question(&questions, reset_text(k), seeded, false);
    for (int k = 1; k <= kEditQuestions; ++k, sysop.push_back(true)) put_question(&questions, edit_text(k), seeded, false);
    std::string voters;
    for (int v = 0; v < kSeedVoters; ++v) {
        VoterRecord r{};
        std::string name = seed_voter(v);
        memcpy(r.name, name.data(), name.size());
        for (size_t q = 0; q < sysop.size(); ++q) r.voted[q] = sysop[q] ? 1 : 0;
        uint8_t out[VOTER_RECORD_SIZE];
        record_voter_encode(&r, out);
        voters.append(reinterpret_cast<char*>(out), sizeof out);
    }
    bool ok = write_file(dir + "/QUIB.QST", questions) && write_file(dir + "/QUIB.USR", voters);
    return ok ? 0 : 1;
}

// What the door sent, without its colour sequences (ESC [ ... letter).
std::string plain(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// One caller on one node.
class Caller {
public:
    Caller(std::string name, Log* log) : name_(std::move(name)), log_(log) {
        for (char ch : name_) random_ = random_ * 31 + static_cast<uint8_t>(ch);
    }
    ~Caller() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }

    // Starts `quib -STDIO` in dir as node `node`, with this caller's name.
    bool start(const std::string& quib, const std::string& dir, int node) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        std::string first = name_.substr(0, name_.find(' '));
        std::string last = name_.substr(name_.find(' ') + 1);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
            dup2(fds[1], 0);
            dup2(fds[1], 1);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::string number = std::to_string(node);
            execl(quib.c_str(), quib.c_str(), "-STDIO", "-N", number.c_str(), "-B", "38400", "-P", "0", "-USERNAME",
                  first.c_str(), last.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        return true;
    }

    // Reads until one of `texts` has arrived after the mark; its index, or -1
    // on time-out or when the door has gone. The mark moves past the match.
    int wait_for_any(const std::vector<std::string>& texts) {
        auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
        for (;;) {
            size_t best = std::string::npos;
            int which = -1;
            for (size_t i = 0; i < texts.size(); ++i) {
                size_t at = received_.find(texts[i], mark_);
                if (at != std::string::npos && at < best) {
                    best = at;
                    which = static_cast<int>(i);
                }
            }
            if (which >= 0) {
                screen_ = received_.substr(mark_, best + texts[which].size() - mark_);
                mark_ = best + texts[which].size();
                return which;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return -1;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[8192];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return -1;
            received_.append(buffer, static_cast<size_t>(n));
        }
    }
    bool wait_for(const std::string& text) { return wait_for_any({text}) == 0; }
    // What arrived from the previous mark up to the last match, plain.
    std::string screen() const { return plain(screen_); }

    // Sends keys after the caller's pause to read the screen.
    void send(const std::string& keys) {
        think();
        send_now(keys);
    }
    // Sends keys at once.
    void send_now(const std::string& keys) {
        if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) fail("the door's connection is gone");
    }
    void fail(const std::string& what) { log_->line({"fail", name_, what}); }
    const std::string& name() const { return name_; }

    // Waits for the door to end; its exit status (-1: killed, -2: time-out).
    int finish() {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (Clock::now() > deadline) return -2;
            pollfd p{fd_, POLLIN, 0};
            char buffer[4096];
            if (poll(&p, 1, 50) > 0 && read(fd_, buffer, sizeof buffer) <= 0) usleep(10000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // A pause of kThinkMinMs to kThinkMaxMs, as a caller takes to read the
    // screen and press the next key (real callers take far longer).
    void think() {
        random_ = random_ * 1103515245u + 12345u;
        uint32_t ms = kThinkMinMs + (random_ >> 8) % (kThinkMaxMs - kThinkMinMs + 1);
        usleep(ms * 1000);
    }
    std::string name_;
    uint32_t random_ = 0;
    Log* log_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string received_;
    size_t mark_ = 0;
    std::string screen_;
};

const char kMenu[] = "option of your choice";
const char kList[] = "[Q]uit.";
const char kEnter[] = "Press [ENTER] to continue.";

// The selection key of `text` on a chooser page, or 0.
char label_of(const std::string& page, const std::string& text) {
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && line.front() == '\r') line.erase(0, 1);
        if (line.size() == text.size() + 3 && line.compare(1, 2, ". ") == 0 && line.compare(3, text.size(), text) == 0)
            return line[0];
    }
    return 0;
}

// Where a caller's step left him.
enum Place { AT_LIST, AT_MENU, LOST };

// After a vote's outcome and Enter: the chooser again, or the main menu.
Place back_from_outcome(Caller* c) {
    c->send("\r");
    int at = c->wait_for_any({kList, kMenu});
    if (at < 0) c->fail("neither the list nor the menu after a vote");
    return at == 0 ? AT_LIST : at == 1 ? AT_MENU : LOST;
}

// The question text of the question screen (its first line).
std::string shown_question(const std::string& screen) {
    size_t clear = screen.rfind('\f');
    std::string rest = screen.substr(clear == std::string::npos ? 0 : clear + 1);
    return rest.substr(0, rest.find_first_of("\r\n"));
}

// From the chooser: picks `question`. A delete by the sysop between the
// list and the pick can hide it from the list for a moment or show another
// question in its place; the caller then goes back to the menu and tries
// again, as a caller would, and never answers a question he did not pick.
Place pick(Caller* c, const std::string& question, bool* picked) {
    *picked = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        char key = 0;
        for (;;) {
            std::string page = c->screen();
            size_t clear = page.rfind('\f');
            key = label_of(clear == std::string::npos ? page : page.substr(clear), question);
            if (key != 0 || page.find("[N]ext page") == std::string::npos) break;
            c->send("N");
            if (!c->wait_for(kList)) return c->fail("no next page"), LOST;
        }
        std::string quit = "Q";  // at the list
        if (key != 0) {
            c->send(std::string(1, key));
            if (!c->wait_for("[Q] to quit: ")) return c->fail("no question shown for " + question), LOST;
            if (shown_question(c->screen()) == question) {
                *picked = true;
                return AT_LIST;
            }
            quit = "Q\r";  // at the question shown instead
        }
        c->send(quit);
        if (!c->wait_for(kMenu)) return c->fail("no menu after leaving the vote"), LOST;
        c->send("V");
        if (!c->wait_for(kList)) return c->fail("no list"), LOST;
    }
    c->fail(question + " could not be picked from the list");
    return AT_LIST;
}

// From the chooser: votes on `question` with answer slot `answer`, or with
// an answer of the caller's own when -1.
Place vote(Caller* c, Log* log, const std::string& question, int answer) {
    bool picked = false;
    Place at = pick(c, question, &picked);
    if (!picked) return at;
    std::string answer_text;
    if (answer < 0) {
        answer_text = cluster::own_answer(c->name());
        c->send("A\r");
        if (!c->wait_for("your new answer:")) return c->fail("no answer prompt on " + question), LOST;
        c->send(answer_text);
    } else {
        answer_text = cluster::kAnswers[answer];
        c->send(std::to_string(answer + 1));
    }
    auto sent = Clock::now();
    c->send_now("\r");
    if (!c->wait_for(kEnter)) return c->fail("no outcome of the vote on " + question), LOST;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    std::string outcome = c->screen();
    if (outcome.find("TOTAL: ") != std::string::npos) {
        char figure[32];
        snprintf(figure, sizeof figure, "%.3f", ms);
        log->line({"vote", c->name(), question, answer_text, figure});
    } else {
        size_t line = outcome.rfind(kEnter);
        std::string told = outcome.substr(0, line);
        while (!told.empty() && (told.back() == '\r' || told.back() == '\n')) told.pop_back();
        c->fail("vote on " + question + " not counted: " + told.substr(told.find_last_of("\r\n") + 1));
    }
    return back_from_outcome(c);
}

// From the main menu: adds the caller's question with answers Yes and No.
bool add_question(Caller* c, Log* log) {
    std::string text = cluster::added_text(c->name());
    c->send("A");
    if (!c->wait_for("blank line cancels)")) return c->fail("no question prompt"), false;
    c->send(text + "\r");
    if (!c->wait_for("blank line when done)")) return c->fail("no answers prompt"), false;
    c->send("Yes\rNo\r\r");
    if (!c->wait_for("own options? (Y/N) ")) return c->fail("no options prompt"), false;
    c->send("N");
    if (!c->wait_for("save this new question? (Y/N) ")) return c->fail("no save prompt"), false;
    c->send("Y");
    int at = c->wait_for_any({kMenu, kEnter});
    if (at == 0) {
        log->line({"add", c->name(), text});
        return true;
    }
    if (at == 1) {
        c->fail("question not added: " + c->screen());
        c->send("\r");
        return c->wait_for(kMenu);
    }
    return c->fail("no menu after adding"), false;
}

// One node's caller: every voting question once (starting at a different
// one on each node, one of them with an answer of his own), his question
// added half way, then E.
void play(const std::string& quib, const std::string& dir, const std::string& name, int n, int node, Log* log) {
    using namespace cluster;
    Caller c(name, log);
    // Node numbers differ across the machines too: each node's console
    // socket in the shared directory is its own.
    if (!c.start(quib, dir, node)) return c.fail("cannot start the door");
    if (!c.wait_for(kMenu)) return c.fail("no main menu");
    log->line({"start", name});
    Place at = AT_MENU;
    for (int i = 0; i < kVoteQuestions && at != LOST; ++i) {
        if (i == kVoteQuestions / 2) {
            if (at == AT_LIST) {
                c.send("Q");
                at = c.wait_for(kMenu) ? AT_MENU : LOST;
            }
            if (at == AT_MENU && !add_question(&c, log)) at = LOST;
        }
        if (at == AT_MENU) {
            c.send("V");
            at = c.wait_for(kList) ? AT_LIST : LOST;
        }
        if (at != AT_LIST) break;
        int k = (n + i) % kVoteQuestions + 1;
        bool own = i == kVoteQuestions - 1 - n % 2;
        at = vote(&c, log, vote_text(k), own ? -1 : (n + k) % 3);
    }
    if (at == AT_LIST) {
        c.send("Q");
        at = c.wait_for(kMenu) ? AT_MENU : LOST;
    }
    if (at == AT_MENU) c.send("E");
    else c.fail("lost its way; ended");
    int status = at == AT_MENU ? c.finish() : -1;
    log->line({"exit", name, std::to_string(status)});
}

// nodes QUIB DIR SIDE COUNT LOG: COUNT callers at once, named after SIDE.
int run_nodes(const std::string& quib, const std::string& dir, char side, int count, const std::string& log_path) {
    Log log;
    log.file = fopen(log_path.c_str(), "a");
    if (!log.file) return 1;
    std::vector<std::thread> threads;
    for (int n = 1; n <= count; ++n)
        threads.emplace_back(play, quib, dir, cluster::node_name(side, n), n, (side - 'A') * 100 + n, &log);
    for (std::thread& t : threads) t.join();
    fclose(log.file);
    return 0;
}

// Runs quib-admin with `args` in `dir`; its status, and its output in *out.
int run_admin(const std::string& admin, const std::string& dir, const std::vector<std::string>& args,
              std::string* out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        std::vector<const char*> argv{admin.c_str(), "-d", dir.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        unsetenv("LANG");
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        execv(admin.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number `quib-admin list` gives the question, or 0.
int listed_number(const std::string& list, const std::string& question) {
    std::istringstream lines(list);
    std::string line;
    std::string tail = "  " + question;
    while (std::getline(lines, line))
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return atoi(line.c_str());
    return 0;
}

// True once the log has a counted vote (at most two minutes).
bool wait_for_votes(const std::string& log_path) {
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
        std::ifstream in(log_path);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("vote\t", 0) == 0) return true;
        usleep(20000);
    }
    return false;
}

// admin QUIB-ADMIN DIR LOG AFTER: the sysop's changes, once the nodes whose
// log is AFTER have begun to vote.
int run_admin_plan(const std::string& admin, const std::string& dir, const std::string& log_path,
                   const std::string& after) {
    Log log;
    log.file = fopen(log_path.c_str(), "a");
    if (!log.file) return 1;
    if (!wait_for_votes(after)) log.line({"fail", "sysop", "the nodes never voted"});
    for (const cluster::AdminChange& change : cluster::admin_plan()) {
        std::string list;
        int number = run_admin(admin, dir, {"list"}, &list) == 0 ? listed_number(list, change.question) : 0;
        if (number == 0) {
            log.line({"admin", change.command, change.question, "not listed"});
            continue;
        }
        std::string n = std::to_string(number), output;
        std::string command = change.command;
        std::vector<std::string> args;
        if (command == "delete" || command == "reset") args = {command, n, "-y"};
        else if (command == "edit-text") args = {"edit", n, "--text", change.text};
        else args = {"edit", n, "--answer", "2", change.text};
        int status = run_admin(admin, dir, args, &output);
        while (!output.empty() && output.back() == '\n') output.pop_back();
        for (char& ch : output)
            if (ch == '\n' || ch == '\t') ch = ' ';
        log.line({"admin", command, change.question, std::to_string(status), output});
        usleep(kAdminPauseMs * 1000);
    }
    fclose(log.file);
    return 0;
}

// ---- the cut: callers voting while one machine loses its link ----

// Milliseconds of the calendar clock (the script notes the cut on the same clock).
long long wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char kUnreachable[] = "files cannot be reached";

// init-cut DIR: the cut run's questions, no voters.
int run_init_cut(const std::string& dir) {
    std::string questions;
    for (int k = 1; k <= cluster::kCutQuestions; ++k) put_question(&questions, cluster::vote_text(k), {}, false);
    return write_file(dir + "/QUIB.QST", questions) && write_file(dir + "/QUIB.USR", "") ? 0 : 1;
}

// One caller of the cut: votes on the first question listed, again and
// again, pausing `think_ms` before each answer; a vote the door could not
// count is noted and the caller goes on; told that the files cannot be
// reached, he notes when and waits for the door to end.
void play_cut(const std::string& quib, const std::string& dir, const std::string& name, int node, uint32_t think_ms,
              Log* log) {
    Caller c(name, log);
    if (!c.start(quib, dir, node)) return c.fail("cannot start the door");
    auto told = [&] {
        log->line({"told", name, std::to_string(wall_ms())});
        int status = c.finish();
        log->line({"exit", name, std::to_string(status), std::to_string(wall_ms())});
    };
    int at = c.wait_for_any({kMenu, kUnreachable});
    if (at == 1) return told();
    if (at != 0) return c.fail("no main menu");
    log->line({"start", name});
    c.send_now("V");
    for (int votes = 0; votes < cluster::kCutQuestions;) {
        at = c.wait_for_any({kList, kUnreachable, kEnter, kMenu});
        if (at == 1) return told();
        if (at == 2) {  // "You have voted on all the questions", or a failure told
            c.send_now("\r");
            continue;
        }
        if (at == 3) {
            c.send_now("V");
            continue;
        }
        if (at != 0) return c.fail("lost its way at the list");
        std::string page = c.screen();
        std::string question = page.substr(page.rfind("1. ") == std::string::npos ? 0 : page.rfind("1. ") + 3);
        question = question.substr(0, question.find_first_of("\r\n"));
        usleep(think_ms * 1000);
        c.send_now("1");
        at = c.wait_for_any({"[Q] to quit: ", kUnreachable, kEnter});
        if (at == 1) return told();
        if (at == 2) {
            log->line({"busy", name, "the question: " + c.screen().substr(0, 80)});
            c.send_now("\r");
            continue;
        }
        if (at != 0) return c.fail("no question shown");
        int answer = (node + votes) % 3;
        c.send_now(std::to_string(answer + 1));
        auto sent = Clock::now();
        c.send_now("\r");
        at = c.wait_for_any({kEnter, kUnreachable});
        if (at == 1) return told();
        if (at != 0) return c.fail("no outcome of a vote");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        std::string outcome = c.screen();
        if (outcome.find("TOTAL: ") != std::string::npos) {
            char figure[32];
            snprintf(figure, sizeof figure, "%.3f", ms);
            log->line({"vote", name, question, cluster::kAnswers[answer], figure, std::to_string(wall_ms())});
            ++votes;
        } else {
            log->line({"busy", name, "not counted: " + outcome.substr(0, 80)});
        }
        c.send_now("\r");
    }
    at = c.wait_for_any({kList, kEnter, kUnreachable});
    if (at == 2) return told();
    c.send_now(at == 1 ? "\r" : "Q");
    if (c.wait_for_any({kMenu, kUnreachable}) == 1) return told();
    c.send_now("E");
    log->line({"exit", name, std::to_string(c.finish()), std::to_string(wall_ms())});
}

// cut-nodes QUIB DIR SIDE COUNT THINK-MS LOG
int run_cut_nodes(const std::string& quib, const std::string& dir, char side, int count, uint32_t think_ms,
                  const std::string& log_path) {
    Log log;
    log.file = fopen(log_path.c_str(), "a");
    if (!log.file) return 1;
    std::vector<std::thread> threads;
    for (int n = 1; n <= count; ++n)
        threads.emplace_back(play_cut, quib, dir, cluster::node_name(side, n), (side - 'A') * 100 + n, think_ms, &log);
    for (std::thread& t : threads) t.join();
    fclose(log.file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    signal(SIGPIPE, SIG_IGN);
    if (args.size() == 2 && args[0] == "init") return run_init(args[1]);
    if (args.size() == 6 && args[0] == "nodes" && args[3].size() == 1)
        return run_nodes(args[1], args[2], args[3][0], atoi(args[4].c_str()), args[5]);
    if (args.size() == 5 && args[0] == "admin") return run_admin_plan(args[1], args[2], args[3], args[4]);
    if (args.size() == 2 && args[0] == "init-cut") return run_init_cut(args[1]);
    if (args.size() == 7 && args[0] == "cut-nodes" && args[3].size() == 1)
        return run_cut_nodes(args[1], args[2], args[3][0], atoi(args[4].c_str()),
                             static_cast<uint32_t>(atoi(args[5].c_str())), args[6]);
    fprintf(stderr, "usage: quib-cluster-driver init DIR | nodes QUIB DIR SIDE COUNT LOG |"
                    " admin QUIB-ADMIN DIR LOG AFTER-LOG | init-cut DIR | cut-nodes QUIB DIR SIDE COUNT THINK-MS LOG\n");
    return 2;
}
