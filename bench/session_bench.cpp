// A caller's session with the real door, each case against a baseline
// measured in the same run:
// - the answer to a key (the menu's V, the chooser's Q) on a TCP connection
//   whose BBS end has Nagle's delay on, the door connecting back (-CONNECT)
//   or handed the socket (-HANDLE), against the same door on a Unix socket
//   pair (goal: within 2x);
// - the sends of each screen of a vote (the chooser's list, the question,
//   the results), counted as packets of a SOCK_SEQPACKET pair (goal: at
//   most 5);
// - votes per second of one node driven through its screens by a caller
//   who types ahead, against a C program doing the same file work (goal:
//   at least half its rate).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/records.h"
#include "bench/bench_process.h"
#include "tests/support/loopback.h"

namespace {

using bench::median;
using bench::now_s;
using bench::Program;
using bench::ScratchDir;
using e2e::tcp_connect;
using e2e::tcp_listener;

const char kChooserPrompt[] = "[Q]uit.";
const char kAnswerPrompt[] = "[Q] to quit: ";
const char kEnterPrompt[] = "Press [ENTER] to continue.";

enum Connection { UNIX_PAIR = 0, TCP_CONNECT = 1, TCP_HANDLE = 2 };

const std::vector<std::string> kCaller = {"-B", "38400", "-P", "0", "-USERNAME", "Ada", "Lovelace"};

// Starts the door in `dir` with the caller on `how`.
bool start_on(Program& door, const std::string& dir, Connection how) {
    std::vector<std::string> argv = {QUIB_PATH};
    argv.insert(argv.end(), kCaller.begin(), kCaller.end());
    if (how == UNIX_PAIR) return door.start_door(dir);
    uint16_t port = 0;
    int listener = tcp_listener(&port);
    if (listener < 0) return false;
    bool started = false;
    if (how == TCP_CONNECT) {
        argv.insert(argv.end(), {"-CONNECT", std::to_string(port)});
        started = door.start_with(dir, argv, -1, -1, -1);
        pollfd p{listener, POLLIN, 0};
        if (started && poll(&p, 1, 10000) == 1) door.caller = accept(listener, nullptr, nullptr);
    } else {
        int caller = tcp_connect(port);
        int handed = accept(listener, nullptr, nullptr);
        argv.insert(argv.end(), {"-HANDLE", "5"});
        started = caller >= 0 && handed >= 0 && door.start_with(dir, argv, handed, 5, caller);
        if (handed >= 0) close(handed);
    }
    close(listener);
    return started && door.caller >= 0;
}

// Seconds of each key's whole answer: V (the chooser) and Q (the menu), `keys` in all.
bool key_answers(const std::string& dir, Connection how, int keys, std::vector<double>* times) {
    Program door;
    if (!start_on(door, dir, how) || !door.wait_for(bench::kMenuPrompt)) return false;
    for (int k = 0; k < keys; ++k) {
        const bool choose = k % 2 == 0;
        double t0 = now_s();
        if (!door.answer(choose ? "V" : "Q", choose ? kChooserPrompt : bench::kMenuPrompt)) return false;
        times->push_back(now_s() - t0);
    }
    return true;
}

void BM_DoorKeyAnswer(benchmark::State& state) {
    const Connection how = static_cast<Connection>(state.range(0));
    ScratchDir dir;
    dir.write("QUIB.USR", bench::voter_file(1));
    dir.write("QUIB.QST", bench::question_file(40));
    std::vector<double> tcp, unix_pair;
    for (auto _ : state) {
        // Interleaved, so that both see the same machine.
        for (int round = 0; round < 5; ++round) {
            if (!key_answers(dir.path, UNIX_PAIR, 40, &unix_pair) || !key_answers(dir.path, how, 40, &tcp)) {
                state.SkipWithError("the door did not answer");
                return;
            }
        }
    }
    state.counters["median_ms"] = median(tcp) * 1000;
    state.counters["unix_pair_median_ms"] = median(unix_pair) * 1000;
    state.counters["x_unix_pair"] = median(tcp) / median(unix_pair);
}
BENCHMARK(BM_DoorKeyAnswer)->ArgName("tcp")->Arg(TCP_CONNECT)->Arg(TCP_HANDLE)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The sends of each screen of `votes` votes, the caller on a SOCK_SEQPACKET
// pair, where each send of the door arrives as one packet.
void BM_DoorVoteScreenSends(benchmark::State& state) {
    constexpr int votes = 20;
    std::vector<double> list, question, results;
    for (auto _ : state) {
        ScratchDir dir;
        dir.write("QUIB.USR", bench::voter_file(1));
        dir.write("QUIB.QST", bench::question_file(MAX_QUESTIONS));
        Program door;
        if (!door.start_door(dir.path, {}, SOCK_SEQPACKET) || !door.wait_for(bench::kMenuPrompt)) break;
        long mark = door.reads;
        auto sends = [&door, &mark] {
            const long n = door.reads - mark;
            mark = door.reads;
            return static_cast<double>(n);
        };
        if (!door.answer("V", kChooserPrompt)) break;
        for (int v = 0; v < votes; ++v) {
            list.push_back(sends());
            if (!door.answer("1", kAnswerPrompt)) break;
            question.push_back(sends());
            if (!door.answer("1\r", kEnterPrompt)) break;  // the echo goes with the results
            results.push_back(sends());
            if (!door.answer("\r", kChooserPrompt)) break;
        }
    }
    if (results.size() < votes) {
        state.SkipWithError("the vote did not go through");
        return;
    }
    auto highest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    state.counters["list_sends"] = median(list);
    state.counters["question_sends"] = median(question);
    state.counters["results_sends"] = median(results);
    state.counters["most_sends_of_a_screen"] = std::max({highest(list), highest(question), highest(results)});
}
BENCHMARK(BM_DoorVoteScreenSends)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Votes per second of the door voting on `votes` questions in a row, the
// caller typing ahead (the chooser's 1, answer 1 and Enter, Enter after
// the results for each), so that the door's own work is timed.
double door_votes_per_s(int votes) {
    ScratchDir dir;
    dir.write("QUIB.USR", bench::voter_file(1));
    dir.write("QUIB.QST", bench::question_file(MAX_QUESTIONS));
    Program door;
    if (!door.start_door(dir.path) || !door.wait_for(bench::kMenuPrompt) || !door.answer("V", kChooserPrompt))
        return -1;
    std::string keys;
    for (int v = 0; v < votes; ++v) keys += "11\r\r";
    size_t from = door.received.size();
    double t0 = now_s();
    door.send(keys.c_str());
    for (int v = 0; v < votes; ++v) {
        if (!door.wait_for(kEnterPrompt, from)) return -1;
        from = door.received.find(kEnterPrompt, from) + 1;
    }
    if (!door.wait_for(kChooserPrompt, from)) return -1;
    return votes / (now_s() - t0);
}

// Opens and locks a data file as the door does: not through a link, a
// plain file, locked (here waiting in the kernel's queue), and still the
// file of that name; with `settled` the door's change file is looked for too.
int open_locked(const std::string& dir, const char* name, bool settled) {
    const std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st {}, named {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLKW, &lk) != 0) {
    }
    if (fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != st.st_ino) return -1;
    if (settled) fstatat(AT_FDCWD, (dir + "/QUIB.CHG").c_str(), &named, AT_SYMLINK_NOFOLLOW);
    return fd;
}

