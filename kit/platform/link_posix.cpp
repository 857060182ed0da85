// The caller's connection over a real file descriptor: a serial device or
// pseudo-terminal, a socket, a pipe, or standard input and output.
//
// A terminal gets raw 8-bit mode (restored when the connection is released,
// at process exit, and at a fatal end with an inherited descriptor's flags). A tty with modem lines reports carrier by DCD and
// hangs up by dropping DTR; everything else has no modem lines: carrier
// means the peer has not hung up (end of file, an error, POLLHUP, EPIPE, or
// SIGHUP as the process service records it), and dropping DTR shuts the connection down. All descriptors are
// non-blocking; the kit waits in its own poll. A TCP socket, made or
// inherited, sends every write at once (TCP_NODELAY). A terminal's window
// size is read (TIOCGWINSZ) at the open and after every SIGWINCH.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/platform/host.h"

namespace tessaline::detail {

// One terminal whose modes the connection changed.
struct SavedTerminal {
    int fd = -1;
    termios modes{};
};

static struct LinkPosixState {
    int in_fd = -1;
    int out_fd = -1;
    bool inherited;              // standard input/output or -HANDLE: never closed here
    bool is_tty;
    bool modem_lines;            // TIOCMGET works: DCD, DTR, RTS, CTS are real
    bool is_socket;
    bool gone;                   // end of file, error or hang-up seen
    bool hung_up;                // DTR dropped on a connection without modem lines
    bool out_same;               // out_fd is the same open file as in_fd (standard input and output on one socket)
    bool read_dry;               // the last look at carrier found no input: the next read need not ask
    int saved_flags[2] = {-1, -1};   // file status flags of in_fd and out_fd before O_NONBLOCK
    SavedTerminal terminals[2];
    bool parked;                 // closed but kept for the next open of the same connection
    LinkSpec parked_spec;
    bool exit_restore_registered;
    bool fatal_restore_registered;
    bool watching_resizes;       // a terminal connection: SIGWINCH is counted
    bool size_taken;             // the size was taken since the open
    uint32_t resizes_seen;       // resize_posix_count() when it was taken
    unsigned rows, cols;         // the size taken
} lposix;

// Restores the terminals' modes (also from the exit handler), last changed
// first: standard input and output may be the same terminal.
static void restore_terminals() {
    for (int i = 1; i >= 0; --i) {
        SavedTerminal& t = lposix.terminals[i];
        if (t.fd >= 0) tcsetattr(t.fd, TCSANOW, &t.modes);
        t.fd = -1;
    }
}

// Puts an inherited connection's file status flags back, last changed
// first: standard input and output may share one open file, whose flags
// the second save found already non-blocking.
static void restore_flags() {
    if (lposix.saved_flags[1] >= 0) fcntl(lposix.out_fd, F_SETFL, lposix.saved_flags[1]);
    if (lposix.saved_flags[0] >= 0) fcntl(lposix.in_fd, F_SETFL, lposix.saved_flags[0]);
}

// A fatal end: the terminals' modes and an inherited connection's file
// status flags (shared with the BBS, which would find it non-blocking)
// back as they were; only async-signal-safe calls.
static void restore_on_fatal_end() {
    restore_terminals();
    if (lposix.inherited && lposix.in_fd >= 0) restore_flags();
}

// SIGHUP (or SIGPIPE) arrived: the BBS says the caller has gone.
static bool hangup_signalled() {
    return host.process && host.process->hangup_seen && host.process->hangup_seen();
}

// Raw 8-bit mode for a terminal descriptor, remembering its modes once.
static void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    for (SavedTerminal& s : lposix.terminals) {
        if (s.fd == fd) break;
        if (s.fd < 0) {
            s.fd = fd;
            s.modes = t;
            break;
        }
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~HUPCL;  // closing the port must not hang up the caller
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    if (!lposix.exit_restore_registered) {
        atexit(restore_terminals);
        lposix.exit_restore_registered = true;
    }
}

// Connects to a loopback TCP port ("2323") or a Unix-domain socket path.
static int connect_to(const char* where) {
    bool numeric = where[0] != 0;
    for (const char* p = where; *p; ++p)
        if (*p < '0' || *p > '9') numeric = false;
    int fd;
    if (numeric) {
        long port = strtol(where, nullptr, 10);
        if (port <= 0 || port > 65535) {
            errno = EINVAL;
            return -1;
        }
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            int error = errno;
            close(fd);
            errno = error;  // the reason stays for the start-up message
            return -1;
        }
        return fd;
    }
    sockaddr_un addr{};
    if (strlen(where) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, where);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

static bool same_spec(const LinkSpec* a, const LinkSpec* b) {
    return a->kind == b->kind && a->handle == b->handle && strcmp(a->path, b->path) == 0;
}

// Makes a descriptor non-blocking, remembering its flags when inherited.
static void set_nonblocking(int fd, int slot) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    lposix.saved_flags[slot] = lposix.inherited ? flags : -1;
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Sends each write at once on a TCP socket: Nagle's algorithm would hold a
// small write back until the caller acknowledged the one before, which a
// telnet client delays by up to 40 ms. A Unix-domain socket refuses the
// option (EOPNOTSUPP), which is as good.
static void send_without_delay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

static int posix_open(const LinkSpec* where) {
    const bool fresh = !(lposix.parked && same_spec(where, &lposix.parked_spec));
    if (lposix.parked && !same_spec(where, &lposix.parked_spec)) {
        close(lposix.in_fd);
        lposix.parked = false;
        lposix.in_fd = lposix.out_fd = -1;
    }
    if (!lposix.parked) {
        lposix.gone = lposix.hung_up = false;
        lposix.inherited = where->kind == LINK_STDIO || where->kind == LINK_HANDLE;
        switch (where->kind) {
        case LINK_STDIO:
            lposix.in_fd = 0;
            lposix.out_fd = 1;
            break;
        case LINK_HANDLE:
            lposix.in_fd = lposix.out_fd = where->handle;
            break;
        case LINK_CONNECT:
            lposix.in_fd = lposix.out_fd = connect_to(where->path);
            break;
        default:
            lposix.in_fd = lposix.out_fd =
                open(where->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            break;
        }
        if (lposix.in_fd < 0 || fcntl(lposix.in_fd, F_GETFL) < 0 || fcntl(lposix.out_fd, F_GETFL) < 0) {
            lposix.in_fd = lposix.out_fd = -1;
            return -1;
        }
    }
    lposix.parked = false;
    lposix.parked_spec = *where;
    struct stat st {};
    lposix.is_socket = fstat(lposix.in_fd, &st) == 0 && S_ISSOCK(st.st_mode);
    struct stat out_st {};
    lposix.out_same = lposix.out_fd == lposix.in_fd ||
                      (fstat(lposix.out_fd, &out_st) == 0 && out_st.st_dev == st.st_dev && out_st.st_ino == st.st_ino);
    lposix.read_dry = false;
    if (fresh && lposix.is_socket) send_without_delay(lposix.in_fd);
    if (fresh && lposix.out_fd != lposix.in_fd && fstat(lposix.out_fd, &st) == 0 && S_ISSOCK(st.st_mode))
        send_without_delay(lposix.out_fd);
    lposix.is_tty = isatty(lposix.in_fd);
    int lines = 0;
    lposix.modem_lines = lposix.is_tty && ioctl(lposix.in_fd, TIOCMGET, &lines) == 0;
    if (lposix.is_tty) make_raw(lposix.in_fd);
    if (lposix.out_fd != lposix.in_fd && isatty(lposix.out_fd)) make_raw(lposix.out_fd);
    set_nonblocking(lposix.in_fd, 0);
    if (lposix.out_fd != lposix.in_fd) set_nonblocking(lposix.out_fd, 1);
    lposix.size_taken = false;
    if (lposix.is_tty && !lposix.watching_resizes) {
        resize_posix_watch(true);
        lposix.watching_resizes = true;
    }
    if (!lposix.fatal_restore_registered) {
        process_posix_on_fatal(restore_on_fatal_end);
        lposix.fatal_restore_registered = true;
    }
    return 0;
}

static void posix_close(bool final) {
    if (lposix.in_fd < 0) return;
    if (lposix.watching_resizes) {
        resize_posix_watch(false);
        lposix.watching_resizes = false;
    }
    restore_terminals();
    if (lposix.inherited) {
        restore_flags();
        lposix.saved_flags[0] = lposix.saved_flags[1] = -1;
        lposix.in_fd = lposix.out_fd = -1;
        return;
    }
    if (!final && !lposix.hung_up) {
        lposix.parked = true;
        return;
    }
    close(lposix.in_fd);
    lposix.in_fd = lposix.out_fd = -1;
    lposix.parked = false;
}

// Without modem lines carrier is a look (one poll) for a hang-up: on the
// input with no unread input left before it, or on a separate output. The
// same look tells whether input waits; when none does, the read that
// follows (the kernel's, the line pump's) returns at once without asking.
static bool posix_carrier() {
    if (lposix.in_fd < 0 || lposix.gone || lposix.hung_up || hangup_signalled()) return false;
    if (lposix.modem_lines) {
        int lines = 0;
        if (ioctl(lposix.in_fd, TIOCMGET, &lines) != 0) return false;
        return lines & TIOCM_CD;
    }
    pollfd p[2] = {{lposix.in_fd, POLLIN | POLLRDHUP, 0}, {lposix.out_fd, 0, 0}};
    const int count = lposix.out_fd != lposix.in_fd && !lposix.out_same ? 2 : 1;
    if (poll(p, static_cast<nfds_t>(count), 0) < 0) return true;
    lposix.read_dry = p[0].revents == 0;
    bool gone = (p[0].revents & POLLNVAL) || (count == 2 && p[1].revents != 0);
    if (!gone && (p[0].revents & (POLLHUP | POLLERR | POLLRDHUP))) {
        int unread = 0;
        gone = ioctl(lposix.in_fd, FIONREAD, &unread) != 0 || unread == 0;
    }
    if (gone) {
        lposix.gone = true;
        return false;
    }
    return true;
}

static long posix_read(uint8_t* buffer, size_t size) {
    if (lposix.in_fd < 0 || lposix.gone || lposix.hung_up || hangup_signalled()) return -1;
    if (lposix.read_dry) {
        lposix.read_dry = false;  // only the read right after the look is spared
        return 0;
    }
    ssize_t n = read(lposix.in_fd, buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n == 0 && lposix.modem_lines) return 0;  // a serial line has no end of file
    lposix.gone = true;
    return -1;
}

static long posix_write(const uint8_t* bytes, size_t size) {
    if (lposix.out_fd < 0 || lposix.gone || lposix.hung_up) return -1;
    ssize_t n = lposix.is_socket ? send(lposix.out_fd, bytes, size, MSG_NOSIGNAL)
                                 : write(lposix.out_fd, bytes, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    lposix.gone = true;
    return -1;
}

static long posix_pending() {
    if (lposix.out_fd < 0 || lposix.gone || lposix.hung_up) return 0;
    int n = 0;
    if (ioctl(lposix.out_fd, lposix.is_tty || lposix.is_socket ? TIOCOUTQ : FIONREAD, &n) != 0) return 0;
    return n > 0 ? n : 0;
}

static void posix_set_dtr(bool on) {
    if (lposix.in_fd < 0) return;
    if (lposix.modem_lines) {
        int bit = TIOCM_DTR;
        ioctl(lposix.in_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
        return;
    }
    if (on || lposix.hung_up) return;
    // No modem lines: dropping DTR shuts the connection down.
    lposix.hung_up = true;
    if (lposix.is_socket) {
        shutdown(lposix.in_fd, SHUT_RDWR);
    } else if (!lposix.inherited) {
        if (lposix.watching_resizes) resize_posix_watch(false);
        lposix.watching_resizes = false;
        restore_terminals();
        close(lposix.in_fd);
        lposix.in_fd = lposix.out_fd = -1;
    }
}

static void posix_purge_input() {
    if (lposix.in_fd < 0 || lposix.gone) return;
    if (lposix.is_tty) {
        tcflush(lposix.in_fd, TCIFLUSH);
        return;
    }
    uint8_t scrap[512];
    for (int i = 0; i < 64 && read(lposix.in_fd, scrap, sizeof scrap) > 0; ++i) {
    }
}

static void posix_purge_output() {
    if (lposix.out_fd >= 0 && lposix.is_tty) tcflush(lposix.out_fd, TCOFLUSH);
}

// termios speed of a bps value of the speed table, or B0.
static speed_t speed_code(uint32_t bps) {
    switch (bps) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

static void posix_configure(uint32_t speed, uint8_t line_control, bool rts_cts) {
    if (lposix.in_fd < 0 || !lposix.is_tty) return;
    termios t{};
    if (tcgetattr(lposix.in_fd, &t) != 0) return;
    static_assert(CS5 == 0, "data bits are CS5 + n");
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[line_control & 0x03];
    if (line_control & 0x04) t.c_cflag |= CSTOPB;
    if (line_control & 0x08) {
        t.c_cflag |= PARENB;
        if (!(line_control & 0x10)) t.c_cflag |= PARODD;
    }
    if (rts_cts) t.c_cflag |= CRTSCTS;
    speed_t code = speed_code(speed);
    if (code != B0) cfsetspeed(&t, code);
    tcsetattr(lposix.in_fd, TCSANOW, &t);
}

static void posix_set_rts(bool on) {
    if (lposix.in_fd < 0 || !lposix.modem_lines) return;
    int bit = TIOCM_RTS;
    ioctl(lposix.in_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

static bool posix_cts() {
    if (lposix.in_fd < 0 || !lposix.modem_lines) return true;
    int lines = 0;
    if (ioctl(lposix.in_fd, TIOCMGET, &lines) != 0) return true;
    return lines & TIOCM_CTS;
}

// What an inherited descriptor is: open or not, a caller's socket or not.
// Only a stream socket that is not listening can carry a caller; a
// listening or datagram socket left open by the BBS (a logging daemon's,
// say) is no caller.
static int posix_probe(int fd) {
    struct stat st {};
    if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return LINK_PROBE_CLOSED;
    if (!S_ISSOCK(st.st_mode)) return LINK_PROBE_OTHER;
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return LINK_PROBE_OTHER;
    size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0) return LINK_PROBE_OTHER;
    return LINK_PROBE_SOCKET;
}

// A terminal's window size: taken at the first ask after the open, and
// again after a SIGWINCH, news only when it changed.
static bool posix_take_window_size(unsigned* rows, unsigned* cols) {
    if (lposix.in_fd < 0 || !lposix.is_tty) return false;
    const uint32_t resizes = resize_posix_count();
    if (lposix.size_taken && resizes == lposix.resizes_seen) return false;
    lposix.resizes_seen = resizes;
    winsize ws{};
    if (ioctl(lposix.in_fd, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    const bool news = !lposix.size_taken || ws.ws_row != lposix.rows || ws.ws_col != lposix.cols;
    lposix.size_taken = true;
    lposix.rows = ws.ws_row;
    lposix.cols = ws.ws_col;
    *rows = ws.ws_row;
    *cols = ws.ws_col;
    return news;
}

// The peer's internet address (IPv4 or IPv6, as the socket reports it); 0
// for a connection without one: a Unix-domain socket, a pipe, a terminal.
static int posix_peer(uint8_t* bytes) {
    if (lposix.in_fd < 0) return -1;
    if (!lposix.is_socket) return 0;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(lposix.in_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    if (address.ss_family == AF_INET) {
        memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, 4);
        return 4;
    }
    if (address.ss_family == AF_INET6) {
        memcpy(bytes, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, 16);
        return 16;
    }
    return address.ss_family == AF_UNIX ? 0 : -1;
}

// One byte of urgent data on a TCP socket (MSG_OOB).
static bool posix_send_urgent(uint8_t byte) {
    if (lposix.out_fd < 0 || !lposix.is_socket || lposix.gone || lposix.hung_up) return false;
    sockaddr_storage own{};
    socklen_t size = sizeof own;
    if (getsockname(lposix.out_fd, reinterpret_cast<sockaddr*>(&own), &size) != 0 ||
        (own.ss_family != AF_INET && own.ss_family != AF_INET6))
        return false;  // urgent data is TCP's
    for (;;) {
        ssize_t n = send(lposix.out_fd, &byte, 1, MSG_OOB | MSG_NOSIGNAL);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

static int posix_fd() { return lposix.in_fd; }
// Without modem lines a hang-up shows as POLLHUP or end of file on in_fd.
static bool posix_hangup_wakes() { return !lposix.modem_lines; }
static int posix_out_fd() { return lposix.out_fd; }

const LinkOps link_posix_ops{posix_read,      posix_write,       posix_carrier,  posix_pending,
                             posix_set_dtr,   posix_purge_input, posix_purge_output, posix_fd,
                             posix_open,      posix_close,       posix_configure, posix_set_rts,
                             posix_cts,       posix_out_fd,      posix_probe,    posix_hangup_wakes,
                             posix_take_window_size, posix_peer, posix_send_urgent};

}  // namespace tessaline::detail
