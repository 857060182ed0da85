// A door kit started in remote mode on one end of a socket pair, for the
// benchmarks that measure the kit's own waiting and echo.
#pragma once

#include <benchmark/benchmark.h>

// Starts the kit headless on socket `fd`: production wait, no time limit,
// no inactivity time-out, no log.
void bench_start_door(int fd);
// The settings both start-ups share: headless console, remote mode, no time
// limit, no inactivity time-out, no log, the local screen made.
void bench_remote_mode();
// Frees what bench_start_door made.
void bench_stop_door();
// Monotonic microseconds.
double bench_now_us();
// Echo latency on a started kit: door_input_str runs in a thread of its own
// while the caller (the other end of the connection, `caller`) types one key
// every 2 ms, ending the line every `line_keys` keys; the median and 99th
// percentile of key-to-echo times become the counters median_us and p99_us.
void bench_echo(benchmark::State& state, int caller, int line_keys);
