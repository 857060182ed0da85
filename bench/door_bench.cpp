// The real door, run the way a BBS runs it (-STDIO on a socket pair), each
// case against a baseline measured in the same run:
// - start-up to the menu with 30000 voters, against one voter, in pairs
//   (goal: < 2x);
// - a 3 MB display file received by the caller, against `cat` of the same
//   file into the same kind of socket pair and against the kit's emulator
//   drawing the same bytes in this process, each ratio taken per iteration
//   (goal: at least half the emulator's rate);
// - wake-ups per second of a door idle at its menu, with the system's
//   driver and with the emulated UART (-NOFOSSIL), every thread counted,
//   against a process blocked reading its socket (goal: at most one).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/records.h"
#include "bench/bench_art.h"
#include "bench/bench_process.h"
#include "kit/display/emulator.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"

namespace {

using bench::median;
using bench::now_s;
using bench::Program;
using bench::ScratchDir;
using bench::voter_file;

const char* const kMenuPrompt = bench::kMenuPrompt;
const char* const kArtEnd = bench_art_end;

// Seconds from starting the door in `dir` to its whole menu prompt, with
// `file` as the voter file; -1 when the menu does not come.
double startup_seconds(const ScratchDir& dir, const std::string& file) {
    dir.write("QUIB.USR", file);
    Program door;
    double t0 = now_s();
    if (!door.start_door(dir.path) || !door.wait_for(kMenuPrompt)) return -1;
    return now_s() - t0;
}

void BM_DoorStartup(benchmark::State& state) {
    ScratchDir dir;
    const std::string one_voter = voter_file(1), many_voters = voter_file(MAX_VOTERS);
    std::vector<double> one, many, ratio;
    for (auto _ : state) {
        // In pairs, one voter then 30000, the ratio taken per pair.
        for (int run = 0; run < 15; ++run) {
            one.push_back(startup_seconds(dir, one_voter));
            many.push_back(startup_seconds(dir, many_voters));
            if (one.back() <= 0 || many.back() <= 0) {
                state.SkipWithError("the door did not show its menu");
                return;
            }
            ratio.push_back(many.back() / one.back());
        }
    }
    state.counters["ms_30000_voters"] = median(many) * 1000;
    state.counters["ms_one_voter"] = median(one) * 1000;
    state.counters["x_one_voter"] = median(ratio);
}
BENCHMARK(BM_DoorStartup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// MB/s of the kit's emulator drawing `art` on the in-memory screen.
double emulator_mb_per_s(const std::string& art) {
    kit_reset();
    host.console = &console_headless_ops;
    kit_state.kit_initialised = true;
    door_control.display_codes_off = true;  // codes drawn as they stand: no exit code taken
    scr_init();
    emu_reset();
    double t0 = now_s();
    emu_write_bytes(art.data(), static_cast<uint32_t>(art.size()), false);
    double t = now_s() - t0;
    benchmark::DoNotOptimize(scr_image()[0]);
    kit_reset();
    return static_cast<double>(art.size()) / t / 1e6;
}

// MB/s of the door sending `art` as its menu screen, from the answer to
// the first pause prompt (non-stop) to the end mark.
double door_mb_per_s(const ScratchDir& dir) {
    Program door;
    if (!door.start_door(dir.path) || !door.wait_for("[Y/n/=]")) return -1;
    size_t from = door.received.size();
    double t0 = now_s();
    door.send("=");
    if (!door.wait_for(kArtEnd, from)) return -1;
    double t = now_s() - t0;
    return static_cast<double>(door.received.size() - from) / t / 1e6;
}

// MB/s of `cat` writing the same file into a socket pair.
double cat_mb_per_s(const ScratchDir& dir, size_t bytes) {
    Program cat;
    if (!cat.start(dir.path, {"/bin/cat", "QUIB.ANS"}) || !cat.wait_for("\x1b")) return -1;
    double t0 = now_s();
    size_t from = cat.received.size();
    if (!cat.wait_for(kArtEnd)) return -1;
    double t = now_s() - t0;
    return static_cast<double>(bytes - from) / t / 1e6;
}

void BM_DoorDisplayFile(benchmark::State& state) {
    std::string art = bench_art_file();
    ScratchDir dir;
    dir.write("QUIB.ANS", art);
    dir.write("QUIB.USR", voter_file(1));
    std::vector<double> door, cat, emulator, x_cat, x_emulator;
    for (auto _ : state) {
        door.push_back(door_mb_per_s(dir));
        cat.push_back(cat_mb_per_s(dir, art.size()));
        emulator.push_back(emulator_mb_per_s(art));
        x_cat.push_back(door.back() / cat.back());
        x_emulator.push_back(door.back() / emulator.back());
    }
    if (median(door) <= 0 || median(cat) <= 0) {
        state.SkipWithError("the file did not arrive");
        return;
    }
    state.counters["door_MB_per_s"] = median(door);
    state.counters["cat_MB_per_s"] = median(cat);
    state.counters["emulator_MB_per_s"] = median(emulator);
    // Each ratio from the door and its baseline measured one after the other.
    state.counters["x_cat"] = median(x_cat);
    state.counters["x_emulator"] = median(x_emulator);
}
BENCHMARK(BM_DoorDisplayFile)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

// Wake-ups per second of `pid` (all its threads) over `seconds`.
double wakeups_per_s(pid_t pid, double seconds) {
    long before = bench::context_switches(pid);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    return static_cast<double>(bench::context_switches(pid) - before) / seconds;
}

void BM_DoorIdleWakeups(benchmark::State& state) {
    const bool uart = state.range(0) != 0;
    ScratchDir dir;
    dir.write("QUIB.USR", voter_file(1));
    double door_rate = -1, blocked_rate = -1;
    for (auto _ : state) {
        Program door, blocked;
        std::vector<std::string> extra;
        if (uart) extra.push_back("-NOFOSSIL");
        if (!door.start_door(dir.path, extra) || !door.wait_for(kMenuPrompt)) break;
        if (!blocked.start(dir.path, {"/bin/cat"})) break;
        usleep(200 * 1000);  // both settled: the menu drawn, cat in its read
        door_rate = wakeups_per_s(door.pid, 6.0);
        blocked_rate = wakeups_per_s(blocked.pid, 1.0);
    }
    if (door_rate < 0) {
        state.SkipWithError("the door did not show its menu");
        return;
    }
    state.counters["wakeups_per_s"] = door_rate;
    state.counters["blocked_process_wakeups_per_s"] = blocked_rate;
}
BENCHMARK(BM_DoorIdleWakeups)->ArgName("nofossil")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
