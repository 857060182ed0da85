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
    Viewer viewer;
    viewer.attach(static_cast<Viewers>(state.range(0)));
    bench_echo(state, pair[1], 70);  // the line wraps the screen, keeping it busy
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
