// Benchmarks of the sysop console's cost to the caller: echo latency and
// output throughput of a node with no viewer, one viewer that reads, and
// one viewer that has stopped reading. The door runs in its own thread on
// the production wait and console socket; the caller is the other end of
// a socket pair. Goals: attaching costs the caller under 5 % of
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

#include "bench/bench_door.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/serial/com_port.h"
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

    void attach(Viewers kind) {
        if (kind == NO_VIEWER) return;
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path);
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
    std::thread door([] {
        char line[1001];
        for (;;) {
            door_input_str(line, 1000, ' ', 0xFF);
            if (line[0] == 'q') return;
        }
    });
    Viewer viewer;
    viewer.attach(static_cast<Viewers>(state.range(0)));
    std::vector<double> samples;
    int typed = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // keys arrive one at a time
        char ch = 'a';
        double t0 = bench_now_us();
        if (write(pair[1], &ch, 1) != 1) state.SkipWithError("write");
        char echo;
        pollfd p{pair[1], POLLIN, 0};
        poll(&p, 1, 1000);
        if (read(pair[1], &echo, 1) != 1) state.SkipWithError("read");
        samples.push_back(bench_now_us() - t0);
        if (++typed == 70) {  // the line wraps the screen, keeping it busy
            if (write(pair[1], "\r", 1) != 1) state.SkipWithError("write");
            char eol[2];
            if (read(pair[1], eol, 2) < 1) state.SkipWithError("read");
            typed = 0;
        }
    }
    if (write(pair[1], "\rq\r", 3) != 3) state.SkipWithError("write");
    door.join();
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    }
    stop_door();
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(BM_EchoWithViewers)->ArgName("viewers")->Arg(NO_VIEWER)->Arg(READING_VIEWER)->Arg(STALLED_VIEWER)->Iterations(500);

// Output throughput to the caller: screenfuls of text through door_disp_str
// (shown on the local screen too, and so to the viewers).
static void BM_OutputWithViewers(benchmark::State& state) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    start_door(pair[0]);
    Viewer viewer;
    viewer.attach(static_cast<Viewers>(state.range(0)));
    std::string line;
    for (int i = 0; i < 78; i++) line += static_cast<char>('!' + i % 90);
    line += "\r\n";
    constexpr int LINES = 2000;
    const size_t total = line.size() * LINES;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        char buffer[65536];
        while (!done) {
            pollfd p{pair[1], POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(pair[1], buffer, sizeof buffer) <= 0) return;
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < LINES; i++) door_disp_str(line.c_str());
        door_wait_drain(10000);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    done = true;
    caller.join();
    stop_door();
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(BM_OutputWithViewers)->ArgName("viewers")->Arg(NO_VIEWER)->Arg(READING_VIEWER)->Arg(STALLED_VIEWER)->UseRealTime()->Unit(benchmark::kMillisecond);
