// Fast callers (no pause between keys) voting at once on 4+4 and 16+16
// real doors, against a C program doing the same file work with as many
// processes on the same directory in the same run: the 99th percentile of
// one vote's time, from the answer's Enter to the results for the door and
// the time both files are held for the C program (goal: within 2x).
// The directories come from QUIB_BENCH_SHARE ("A:B", one directory of a
// share seen from two machines' mounts; make test-cluster sets it), else
// one scratch directory serves both sides. After every run each question's
// totals must equal the votes cast and every voter carry his flags.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/records.h"
#include "bench/bench_process.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace {

using bench::now_s;
using bench::Program;

constexpr int kQuestions = 40;  // each node votes on every one

const char kList[] = "[Q]uit.";
const char kAnswer[] = "[Q] to quit: ";
const char kEnter[] = "Press [ENTER] to continue.";

// The two sides' directories: the share's two mounts, or one scratch directory.
struct Sides {
    std::string a, b;
    bench::ScratchDir scratch;
    Sides() {
        const char* share = getenv("QUIB_BENCH_SHARE");
        std::string s = share ? share : "";
        size_t colon = s.find(':');
        if (colon != std::string::npos) {
            a = s.substr(0, colon);
            b = s.substr(colon + 1);
        } else {
            a = b = scratch.path;
        }
    }
};

void write_whole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file, read under the door's lock as the door reads it (on a
// share a reader that does not lock may see what this machine cached).
std::string read_whole(const std::string& path) {
    using tessaline::detail::filelock_posix_ops;
    int handle = filelock_posix_ops.open_locked_wait(path.c_str(), false, 20000);
    if (handle < 0) return "";
    std::string bytes(static_cast<size_t>(std::max<int64_t>(filelock_posix_ops.size(handle), 0)), '\0');
    long n = filelock_posix_ops.read_at(handle, 0, bytes.data(), bytes.size());
    filelock_posix_ops.close(handle);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// Fresh files: the questions, no voters; the door's other files gone.
// Written once, through one mount (both sides see the one directory).
void fresh_files(const std::string& dir) {
    for (const char* name : {"QUIB.USR", "QUIB.JNL", "QUIB.LOG"}) unlink((dir + "/" + name).c_str());
    write_whole(dir + "/QUIB.QST", bench::question_file(kQuestions));
    write_whole(dir + "/QUIB.USR", "");
}

// True when every question holds `voters` votes and every one of the
// `voters` records carries all its flags.
bool totals_match(const std::string& dir, int voters) {
    std::string qst = read_whole(dir + "/QUIB.QST"), usr = read_whole(dir + "/QUIB.USR");
    if (qst.size() != kQuestions * QUESTION_RECORD_SIZE || usr.size() != static_cast<size_t>(voters) * VOTER_RECORD_SIZE)
        return false;
    for (int q = 0; q < kQuestions; ++q) {
        QuestionRecord r;
        record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()) + q * QUESTION_RECORD_SIZE, &r);
        if (r.total_votes != voters || r.votes[0] + r.votes[1] + r.votes[2] != voters) return false;
    }
    for (int v = 0; v < voters; ++v)
        for (int q = 0; q < kQuestions; ++q)
            if (usr[static_cast<size_t>(v) * VOTER_RECORD_SIZE + NAME_SIZE + q] != 1) return false;
    return true;
}

// One fast caller: votes on every question as soon as each screen is
// there; the milliseconds from each answer's Enter to its results.
bool fast_caller(Program* door, std::vector<double>* ms) {
    if (!door->wait_for(bench::kMenuPrompt)) return false;
    size_t from = door->received.size();
    door->send("V");
    for (int v = 0; v < kQuestions; ++v) {
        if (!door->wait_for(kList, from)) return false;
        from = door->received.size();
        door->send("1");
        if (!door->wait_for(kAnswer, from)) return false;
        door->send("1");
        from = door->received.size();
        double t0 = now_s();
        door->send("\r");
        if (!door->wait_for(kEnter, from)) return false;
        ms->push_back((now_s() - t0) * 1000);
        if (door->received.find("TOTAL: ", from) == std::string::npos) return false;  // not counted
        from = door->received.size();
        door->send("\r");
    }
    // Every question voted on: the chooser says so, then the menu.
    if (!door->wait_for(kEnter, from)) return false;
    from = door->received.size();
    door->send("\r");
    if (!door->wait_for(bench::kMenuPrompt, from)) return false;
    door->send("E");
    return true;
}

// The doors: `per_side` on each side at once; false when a vote failed.
bool door_run(const Sides& sides, int per_side, std::vector<double>* ms) {
    fresh_files(sides.a);
    const int nodes = 2 * per_side;
    std::vector<Program> doors(static_cast<size_t>(nodes));
    std::vector<std::vector<double>> times(static_cast<size_t>(nodes));
    std::vector<char> ok(static_cast<size_t>(nodes), 0);
    for (int n = 0; n < nodes; ++n) {
        const std::string& dir = n < per_side ? sides.a : sides.b;
        std::string number = std::to_string(n + 1);
        if (!doors[static_cast<size_t>(n)].start(dir, {QUIB_PATH, "-STDIO", "-N", number, "-B", "38400", "-P", "0",
                                                      "-USERNAME", "Fast", "Caller" + number}))
            return false;
    }
    std::vector<std::thread> threads;
    for (int n = 0; n < nodes; ++n)
        threads.emplace_back([&, n] { ok[static_cast<size_t>(n)] = fast_caller(&doors[static_cast<size_t>(n)], &times[static_cast<size_t>(n)]); });
    for (std::thread& t : threads) t.join();
    for (int n = 0; n < nodes; ++n) {
        if (!ok[static_cast<size_t>(n)]) return false;
        ms->insert(ms->end(), times[static_cast<size_t>(n)].begin(), times[static_cast<size_t>(n)].end());
    }
    for (Program& door : doors) {
        for (int i = 0; i < 200 && waitpid(door.pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
        door.pid = -1;
    }
    return totals_match(sides.a, nodes);
}

// The C program's lock: the door's kind (an open file description lock),
// waited for in the system's queue; then the pages this machine cached
// dropped, as the door does on a share, so that reads see the last
// holder's writes.
int open_locked(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLKW, &lk) != 0)
        if (errno != EINTR) return close(fd), -1;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return fd;
}

