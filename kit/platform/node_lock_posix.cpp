// The node pool's locks: node n is a write lock on byte n of one file,
// taken without waiting. The locks belong to the open file (OFD locks; the
// process's own POSIX locks where the file system has no OFD locks), so the
// system lets them go when the process ends however it ends, and a door
// never finds a place held by a process that is gone. The descriptor is
// closed on exec, so a child program never keeps a node.
//
// The file lies in the door's directory, which others may write to: it is
// opened without following a link and used only when it is a regular file
// with one name of the door's user or the directory's owner (the rule for
// the log, fio_may_append); anything else fails with EPERM, acting on
// nothing. It is made for the door's user alone (0600), since whoever may
// open it could keep nodes with locks of their own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kit/platform/file_io.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

struct NodeLockState {
    int fd{-1};       // the pool's file while a node is held
    int node{};
};

NodeLockState node_lock;

// A one-byte lock request for node `n` of type `type` (F_WRLCK, F_UNLCK).
struct flock byte_of(int n, short type) {
    struct flock lk {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = n;
    lk.l_len = 1;
    return lk;
}

// Takes node n on fd without waiting: 1 taken, 0 held elsewhere, -1 when
// no lock can be had at all.
int try_node(int fd, int n) {
    struct flock lk = byte_of(n, F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lk) == 0) return 1;
    if (errno == EAGAIN || errno == EACCES) return 0;
    if (errno != EINVAL) return -1;
    lk = byte_of(n, F_WRLCK);  // no OFD locks here: the process's own
    if (fcntl(fd, F_SETLK, &lk) == 0) return 1;
    return errno == EAGAIN || errno == EACCES ? 0 : -1;
}

int posix_take(const char* path, uint16_t first, uint16_t last) {
    if (node_lock.fd >= 0) return node_lock.node;  // one node a process
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (fio_may_append(path, fd, nullptr) != FIO_MAY_ACT) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    for (unsigned n = first; n >= 1 && n <= last; ++n) {
        const int got = try_node(fd, static_cast<int>(n));
        if (got == 1) {
            node_lock.fd = fd;
            node_lock.node = static_cast<int>(n);
            return node_lock.node;
        }
        if (got < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
    }
    close(fd);
    return 0;
}

int posix_peek(const char* path, uint16_t first, uint16_t last) {
    if (first < 1 || first > last) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? first : -1;
    if (fio_may_append(path, fd, nullptr) != FIO_MAY_ACT) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    int found = 0;
    for (unsigned n = first; found == 0 && n <= last; ++n) {
        struct flock lk = byte_of(static_cast<int>(n), F_WRLCK);
        if (fcntl(fd, F_OFD_GETLK, &lk) != 0) {
            lk = byte_of(static_cast<int>(n), F_WRLCK);
            if (fcntl(fd, F_GETLK, &lk) != 0) break;
        }
        if (lk.l_type == F_UNLCK) found = static_cast<int>(n);
    }
    close(fd);
    return found;
}

void posix_release() {
    if (node_lock.fd >= 0) close(node_lock.fd);
    node_lock = NodeLockState{};
}

}  // namespace

const NodeLockOps node_lock_posix_ops{posix_take, posix_peek, posix_release};

}  // namespace tessaline::detail
