// Benchmarks of the serial port's two methods over a real socket pair: door
// output in bytes per second with the processor time it costs per megabyte
// (the emulated UART's host thread included), and the echo latency from a
// caller's byte arriving to the door's echo reaching the caller.
// The output case prints the direct UART driver's rate against the
// operating system's driver measured just before it (goal: within 10 times).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_door.h"
#include "kit/start/kit_reset.h"
#include "kit/line/com_port.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace {

struct Connection {
    int door = -1;
    int caller = -1;
    ComPort* port = nullptr;
};

// A started kit with the port open on one end of a socket pair.
Connection open_connection(uint16_t method) {
    kit_reset();
    Connection c;
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    c.door = sv[0];
    c.caller = sv[1];
    com_alloc(&c.port);
    com_set_method(c.port, method);
    com_set_tx_size(c.port, 3072);
    LinkSpec where{};
    where.kind = LINK_HANDLE;
    where.handle = c.door;
    com_set_link(c.port, &where);
    com_open(c.port);
    kit_state.port = c.port;
    return c;
}

void close_connection(Connection& c) {
    com_free(c.port);
    kit_state.port = nullptr;
    close(c.door);
    close(c.caller);
}

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Bytes per second of the operating system's driver in this run.
double driver_bytes_per_second = 0;

// Door output: 80-byte lines, as a menu or results table is sent.
void BM_SerialOutput(benchmark::State& state) {
    Connection c = open_connection(static_cast<uint16_t>(state.range(0)));
    std::atomic<bool> done{false};
    std::atomic<size_t> received{0};
    std::thread caller([&] {
        std::vector<char> buffer(65536);
        while (!done.load()) {
            pollfd p{c.caller, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(c.caller, buffer.data(), buffer.size());
            if (n <= 0) break;
            received += static_cast<size_t>(n);
        }
    });
    const char line[81] = "  3. An answer of middling length ............... 1234 votes  (42%) ####### \n\r";
    size_t sent = 0;
    double cpu_start = process_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    // Each line handed to the method on its own, as the collected output of
    // a short screen is: the methods are measured, not the collecting.
    for (auto _ : state) {
        com_send_buffer(c.port, reinterpret_cast<const uint8_t*>(line), 80);
        com_flush(c.port);
        sent += 80;
    }
    int16_t pending = 1;
    for (int i = 0; i < 2000 && pending; ++i) {
        com_tx_pending(c.port, &pending);
        if (pending) poll(nullptr, 0, 1);
    }
    double cpu = process_cpu_seconds() - cpu_start;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double rate = static_cast<double>(sent) / seconds;
    if (state.range(0) == COM_METHOD_DRIVER) driver_bytes_per_second = rate;
    else if (driver_bytes_per_second > 0) state.counters["x_slower_than_driver"] = driver_bytes_per_second / rate;
    state.SetBytesProcessed(static_cast<int64_t>(sent));
    state.counters["cpu_ms_per_MB"] = cpu * 1000.0 / (static_cast<double>(sent) / 1e6);
    done = true;
    caller.join();
    close_connection(c);
}
BENCHMARK(BM_SerialOutput)->Arg(COM_METHOD_DRIVER)->Arg(COM_METHOD_UART)->ArgName("method")->Iterations(50000)
    ->UseRealTime();

// A started kit in remote mode on the port, with no time limits, as the
// kernel's benchmarks start it.
void start_session(Connection& c) {
    bench_remote_mode();
    com_set_idle_callback(c.port, door_kernel);
    queue_create(&kit_state.input_queue, 128);
    kern_init();
}

// Echo: the caller types one key at a time; door_input_str (its own
// thread, waiting in the kit's poll) echoes it.
void BM_SerialEcho(benchmark::State& state) {
    Connection c = open_connection(static_cast<uint16_t>(state.range(0)));
    start_session(c);
    bench_echo(state, c.caller, 900);  // lines within their length
    queue_destroy(kit_state.input_queue);
    kit_state.input_queue = nullptr;
    close_connection(c);
}
BENCHMARK(BM_SerialEcho)->Arg(COM_METHOD_DRIVER)->Arg(COM_METHOD_UART)->ArgName("method")->Iterations(500);

}  // namespace
