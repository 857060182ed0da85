// Benchmarks of formatted output: door_printf with colour names to an ANSI
// caller over a connection that accepts everything.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace {

// Bytes the sink connection accepted.
struct SinkState {
    size_t bytes;
} sink;

long sink_read(uint8_t*, size_t) { return 0; }
long sink_write(const uint8_t*, size_t size) {
    sink.bytes += size;
    return static_cast<long>(size);
}
bool sink_carrier() { return true; }
long sink_pending() { return 0; }
void sink_set_dtr(bool) {}
void sink_purge() {}
int sink_fd() { return -1; }

const LinkOps sink_ops{sink_read, sink_write, sink_carrier, sink_pending,
                       sink_set_dtr, sink_purge, sink_purge, sink_fd};

// A started kit in remote mode with an ANSI caller on the sink; the local
// screen is written but never shown.
void remote_kit() {
    kit_reset();
    kit_state.kit_initialised = true;
    door_control.current_attrib = -1;
    door_control.colour_delimiter = '`';
    door_control.time_left = 60;  // the kernel pass ends a call whose time is up
    for (int i = 0; i < COLOUR_NAME_COUNT; ++i)
        str_copy(door_control.colour_names[i], format_colour_words[i]);
    host.link = &sink_ops;
    door_control.baud = 38400;
    door_control.user_ansi = true;
    com_alloc(&kit_state.port);
    com_open(kit_state.port);
}

}  // namespace

// A results-table line: four colour changes and three conversions.
static void BM_PrintfColourNames(benchmark::State& state) {
    remote_kit();
    size_t before = sink.bytes;
    for (auto _ : state) {
        door_printf("`bright white`%2d. `cyan`%-30s `bright yellow`%5d `grey`votes\n\r", 7,
                    "An answer of middling length", 1234);
    }
    state.SetBytesProcessed(static_cast<int64_t>(sink.bytes - before));
    com_free(kit_state.port);
    kit_state.port = nullptr;
}
BENCHMARK(BM_PrintfColourNames);

// Plain text without colour names: one run per call.
static void BM_PrintfPlain(benchmark::State& state) {
    remote_kit();
    size_t before = sink.bytes;
    for (auto _ : state) {
        door_printf("%2d. %-30s %5d votes\n\r", 7, "An answer of middling length", 1234);
    }
    state.SetBytesProcessed(static_cast<int64_t>(sink.bytes - before));
    com_free(kit_state.port);
    kit_state.port = nullptr;
}
BENCHMARK(BM_PrintfPlain);
