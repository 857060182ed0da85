// The local terminal console: the terminal the door was started from
// (standard input and output), in raw mode on its alternate screen, showing
// the cell image through the renderer core (console.cpp).
//
// The terminal is given back (main screen, original mode, cursor shown) by
// `end`, at process exit, and on the signals that would otherwise end the
// process without exit handlers; a handler someone else installed for those
// signals is left alone.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/platform/console.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

// Signals that end the process: the terminal is restored first. The fatal
// ones (SIGSEGV, SIGABRT...) are the process service's, which calls
// restore_terminal among the restorers of a fatal end.
const int ending_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int ENDING_COUNT = sizeof ending_signals / sizeof ending_signals[0];
// Signals after which the whole terminal is drawn again (and a resize,
// SIGWINCH, counted by resize_posix.cpp).
const int repaint_signals[] = {SIGCONT};
constexpr int REPAINT_COUNT = sizeof repaint_signals / sizeof repaint_signals[0];

// Entering: alternate screen, no automatic wrap at the right margin.
const char enter_sequence[] = "\x1b[?1049h\x1b[?7l";
// Leaving: colours reset, wrap and cursor back, main screen.
const char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

struct ConsolePosixState {
    bool active{};               // the terminal is ours
    bool exit_hook{};            // atexit registered
    termios saved{};             // the mode found at begin
    struct sigaction ending_previous[ENDING_COUNT]{};
    bool ending_ours[ENDING_COUNT]{};
    struct sigaction repaint_previous[REPAINT_COUNT]{};
    volatile sig_atomic_t repaint{};  // a continue since the last present
    uint32_t resizes_seen{};     // resize_posix_count() at the last present
    ConsoleView view{};          // what the terminal shows
    char out[CONSOLE_RENDER_MAX]{};
};

ConsolePosixState console_posix;

// Helpers, by role.
// Terminal mode
void apply_raw_mode();
void restore_terminal();
void read_size(int* cols, int* rows);
bool write_all(const char* bytes, size_t size);
// Signals and exit
void on_ending_signal(int sig);
void on_repaint_signal(int sig);
void install_signals();
void remove_signals();
void at_exit_restore();

// Puts standard input into raw 8-bit mode without blocking reads.
void apply_raw_mode() {
    termios raw = console_posix.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Gives the terminal back; only async-signal-safe calls.
void restore_terminal() {
    if (!console_posix.active) return;
    console_posix.active = false;
    ssize_t ignored = write(STDOUT_FILENO, leave_sequence, sizeof leave_sequence - 1);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &console_posix.saved);
}

// Reads the terminal's size; 80 x 25 when it cannot be told.
void read_size(int* cols, int* rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *cols = ws.ws_col;
        *rows = ws.ws_row;
    } else {
        *cols = CONSOLE_COLUMNS;
        *rows = CONSOLE_ROWS;
    }
}

