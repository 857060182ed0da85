// A door kit started in remote mode on one end of a socket pair, for the
// benchmarks that measure the kit's own waiting and echo.
#pragma once

// Starts the kit headless on socket `fd`: production wait, no time limit,
// no inactivity time-out, no log.
void bench_start_door(int fd);
// Frees what bench_start_door made.
void bench_stop_door();
// Monotonic microseconds.
double bench_now_us();