// One C voter: the door's file work of each vote (the caller's flags, the
// list, the question, then the question file held while the voter file is
// waited for, both read and written); the milliseconds both were held.
[[noreturn]] void c_voter(const std::string& dir, int id, int go, int report) {
    const std::string qst = dir + "/QUIB.QST", usr = dir + "/QUIB.USR";
    uint8_t voter[VOTER_RECORD_SIZE] = {};
    snprintf(reinterpret_cast<char*>(voter), NAME_SIZE, "C Voter%d", id);
    int u = open_locked(usr);
    off_t at = lseek(u, 0, SEEK_END);
    if (u < 0 || pwrite(u, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter)) _exit(2);
    close(u);
    char c;
    if (read(go, &c, 1) != 1) _exit(2);
    std::vector<float> times;
    std::vector<uint8_t> list(50 * QUESTION_RECORD_SIZE);
    uint8_t bytes[QUESTION_RECORD_SIZE];
    for (int q = 0; q < kQuestions; ++q) {
        u = open_locked(usr);
        if (u < 0 || pread(u, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter)) _exit(3);
        close(u);
        int f = open_locked(qst);
        if (f < 0 || pread(f, list.data(), list.size(), 0) <= 0) _exit(3);
        close(f);
        const off_t qat = static_cast<off_t>(q) * QUESTION_RECORD_SIZE;
        f = open_locked(qst);
        if (f < 0 || pread(f, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes)) _exit(3);
        close(f);
        double t0 = now_s();
        f = open_locked(qst);
        u = open_locked(usr);
        if (f < 0 || u < 0 || pread(f, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes) ||
            pread(u, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter))
            _exit(4);
        QuestionRecord r;
        record_question_decode(bytes, &r);
        r.votes[id % 3]++;
        r.total_votes++;
        record_question_encode(&r, bytes);
        voter[NAME_SIZE + q] = 1;
        if (pwrite(f, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes) ||
            pwrite(u, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter))
            _exit(5);
        close(u);
        close(f);
        times.push_back(static_cast<float>((now_s() - t0) * 1000));
    }
    if (write(report, times.data(), times.size() * sizeof(float)) != static_cast<ssize_t>(times.size() * sizeof(float)))
        _exit(6);
    _exit(0);
}

bool c_run(const Sides& sides, int per_side, std::vector<double>* ms) {
    fresh_files(sides.a);
    const int nodes = 2 * per_side;
    int go[2];
    if (pipe(go) != 0) return false;
    std::vector<int> reports;
    std::vector<pid_t> pids;
    for (int n = 0; n < nodes; ++n) {
        int report[2];
        if (pipe(report) != 0) return false;
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(report[0]);
            c_voter(n < per_side ? sides.a : sides.b, n, go[0], report[1]);
        }
        close(report[1]);
        reports.push_back(report[0]);
        pids.push_back(pid);
    }
    usleep(300 * 1000);  // every voter has its record
    std::string release(static_cast<size_t>(nodes), 'g');
    if (write(go[1], release.data(), release.size()) != static_cast<ssize_t>(release.size())) return false;
    bool fine = true;
    for (size_t i = 0; i < reports.size(); ++i) {
        std::vector<float> part(kQuestions);
        size_t want = part.size() * sizeof(float), got = 0;
        ssize_t n;
        while (got < want && (n = read(reports[i], reinterpret_cast<char*>(part.data()) + got, want - got)) > 0)
            got += static_cast<size_t>(n);
        close(reports[i]);
        fine = fine && got == want;
        ms->insert(ms->end(), part.begin(), part.end());
        int status = 0;
        waitpid(pids[i], &status, 0);
        fine = fine && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(go[0]);
    close(go[1]);
    return fine && totals_match(sides.a, nodes);
}

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

void BM_FastCallerVotes(benchmark::State& state) {
    const int per_side = static_cast<int>(state.range(0));
    Sides sides;
    std::vector<double> door, c;
    for (auto _ : state) {
        if (!door_run(sides, per_side, &door) || !c_run(sides, per_side, &c)) {
            state.SkipWithError("a vote did not go through, or the totals differ from the votes cast");
            return;
        }
    }
    state.counters["p50_ms"] = percentile(door, 50);
    state.counters["p99_ms"] = percentile(door, 99);
    state.counters["c_program_p50_ms"] = percentile(c, 50);
    state.counters["c_program_p99_ms"] = percentile(c, 99);
    state.counters["x_c_program_p99"] = percentile(door, 99) / percentile(c, 99);
}
BENCHMARK(BM_FastCallerVotes)->ArgName("per_side")->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
