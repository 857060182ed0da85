// Benchmarks of the kit's waiting: the processor time a door spends idle at
// a key prompt, and the latency from a byte arriving on the caller's
// connection to its echo by door_input_str. The door runs in its own
// thread on the production wait (poll); the caller is the other end of a
// socket pair. Goals: idle below 0.5% of one core; median echo below 1 ms.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bench/bench_door.h"
#include "kit/line/com_port.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace {

double thread_cpu_seconds(pthread_t thread) {
    clockid_t id;
    pthread_getcpuclockid(thread, &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

// Processor time of a door waiting 10 seconds at its menu prompt.
static void BM_IdleAtMenuPrompt(benchmark::State& state) {
    for (auto _ : state) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        bench_start_door(pair[0]);
        std::atomic<bool> answered{false};
        std::thread door([&] {
            door_get_answer("VRAEH");
            answered = true;
        });
        double cpu0 = thread_cpu_seconds(door.native_handle());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double cpu = thread_cpu_seconds(door.native_handle()) - cpu0;
        if (write(pair[1], "e", 1) != 1) state.SkipWithError("write");
        door.join();
        state.counters["idle_cpu_percent"] = cpu / 10.0 * 100.0;
        state.SetIterationTime(10.0);
        bench_stop_door();
        close(pair[0]);
        close(pair[1]);
    }
}
BENCHMARK(BM_IdleAtMenuPrompt)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Time from a byte sent by the caller to its echo by door_input_str.
static void BM_EchoLatency(benchmark::State& state) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    bench_start_door(pair[0]);
    bench_echo(state, pair[1], 900);  // lines within their length
    bench_stop_door();
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(BM_EchoLatency)->Iterations(500);
