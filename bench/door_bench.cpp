// The real door, run the way a BBS runs it (-STDIO on a socket pair), each
// case against a baseline measured in the same run:
// - start-up to the menu with 30000 voters, against one voter (goal: < 2x);
// - a 3 MB display file received by the caller, against `cat` of the same
//   file into the same kind of socket pair and against the kit's emulator
//   drawing the same bytes in this process (goal: at least half the
//   emulator's rate);
// - wake-ups per second of a door idle at its menu, against a process
//   blocked reading its socket (goal: at most one).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/records.h"
#include "bench/bench_art.h"
#include "kit/display/emulator.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"

namespace {

const char kMenuPrompt[] = "Press the key corresponding to the option of your choice.";
const char kArtEnd[] = "\x1b[0m-- end of the benchmark art --";

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A scratch directory, removed with the object.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char pattern[] = "/tmp/quib-door-bench-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~ScratchDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path + "/" + name, std::ios::binary);
        out << bytes;
    }
};

// One process with its standard input and output on a socket pair.
struct Program {
    int caller = -1;
    pid_t pid = -1;
    std::string received;

    // Starts `argv` in `dir` with the socket as standard input and output.
    bool start(const std::string& dir, const std::vector<std::string>& argv) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
            dup2(fds[1], 0);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (freopen("/dev/null", "w", stderr) == nullptr || chdir(dir.c_str()) != 0) _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        caller = fds[0];
        return true;
    }
    bool start_door(const std::string& dir) {
        return start(dir, {QUIB_PATH, "-STDIO", "-B", "38400", "-P", "0", "-USERNAME", "Ada", "Lovelace"});
    }
    // Reads until `text` has arrived after `from`; false after 20 s of nothing.
    bool wait_for(const char* text, size_t from = 0) {
        std::vector<char> buffer(1 << 16);
        size_t length = strlen(text);
        while (received.find(text, from) == std::string::npos) {
            // Only the new bytes (and a match's worth before them) are searched next.
            if (received.size() > from + length) from = received.size() - length;
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return false;
            ssize_t n = read(caller, buffer.data(), buffer.size());
            if (n <= 0) return false;
            received.append(buffer.data(), static_cast<size_t>(n));
        }
        return true;
    }
    void send(const char* keys) {
        if (write(caller, keys, strlen(keys)) < 0) received += "";
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0) close(caller);
        pid = caller = -1;
    }
    ~Program() { stop(); }
};

// A voter file of `count` records with the caller in the last.
std::string voter_file(int count) {
    std::string file(static_cast<size_t>(count) * VOTER_RECORD_SIZE, '\0');
    for (int i = 0; i < count; ++i) {
        std::string name = i == count - 1 ? "Ada Lovelace" : "Voter " + std::to_string(i);
        memcpy(&file[static_cast<size_t>(i) * VOTER_RECORD_SIZE], name.data(), name.size());
    }
    return file;
}

// Median seconds from starting the door to its whole menu prompt.
double startup_seconds(int voters, int runs) {
    ScratchDir dir;
    std::string file = voter_file(voters);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        dir.write("QUIB.USR", file);
        Program door;
        double t0 = now_s();
        if (!door.start_door(dir.path) || !door.wait_for(kMenuPrompt)) return -1;
        times.push_back(now_s() - t0);
    }
    return median(times);
}

void BM_DoorStartup(benchmark::State& state) {
    double many = 0, one = 0;
    for (auto _ : state) {
        one = startup_seconds(1, 15);
        many = startup_seconds(MAX_VOTERS, 15);
    }
    if (one <= 0 || many <= 0) {
        state.SkipWithError("the door did not show its menu");
        return;
    }
    state.counters["ms_30000_voters"] = many * 1000;
    state.counters["ms_one_voter"] = one * 1000;
    state.counters["x_one_voter"] = many / one;
}
BENCHMARK(BM_DoorStartup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// About 3 MB of the shared art screens, each cut at its Ctrl-Z, then the end mark.
std::string benchmark_art() {
    std::string one_pass;
    for (const std::string& bytes : bench_art_screens()) one_pass += bytes + "\x1b[0m\r\n";
    std::string art;
    while (!one_pass.empty() && art.size() < 3u * 1024 * 1024) art += one_pass;
    return art + kArtEnd;
}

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
    std::string art = benchmark_art();
    ScratchDir dir;
    dir.write("QUIB.ANS", art);
    dir.write("QUIB.USR", voter_file(1));
    std::vector<double> door, cat, emulator;
    for (auto _ : state) {
        door.push_back(door_mb_per_s(dir));
        cat.push_back(cat_mb_per_s(dir, art.size()));
        emulator.push_back(emulator_mb_per_s(art));
    }
    if (median(door) <= 0 || median(cat) <= 0) {
        state.SkipWithError("the file did not arrive");
        return;
    }
    state.counters["door_MB_per_s"] = median(door);
    state.counters["cat_MB_per_s"] = median(cat);
    state.counters["emulator_MB_per_s"] = median(emulator);
    state.counters["x_cat"] = median(door) / median(cat);
    state.counters["x_emulator"] = median(door) / median(emulator);
}
BENCHMARK(BM_DoorDisplayFile)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Voluntary and involuntary context switches of a process so far.
long context_switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.find("ctxt_switches:") != std::string::npos) total += strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    return total;
}

// Wake-ups per second of `pid` over `seconds`.
double wakeups_per_s(pid_t pid, double seconds) {
    long before = context_switches(pid);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    return static_cast<double>(context_switches(pid) - before) / seconds;
}

void BM_DoorIdleWakeups(benchmark::State& state) {
    ScratchDir dir;
    dir.write("QUIB.USR", voter_file(1));
    double door_rate = -1, blocked_rate = -1;
    for (auto _ : state) {
        Program door, blocked;
        if (!door.start_door(dir.path) || !door.wait_for(kMenuPrompt)) break;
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
BENCHMARK(BM_DoorIdleWakeups)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
