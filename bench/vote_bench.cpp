// Votes per second with 1, 4, 16 and 64 voter processes contending for the
// same question and voter files, against a small program doing the same
// file work under blocking locks and against one node, measured in the same
// run; the 99th percentile of one vote's time; and the totals checked
// against the votes cast after every run.
// Goals, each against the baseline at the same count in the same run: at
// least half the baseline's rate at every count (door and baseline run back
// to back in every repetition, their ratio taken per repetition); the
// door's rate at 16 nodes over its rate at one at least half the
// baseline's own such ratio (the machine's contention is the baseline's
// too); p99 below 50 ms at 64 nodes. Nine repetitions, door or baseline
// first in turn.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/datafile.h"
#include "app/io.h"
#include "app/quib.h"
#include "app/vote.h"
#include "kit/tessaline.h"

namespace {

void no_kernel() {}
void real_sleep(uint32_t ms) {
    timespec ts{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Questions each process votes on: all 200 up to 16 processes, 100 at 64,
// so that one run stays within seconds.
int votes_per_process(int processes) {
    return processes > 16 ? 100 : MAX_QUESTIONS;
}

// The production table without the kit's session (a bare voter process).
IoOps bench_ops;

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Writes 200 questions of three answers and an empty voter file.
void write_files() {
    FILE* f = fopen(QUESTION_FILE, "wb");
    for (int q = 0; q < MAX_QUESTIONS; ++q) {
        QuestionRecord r{};
        snprintf(r.question, sizeof r.question, "Question %d", q);
        r.answer_count = 3;
        for (int a = 0; a < 3; ++a) snprintf(r.answers[a], sizeof r.answers[a], "Answer %d", a);
        uint8_t bytes[QUESTION_RECORD_SIZE];
        record_question_encode(&r, bytes);
        fwrite(bytes, 1, sizeof bytes, f);
    }
    fclose(f);
    fclose(fopen(VOTER_FILE, "wb"));
}

// Sends the per-vote times (microseconds) of one process to the parent.
void report_times(int fd, const std::vector<float>& times) {
    size_t bytes = times.size() * sizeof(float);
    const char* p = reinterpret_cast<const char*>(times.data());
    while (bytes > 0) {
        ssize_t n = write(fd, p, bytes);
        if (n <= 0) _exit(4);
        p += n;
        bytes -= static_cast<size_t>(n);
    }
}

// One voter process of the door: finds its record, waits for the start,
// then votes on its questions.
[[noreturn]] void door_voter(int id, int processes, int go_fd, int times_fd) {
    bench_ops = io_kit_ops;
    bench_ops.kernel = no_kernel;
    bench_ops.sleep = real_sleep;
    io = &bench_ops;
    snprintf(door_control.user_name, sizeof door_control.user_name, "Voter %d", id);
    if (!open_voter_record()) _exit(2);
    char go;
    if (read(go_fd, &go, 1) != 1) _exit(2);
    std::vector<float> times;
    for (int q = 0; q < votes_per_process(processes); ++q) {
        double t0 = now_s();
        QuestionRecord fresh;
        if (vote_count(q, (id + q) % 3, "", &fresh) != VOTE_COUNTED) _exit(3);
        times.push_back(static_cast<float>((now_s() - t0) * 1e6));
    }
    report_times(times_fd, times);
    _exit(0);
}

// Opens and locks a file, waiting for the lock in the kernel's queue.
int open_blocking(const char* name) {
    int fd = open(name, O_RDWR);
    if (fd < 0) _exit(5);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLKW, &lk) != 0) {
    }
    return fd;
}

// The baseline voter: the same file work (voter record first, then the
// question, read and rewrite both) with blocking locks and nothing else.
[[noreturn]] void baseline_voter(int id, int processes, int go_fd, int times_fd) {
    int usr = open_blocking(VOTER_FILE);
    uint8_t voter[VOTER_RECORD_SIZE] = {};
    snprintf(reinterpret_cast<char*>(voter), 36, "Voter %d", id);
    off_t at = lseek(usr, 0, SEEK_END);
    if (pwrite(usr, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter)) _exit(5);
    close(usr);
    char go;
    if (read(go_fd, &go, 1) != 1) _exit(2);
    std::vector<float> times;
    for (int q = 0; q < votes_per_process(processes); ++q) {
        double t0 = now_s();
        usr = open_blocking(VOTER_FILE);
        int qst = open_blocking(QUESTION_FILE);
        uint8_t bytes[QUESTION_RECORD_SIZE];
        off_t qat = static_cast<off_t>(q) * QUESTION_RECORD_SIZE;
        if (pread(qst, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes)) _exit(5);
        if (pread(usr, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter)) _exit(5);
        QuestionRecord r;
        record_question_decode(bytes, &r);
        r.votes[(id + q) % 3]++;
        r.total_votes++;
        record_question_encode(&r, bytes);
        voter[36 + q] = 1;
        if (pwrite(qst, bytes, sizeof bytes, qat) != static_cast<ssize_t>(sizeof bytes)) _exit(5);
        if (pwrite(usr, voter, sizeof voter, at) != static_cast<ssize_t>(sizeof voter)) _exit(5);
        close(qst);
        close(usr);
        times.push_back(static_cast<float>((now_s() - t0) * 1e6));
    }
    report_times(times_fd, times);
    _exit(0);
}

struct RunResult {
    double votes_per_second = 0;
    double p99_ms = 0;
    bool totals_right = false;
};

// True when every question's counts add up to the votes cast on it and
// every voter carries exactly the flags of his votes.
bool totals_match(int processes) {
    int votes = votes_per_process(processes);
    FILE* f = fopen(QUESTION_FILE, "rb");
    bool ok = f != nullptr;
    for (int q = 0; ok && q < MAX_QUESTIONS; ++q) {
        uint8_t bytes[QUESTION_RECORD_SIZE];
        if (fread(bytes, 1, sizeof bytes, f) != sizeof bytes) ok = false;
        QuestionRecord r;
        record_question_decode(bytes, &r);
        int expected = q < votes ? processes : 0;
        ok = ok && r.total_votes == expected && r.votes[0] + r.votes[1] + r.votes[2] == expected;
    }
    if (f) fclose(f);
    f = fopen(VOTER_FILE, "rb");
    int voters = 0;
    uint8_t bytes[VOTER_RECORD_SIZE];
    while (ok && f && fread(bytes, 1, sizeof bytes, f) == sizeof bytes) {
        ++voters;
        for (int q = 0; q < MAX_QUESTIONS; ++q) ok = ok && bytes[36 + q] == (q < votes ? 1 : 0);
    }
    if (f) fclose(f);
    return ok && voters == processes;
}

// One run in a fresh directory: the voters are started, released together,
// timed until the last ends; their vote times collected; the files checked.
RunResult run_voters(int processes, bool baseline) {
    RunResult result;
    char dir[] = "/tmp/quib-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return result;
    write_files();
    int go[2];
    if (pipe(go) != 0) return result;
    std::vector<int> readers;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        int times[2];
        if (pipe(times) != 0) return result;
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(times[0]);
            if (baseline) baseline_voter(p, processes, go[0], times[1]);
            door_voter(p, processes, go[0], times[1]);
        }
        close(times[1]);
        readers.push_back(times[0]);
        children.push_back(pid);
    }
    usleep(100 * 1000);  // every voter has found its record
    double start = now_s();
    std::string release(static_cast<size_t>(processes), 'g');
    if (write(go[1], release.data(), release.size()) != static_cast<ssize_t>(release.size())) return result;
    std::vector<float> all;
    for (int fd : readers) {
        std::vector<float> part(static_cast<size_t>(votes_per_process(processes)));
        size_t want = part.size() * sizeof(float), got = 0;
        char* p = reinterpret_cast<char*>(part.data());
        ssize_t n;
        while (got < want && (n = read(fd, p + got, want - got)) > 0) got += static_cast<size_t>(n);
        part.resize(got / sizeof(float));
        all.insert(all.end(), part.begin(), part.end());
        close(fd);
    }
    bool all_fine = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) all_fine = false;
    }
    double elapsed = now_s() - start;
    close(go[0]);
    close(go[1]);
    int cast = processes * votes_per_process(processes);
    result.votes_per_second = static_cast<double>(cast) / elapsed;
    std::sort(all.begin(), all.end());
    if (!all.empty()) result.p99_ms = all[all.size() * 99 / 100] / 1000.0;
    result.totals_right = all_fine && static_cast<int>(all.size()) == cast && totals_match(processes);
    if (chdir("/tmp") == 0) {
        std::string cmd = std::string("rm -rf '") + dir + "'";
        if (system(cmd.c_str()) != 0) result.totals_right = false;
    }
    return result;
}

