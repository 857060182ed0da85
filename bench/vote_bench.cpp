// Votes per second with 1, 4 and 16 voter processes contending for the
// same question and voter files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/datafile.h"
#include "app/io.h"
#include "app/quib.h"
#include "app/vote.h"
#include "kit/tessaline.h"

namespace {

constexpr int kVotesPerProcess = 200;  // one voter votes on each of 200 questions

void no_kernel() {}
void real_sleep(uint32_t ms) {
    timespec ts{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

// The production table without the kit's session (a bare voter process).
IoOps bench_ops;

// Writes 200 questions of three answers into the working directory.
void write_questions() {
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

// One voter process: finds its record, then votes on every question.
[[noreturn]] void voter(int id, int round) {
    bench_ops = io_kit_ops;
    bench_ops.kernel = no_kernel;
    bench_ops.sleep = real_sleep;
    io = &bench_ops;
    snprintf(door_control.user_name, sizeof door_control.user_name, "Voter %d-%d", round, id);
    if (!open_voter_record()) _exit(2);
    for (int q = 0; q < kVotesPerProcess; ++q) {
        QuestionRecord fresh;
        if (vote_count(q, (id + q) % 3, "", &fresh) != VOTE_COUNTED) _exit(3);
    }
    _exit(0);
}

void BM_VotesContending(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    char dir[] = "/tmp/quib-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        state.SkipWithError("no scratch directory");
        return;
    }
    write_questions();
    int round = 0;
    int64_t votes = 0;
    for (auto _ : state) {
        for (int p = 0; p < processes; ++p) {
            pid_t pid = fork();
            if (pid == 0) voter(p, round);
        }
        for (int p = 0; p < processes; ++p) {
            int status = 0;
            wait(&status);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("a voter failed");
        }
        votes += static_cast<int64_t>(processes) * kVotesPerProcess;
        ++round;
    }
    state.counters["votes_per_second"] = benchmark::Counter(static_cast<double>(votes), benchmark::Counter::kIsRate);
    if (chdir("/tmp") == 0) {
        std::string cmd = std::string("rm -rf '") + dir + "'";
        if (system(cmd.c_str()) != 0) state.SkipWithError("cannot remove the scratch directory");
    }
}

}  // namespace

BENCHMARK(BM_VotesContending)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
