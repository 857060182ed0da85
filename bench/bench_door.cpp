// The benchmarks' door on a socket: a minimal connection table over a
// non-blocking descriptor and the kit's start-up for remote mode.
#include "bench/bench_door.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "kit/line/com_port.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"

namespace {

// Runs the kit over one socket and measures how fast it echoes keys. bench_start_door resets the
// kit, sets door_fd and the link table, and only then opens the port that uses them; bench_echo
// needs all this done, and bench_stop_door frees the queue and port afterwards. The link functions
// share door_fd, so there is one door at a time, and closing the descriptor is left to whoever
// passed it in.
int door_fd = -1;  // the door's end of the connection

// Turns recv's results into the link's: a positive count stays, end of stream (0) becomes -1, and
// a failure such as nothing waiting (-1) becomes 0.
long sock_read(uint8_t* buffer, size_t size) {
    ssize_t n = recv(door_fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n == 0) return -1;
    return 0;
}
long sock_write(const uint8_t* bytes, size_t size) {
    // MSG_NOSIGNAL keeps a closed peer from ending the process with SIGPIPE. A full socket buffer
    // counts as 0 bytes taken, a partial send as the bytes it took.
    ssize_t n = send(door_fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return n < 0 ? 0 : n;
}
bool sock_carrier() { return true; }
long sock_pending() { return 0; }
void sock_dtr(bool) {}
void sock_nothing() {}
int sock_fd() { return door_fd; }
const LinkOps socket_link{sock_read, sock_write, sock_carrier, sock_pending,
                          sock_dtr,  sock_nothing, sock_nothing, sock_fd};

}  // namespace

void bench_remote_mode() {
    host.console = &console_headless_ops;
    kit_state.kit_initialised = true;
    door_control.baud = 38400;
    door_control.user_keyboard_on = true;
    door_control.time_left = 1000;
    door_control.disable_flags = 0x0004;
    door_control.inactivity_timeout = 0;
    door_control.logging_disabled = true;
    scr_init();
}

void bench_start_door(int fd) {
    kit_reset();
    door_fd = fd;
    host.link = &socket_link;
    bench_remote_mode();
    com_alloc(&kit_state.port);
    com_open(kit_state.port);
    queue_create(&kit_state.input_queue, 128);
    kern_init();
}

void bench_stop_door() {
    queue_destroy(kit_state.input_queue);
    kit_state.input_queue = nullptr;
    com_free(kit_state.port);
    kit_state.port = nullptr;
}

double bench_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void bench_echo(benchmark::State& state, int caller, int line_keys) {
    std::thread door([] {
        char line[1001];
        for (;;) {
            door_input_str(line, 1000, ' ', 0xFF);
            if (line[0] == 'q') return;
        }
    });
    std::vector<double> samples;
    int typed = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // keys arrive one at a time
        char ch = 'a';
        double t0 = bench_now_us();
        if (write(caller, &ch, 1) != 1) state.SkipWithError("write");
        char echo;
        pollfd p{caller, POLLIN, 0};
        poll(&p, 1, 1000);
        if (read(caller, &echo, 1) != 1) state.SkipWithError("read");
        samples.push_back(bench_now_us() - t0);
        // With line_keys 70, a CR follows the 70th echo. It is not sampled, and its reply has to
        // be taken off before the next key, since a byte left over would pass for that key's echo.
        if (++typed == line_keys) {
            if (write(caller, "\r", 1) != 1) state.SkipWithError("write");
            char eol[2];
            if (read(caller, eol, 2) < 1) state.SkipWithError("read");
            typed = 0;
        }
    }
    // The first CR ends a half-typed line, so that q stands first on the next one; behind other
    // keys it would not stop the thread, and join would wait forever.
    if (write(caller, "\rq\r", 3) != 3) state.SkipWithError("write");
    door.join();
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        // 500 samples give index 495 here and 250 for the median; both stay below the size for any
        // non-empty set.
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    }
}
