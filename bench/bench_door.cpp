// The benchmarks' door on a socket: a minimal connection table over a
// non-blocking descriptor and the kit's start-up for remote mode.
#include "bench/bench_door.h"

#include <sys/socket.h>
#include <time.h>

#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "kit/serial/com_port.h"
#include "kit/tessaline.h"

namespace {

int door_fd = -1;  // the door's end of the connection

long sock_read(uint8_t* buffer, size_t size) {
    ssize_t n = recv(door_fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n == 0) return -1;
    return 0;
}
long sock_write(const uint8_t* bytes, size_t size) {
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

void bench_start_door(int fd) {
    kit_reset();
    host.console = &console_headless_ops;
    door_fd = fd;
    host.link = &socket_link;
    kit_state.kit_initialised = true;
    door_control.baud = 38400;
    door_control.user_keyboard_on = true;
    door_control.time_left = 1000;
    door_control.disable_flags = 0x0004;
    door_control.inactivity_timeout = 0;
    door_control.logging_disabled = true;
    scr_init();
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