// The length of an open file (the door asks before it reads a list or
// writes a record).
off_t length_of(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Votes per second of a program making the door's file calls of one vote:
// the caller's flags read, the question list read (50 records a call), the
// question read, then both files held while the question is read again
// (the one shown?), the vote and the flag written. The same opens, locks,
// looks and reads as the door, and nothing else.
double c_votes_per_s(int votes) {
    ScratchDir dir;
    dir.write("QUIB.USR", bench::voter_file(1));
    dir.write("QUIB.QST", bench::question_file(MAX_QUESTIONS));
    const std::string& d = dir.path;
    std::vector<uint8_t> block(50 * QUESTION_RECORD_SIZE);
    uint8_t voter[VOTER_RECORD_SIZE], bytes[QUESTION_RECORD_SIZE];
    double t0 = now_s();
    for (int q = 0; q < votes; ++q) {
        int fd = open_locked(d, "QUIB.USR", true);
        if (pread(fd, voter, sizeof voter, 0) != static_cast<ssize_t>(sizeof voter)) return -1;
        close(fd);
        fd = open_locked(d, "QUIB.QST", true);
        const off_t size = length_of(fd);
        for (off_t at = 0; at < size; at += static_cast<off_t>(block.size()))
            if (pread(fd, block.data(), block.size(), at) <= 0) return -1;
        close(fd);
        const off_t qat = static_cast<off_t>(q) * QUESTION_RECORD_SIZE;
        fd = open_locked(d, "QUIB.QST", true);
        if (pread(fd, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes)) return -1;
        close(fd);
        int u = open_locked(d, "QUIB.USR", false), f = open_locked(d, "QUIB.QST", true);
        if (u < 0 || f < 0) return -1;
        for (int read_twice = 0; read_twice < 2; ++read_twice)
            if (pread(f, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes)) return -1;
        if (pread(u, voter, sizeof voter, 0) != static_cast<ssize_t>(sizeof voter)) return -1;
        QuestionRecord r;
        record_question_decode(bytes, &r);
        r.votes[0]++;
        r.total_votes++;
        record_question_encode(&r, bytes);
        voter[36 + q] = 1;
        if (length_of(f) < 0 || pwrite(f, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes) ||
            length_of(u) < 0 || pwrite(u, voter, sizeof voter, 0) != static_cast<ssize_t>(sizeof voter))
            return -1;
        close(f);
        close(u);
    }
    return votes / (now_s() - t0);
}

void BM_DoorVotes(benchmark::State& state) {
    constexpr int votes = 150;
    std::vector<double> door, c, ratio;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            door.push_back(door_votes_per_s(votes));
            c.push_back(c_votes_per_s(votes));
            if (door.back() <= 0 || c.back() <= 0) {
                state.SkipWithError("a vote did not go through");
                return;
            }
            ratio.push_back(door.back() / c.back());
        }
    }
    state.counters["votes_per_s"] = median(door);
    state.counters["c_program_votes_per_s"] = median(c);
    state.counters["x_c_program"] = median(ratio);
}
BENCHMARK(BM_DoorVotes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