// The door's and the baseline's rates with one node, from the first case of this run.
std::vector<double> one_node_rates;
std::vector<double> baseline_one_node_rates;
// Repetitions run so far at each count.
std::map<int, int> repetitions_run;

double median_rate(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_VotesContending(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    RunResult door, base;
    // Which goes first alternates between repetitions, so that neither
    // always meets the machine as the other left it.
    const bool door_first = repetitions_run[processes]++ % 2 == 0;
    for (auto _ : state) {
        if (door_first) door = run_voters(processes, false);
        base = run_voters(processes, true);
        if (!door_first) door = run_voters(processes, false);
    }
    if (!door.totals_right || !base.totals_right) state.SkipWithError("vote totals differ from the votes cast");
    if (processes == 1) {
        one_node_rates.push_back(door.votes_per_second);
        baseline_one_node_rates.push_back(base.votes_per_second);
    }
    double one_node_rate = median_rate(one_node_rates);
    double baseline_one_node_rate = median_rate(baseline_one_node_rates);
    state.counters["votes_per_s"] = door.votes_per_second;
    state.counters["baseline_votes_per_s"] = base.votes_per_second;
    state.counters["x_baseline"] = door.votes_per_second / base.votes_per_second;
    if (one_node_rate > 0 && baseline_one_node_rate > 0) {
        const double door_scaling = door.votes_per_second / one_node_rate;
        const double baseline_scaling = base.votes_per_second / baseline_one_node_rate;
        state.counters["x_one_node"] = door_scaling;
        state.counters["baseline_x_one_node"] = baseline_scaling;
        state.counters["x_one_node_vs_baseline"] = door_scaling / baseline_scaling;
    }
    state.counters["p99_ms"] = door.p99_ms;
    state.counters["baseline_p99_ms"] = base.p99_ms;
}

}  // namespace

BENCHMARK(BM_VotesContending)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Iterations(1)->Repetitions(9)
    ->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
