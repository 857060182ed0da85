// The production wait: poll() on the connection and the local keyboard,
// and on the sysop console sockets when there are any.
#include <poll.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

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

// Largest number of extra descriptors one wait watches.
constexpr int MORE_MAX = 24;

// The same poll with the extra descriptors after the usual ones.
static int posix_wait_more(const int* read_fds, int count, int write_fd, int timeout_ms, WaitFd* more,
                           int more_count) {
    pollfd fds[8 + MORE_MAX];
    int n = 0;
    if (count > 7) count = 7;
    for (int i = 0; i < count; i++) fds[n++] = pollfd{read_fds[i], POLLIN, 0};
    int write_slot = -1;
    if (write_fd >= 0) {
        write_slot = n;
        fds[n++] = pollfd{write_fd, POLLOUT, 0};
    }
    const int first_more = n;
    if (more_count > MORE_MAX) more_count = MORE_MAX;
    for (int i = 0; i < more_count; i++) {
        short events = static_cast<short>((more[i].want_read ? POLLIN : 0) | (more[i].want_write ? POLLOUT : 0));
        fds[n++] = pollfd{more[i].fd, events, 0};
        more[i].readable = more[i].writable = false;
    }
    int rc = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (rc <= 0) return 0;
    int ready = 0;
    for (int i = 0; i < count; i++) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready |= 1 << i;
    }
    if (write_slot >= 0 && (fds[write_slot].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)))
        ready |= 1 << 7;
    for (int i = 0; i < more_count; i++) {
        const short got = fds[first_more + i].revents;
        const bool gone = got & (POLLHUP | POLLERR | POLLNVAL);
        more[i].readable = more[i].want_read && ((got & POLLIN) || gone);
        more[i].writable = more[i].want_write && ((got & POLLOUT) || gone);
    }
    return ready;
}

const WaitOps wait_posix_ops{posix_wait, posix_wait_more};

}  // namespace tessaline::detail