// Writes every byte to the terminal, waiting in poll while it is full.
bool write_all(const char* bytes, size_t size) {
    for (;;) {
        errno = 0;  // a write that takes nothing leaves it: not a full terminal
        const long n = fio_write(STDOUT_FILENO, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        if (size == 0) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
}

// A signal that ends the process: terminal back, then the signal's own action.
void on_ending_signal(int sig) {
    restore_terminal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// A continue after a stop: draw everything at the next present.
void on_repaint_signal(int) { console_posix.repaint = 1; }

// Installs the restoring handler where no one else handles the signal, and
// the repaint handlers.
void install_signals() {
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < ENDING_COUNT; i++) {
        console_posix.ending_ours[i] = false;
        struct sigaction current {};
        if (sigaction(ending_signals[i], nullptr, &current) != 0) continue;
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
        act.sa_handler = on_ending_signal;
        act.sa_flags = 0;
        if (sigaction(ending_signals[i], &act, &console_posix.ending_previous[i]) == 0)
            console_posix.ending_ours[i] = true;
    }
    for (int i = 0; i < REPAINT_COUNT; i++) {
        act.sa_handler = on_repaint_signal;
        act.sa_flags = SA_RESTART;
        sigaction(repaint_signals[i], &act, &console_posix.repaint_previous[i]);
    }
    resize_posix_watch(true);
}

// Puts back the handlers found at begin, where ours are still in place.
void remove_signals() {
    for (int i = 0; i < ENDING_COUNT; i++) {
        if (!console_posix.ending_ours[i]) continue;
        console_posix.ending_ours[i] = false;
        struct sigaction current {};
        if (sigaction(ending_signals[i], nullptr, &current) == 0 && current.sa_handler == on_ending_signal)
            sigaction(ending_signals[i], &console_posix.ending_previous[i], nullptr);
    }
    for (int i = 0; i < REPAINT_COUNT; i++) sigaction(repaint_signals[i], &console_posix.repaint_previous[i], nullptr);
    resize_posix_watch(false);
}

// Process exit: the terminal is given back even without door_exit.
void at_exit_restore() { restore_terminal(); }

// Takes the terminal; false when standard input and output are not one, or
// when they carry the caller.
bool posix_begin() {
    if (console_posix.active) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    // The caller on standard input and output (-STDIO): no local display.
    if (host.link != nullptr) {
        const int link_fd = host.link->fd();
        if (link_fd == STDIN_FILENO || link_fd == STDOUT_FILENO) return false;
    }
    if (tcgetattr(STDIN_FILENO, &console_posix.saved) != 0) return false;
    if (!console_posix.exit_hook) {
        console_posix.exit_hook = atexit(at_exit_restore) == 0;
        process_posix_on_fatal(restore_terminal);
    }
    console_posix.active = true;
    install_signals();
    apply_raw_mode();
    console_posix.view = ConsoleView{};
    read_size(&console_posix.view.cols, &console_posix.view.rows);
    console_posix.repaint = 0;
    console_posix.resizes_seen = resize_posix_count();
    write_all(enter_sequence, sizeof enter_sequence - 1);
    return true;
}

// Gives the terminal back as it was found.
void posix_end() {
    if (!console_posix.active) return;
    restore_terminal();
    remove_signals();
}

// Repaints what changed since the last present.
void posix_present(const uint8_t* cells, int cursor_col, int cursor_row, bool cursor_visible) {
    if (!console_posix.active) return;
    const uint32_t resizes = resize_posix_count();
    if (console_posix.repaint || resizes != console_posix.resizes_seen) {
        console_posix.repaint = 0;
        console_posix.resizes_seen = resizes;
        apply_raw_mode();  // a shell may have changed it while we were stopped
        console_posix.view.valid = false;
        read_size(&console_posix.view.cols, &console_posix.view.rows);
    }
    const size_t n = console_render(&console_posix.view, cells, cursor_col, cursor_row, cursor_visible,
                                    console_posix.out, sizeof console_posix.out);
    if (n > 0 && !write_all(console_posix.out, n)) console_posix.view.valid = false;
}

// Sounds the terminal's bell.
void posix_bell() {
    if (console_posix.active) write_all("\a", 1);
}

// The terminal's size.
void posix_size(int* cols, int* rows) { read_size(cols, rows); }

// Raw keyboard bytes waiting on standard input.
long posix_read(uint8_t* buffer, size_t size) {
    if (!console_posix.active || size == 0) return 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready <= 0) return 0;
    if (p.revents & POLLIN) {
        const ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;  // end of input, or the terminal has hung up
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    return 0;
}

// Descriptor to poll for keyboard bytes.
int posix_fd() { return console_posix.active ? STDIN_FILENO : -1; }

}  // namespace

const ConsoleOps console_posix_ops{posix_begin, posix_end, posix_present, posix_bell,
                                   posix_size,  posix_read, posix_fd};

}  // namespace tessaline::detail
