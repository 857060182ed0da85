// Benchmarks of the sysop console's cost to the caller: echo latency of a
// node (the kit in a thread of its own on the production wait and console
// socket, the caller the other end of a socket pair) with no viewer, one
// viewer that reads, and one viewer that has stopped reading; and what a
// real door pays: the caller's rate of a 3 MB display file shown by the
// real quib with each kind of viewer, against the same door without one in
// the same round. Goals: attaching costs the caller under 5 % of
// throughput; a stalled viewer costs nothing.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_art.h"
#include "bench/bench_door.h"
#include "bench/bench_process.h"
#include "kit/line/com_port.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/sysop/csp.h"
#include "kit/sysop/sysop.h"
#include "kit/tessaline.h"

namespace {

enum Viewers { NO_VIEWER = 0, READING_VIEWER = 1, STALLED_VIEWER = 2 };

char socket_path[64];

// A started headless kit on the socket, offering its console socket.
void start_door(int fd) {
    bench_start_door(fd);
    snprintf(socket_path, sizeof socket_path, "/tmp/console-bench-%d.sock", static_cast<int>(getpid()));
    sysop_set_socket(socket_path);
    sysop_start();
}

void stop_door() {
    sysop_stop();
    bench_stop_door();
}

// A viewer attached to the door: it reads and discards everything, or,
// stalled, never reads after its greeting.
struct Viewer {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread reader;

    void attach(Viewers kind, const char* path = socket_path) {
        if (kind == NO_VIEWER) return;
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        CspHello hello{};
        hello.version = CSP_VERSION;
        hello.want = CSP_WANT_WATCH;
        uint8_t frame[64];
        size_t n = csp_encode_hello(hello, frame, sizeof frame);
        if (write(fd, frame, n) != static_cast<ssize_t>(n)) return;
        if (kind == READING_VIEWER) {
            reader = std::thread([this] {
                char buffer[16384];
                while (!stop) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 50) > 0 && read(fd, buffer, sizeof buffer) <= 0) return;
                }
            });
        }
    }
    ~Viewer() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (fd >= 0) close(fd);
    }
};

}  // namespace

// Time from a byte sent by the caller to its echo by door_input_str.
static void BM_EchoWithViewers(benchmark::State& state) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    start_door(pair[0]);
    Viewer viewer;
    viewer.attach(static_cast<Viewers>(state.range(0)));
    bench_echo(state, pair[1], 70);  // the line wraps the screen, keeping it busy
    stop_door();
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(BM_EchoWithViewers)->ArgName("viewers")->Arg(NO_VIEWER)->Arg(READING_VIEWER)->Arg(STALLED_VIEWER)->Iterations(500);

// MB/s the caller receives of the art file the real door shows as its menu,
// from the answer to the first pause prompt (non-stop) to the end mark, with
// a viewer of `kind` attached to the door's console socket meanwhile.
static double door_mb_per_s(const bench::ScratchDir& dir, Viewers kind) {
    bench::Program door;
    const std::string path = dir.path + "/node.sock";
    if (!door.start_door(dir.path, {"-CONSOLE", path}) || !door.wait_for("[Y/n/=]")) return -1;
    Viewer viewer;
    viewer.attach(kind, path.c_str());
    usleep(50 * 1000);  // greeted and shown the screen
    const size_t from = door.received.size();
    const double t0 = bench::now_s();
    door.send("=");
    if (!door.wait_for(bench_art_end, from)) return -1;
    return static_cast<double>(door.received.size() - from) / (bench::now_s() - t0) / 1e6;
}

static void BM_DoorOutputWithViewers(benchmark::State& state) {
    bench::ScratchDir dir;
    dir.write("QUIB.ANS", bench_art_file());
    dir.write("QUIB.USR", bench::voter_file(1));
    std::vector<double> none, reading, stalled, x_reading, x_stalled;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            // The three in turn, each round starting with another one.
            double rate[3] = {};
            for (int k = 0; k < 3; ++k) {
                const int kind = (round + k) % 3;
                rate[kind] = door_mb_per_s(dir, static_cast<Viewers>(kind));
                if (rate[kind] <= 0) {
                    state.SkipWithError("the file did not arrive");
                    return;
                }
            }
            none.push_back(rate[NO_VIEWER]);
            reading.push_back(rate[READING_VIEWER]);
            stalled.push_back(rate[STALLED_VIEWER]);
            x_reading.push_back(rate[READING_VIEWER] / rate[NO_VIEWER]);
            x_stalled.push_back(rate[STALLED_VIEWER] / rate[NO_VIEWER]);
        }
    }
    state.counters["no_viewer_MB_per_s"] = bench::median(none);
    state.counters["reading_viewer_MB_per_s"] = bench::median(reading);
    state.counters["stalled_viewer_MB_per_s"] = bench::median(stalled);
    state.counters["x_reading_viewer"] = bench::median(x_reading);
    state.counters["x_stalled_viewer"] = bench::median(x_stalled);
}
BENCHMARK(BM_DoorOutputWithViewers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
