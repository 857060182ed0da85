// The production wait: poll() on the connection and the local keyboard.
#include <poll.h>

#include "kit/platform/host.h"

// Polls the descriptors once with the given timeout and reports which are ready.
static int posix_wait(const int* read_fds, int count, int write_fd, int timeout_ms) {
    pollfd fds[8];
    int n = 0;
    for (int i = 0; i < count && n < 7; i++) fds[n++] = pollfd{read_fds[i], POLLIN, 0};
    int write_slot = -1;
    if (write_fd >= 0) {
        write_slot = n;
        fds[n++] = pollfd{write_fd, POLLOUT, 0};
    }
    int rc = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (rc <= 0) return 0;  // time-out, or a signal (EINTR): the caller looks again
    int ready = 0;
    for (int i = 0; i < count && i < 7; i++) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready |= 1 << i;
    }
    if (write_slot >= 0 && (fds[write_slot].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)))
        ready |= 1 << 7;
    return ready;
}

const WaitOps wait_posix_ops{posix_wait};
