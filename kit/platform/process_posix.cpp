// The end of the process on Linux: atexit for the kit's exit handler, and
// sigaction catchers that only record SIGTERM/SIGINT (end the door) and
// SIGHUP/SIGPIPE (the caller is gone) for the kit's next kernel pass.
// The flags are lock-free atomics: the line pump's thread (emulated UART)
// reads the hang-up flag that the handler sets on the main thread.
//
// A fatal end (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, or std::terminate
// after an uncaught exception) runs no exit handler. Its catcher does only
// async-signal-safe work: the registered terminal restorers (tcsetattr,
// fcntl, write), then one write() of a closing line to the log, its time
// stamp made from time() and the UTC offset noted when the log was named;
// then the signal's default action, so the exit status still shows it. A
// catcher someone else installed for those signals is left alone.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

constexpr int WATCHED[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
constexpr int WATCHED_COUNT = sizeof WATCHED / sizeof WATCHED[0];

struct ProcessPosixState {
    std::atomic<int> terminate;   // last terminating signal, 0 = none
    std::atomic<int> hangup;      // a hang-up signal has arrived
    bool watching;
    struct sigaction saved[WATCHED_COUNT];  // dispositions before watching
    struct sigaction saved_xfsz;            // SIGXFSZ's disposition before watching
};

ProcessPosixState process_posix;
static_assert(std::atomic<int>::is_always_lock_free, "the signal flags must be safe in a handler");

// Signals that end the process without exit handlers.
constexpr int FATAL[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int RESTORERS_MAX = 4;
constexpr size_t ALT_STACK_SIZE = 64 * 1024;  // room for the catcher after a stack overflow

struct FatalState {
    void (*restorers[RESTORERS_MAX])();
    std::atomic<int> restorer_count;
    std::atomic<int> log_fd{-1};   // the log's descriptor, -1: none
    std::atomic<long> utc_offset;  // local time minus UTC when the log was named, seconds
    std::atomic<int> ended;        // the closing steps have run
    bool armed;
    std::terminate_handler previous_terminate;
    char reason[192];              // the closing line's text after an uncaught exception
    char tag[32];                  // the log's text in front of each entry (the session's identity)
    alignas(16) char alt_stack[ALT_STACK_SIZE];
};

FatalState fatal;

// Helpers of the fatal end, by role.
void fatal_arm();
void fatal_end(const char* text);
void write_closing_line(const char* text);
void on_fatal_signal(int sig);
[[noreturn]] void on_terminate();
size_t append(char* out, size_t at, size_t size, const char* text);

// Copies `text` after position `at` of `out` (room for `size`, NUL kept);
// the new end. Async-signal-safe.
size_t append(char* out, size_t at, size_t size, const char* text) {
    while (*text != '\0' && at + 1 < size) out[at++] = *text++;
    out[at] = '\0';
    return at;
}

// The log's entry for a fatal end, ">HH:MM:SS  text" as the log writes its
// lines (the hour space-padded), in one write(). Async-signal-safe.
void write_closing_line(const char* text) {
    const int fd = fatal.log_fd.load();
    if (fd < 0) return;
    long day = static_cast<long>((time(nullptr) + fatal.utc_offset.load()) % 86400);
    if (day < 0) day += 86400;
    const int h = static_cast<int>(day / 3600), m = static_cast<int>(day / 60 % 60), sec = static_cast<int>(day % 60);
    char line[256] = {'>', ' ', static_cast<char>(h < 10 ? ' ' : '0' + h / 10), static_cast<char>('0' + h % 10), ':',
                      static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), ':',
                      static_cast<char>('0' + sec / 10), static_cast<char>('0' + sec % 10), ' ', ' '};
    size_t n = append(line, 12, sizeof line - 1, fatal.tag);
    n = append(line, n, sizeof line - 1, text);
    line[n++] = '\n';
    ssize_t ignored = write(fd, line, n);
    (void)ignored;
}

// Gives the terminals back and writes the closing line, once per process.
void fatal_end(const char* text) {
    if (fatal.ended.exchange(1) != 0) return;
    const int count = fatal.restorer_count.load();
    for (int i = 0; i < count; ++i) fatal.restorers[i]();
    write_closing_line(text);
}

// The catcher of a fatal signal: the closing steps, then the signal again
// with its default action (delivered as this handler returns).
void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    const char* name = sig == SIGABRT ? "SIGABRT" : sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS"
                     : sig == SIGFPE  ? "SIGFPE"  : sig == SIGILL  ? "SIGILL"  : "a fatal signal";
    char text[64];
    append(text, append(text, 0, sizeof text, "Exiting door on fatal signal "), sizeof text, name);
    fatal_end(text);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved_errno;
}

// std::terminate (an exception nobody caught): the closing steps with the
// exception's text, then the handler found before (which reports the
// exception and aborts).
void on_terminate() {
    size_t n = append(fatal.reason, 0, sizeof fatal.reason, "Exiting door after an uncaught exception");
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            append(fatal.reason, append(fatal.reason, n, sizeof fatal.reason, ": "), sizeof fatal.reason, e.what());
        } catch (...) {
        }
    }
    fatal_end(fatal.reason);
    if (fatal.previous_terminate != nullptr) fatal.previous_terminate();
    abort();
}

// Installs the fatal-end catchers (where the signal has its default action)
// on an alternate stack, and the terminate handler; once per process.
void fatal_arm() {
    if (fatal.armed) return;
    fatal.armed = true;
    stack_t current {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alt {};
        alt.ss_sp = fatal.alt_stack;
        alt.ss_size = sizeof fatal.alt_stack;
        sigaltstack(&alt, nullptr);
    }
    for (int sig : FATAL) {
        struct sigaction found {};
        if (sigaction(sig, nullptr, &found) != 0) continue;
        if (found.sa_handler != SIG_DFL || (found.sa_flags & SA_SIGINFO)) continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigfillset(&act.sa_mask);  // nothing else runs on the way out
        act.sa_flags = SA_ONSTACK;
        sigaction(sig, &act, nullptr);
    }
    fatal.previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace

// Records a signal; async-signal-safe (stores flags only, errno kept).
static void on_signal(int sig) {
    const int saved_errno = errno;
    if (sig == SIGTERM || sig == SIGINT) {
        process_posix.terminate.store(sig);
    } else {
        process_posix.hangup.store(1);
    }
    errno = saved_errno;
}

// Registers the handler with the C runtime's exit list.
static void process_at_exit(void (*handler)()) {
    atexit(handler);
}

// Installs the recording catchers, or puts the saved dispositions back.
// While watching, SIGXFSZ is ignored: a write beyond the file-size limit
// then fails (EFBIG) like one to a full disk, instead of killing the door.
static void process_watch_signals(bool on) {
    if (on == process_posix.watching) return;
    if (on) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &process_posix.saved_xfsz);
    } else {
        sigaction(SIGXFSZ, &process_posix.saved_xfsz, nullptr);
    }
    for (int i = 0; i < WATCHED_COUNT; ++i) {
        if (on) {
            struct sigaction action {};
            action.sa_handler = on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no SA_RESTART: a blocked poll returns at once
            sigaction(WATCHED[i], &action, &process_posix.saved[i]);
        } else {
            sigaction(WATCHED[i], &process_posix.saved[i], nullptr);
        }
    }
    process_posix.watching = on;
    if (on) fatal_arm();
}

// Returns and forgets the last terminating signal.
static int process_take_terminate() {
    return process_posix.terminate.exchange(0);
}

// True once SIGHUP or SIGPIPE arrived while watched.
static bool process_hangup_seen() {
    return process_posix.hangup.load() != 0;
}

// Names the log a fatal end appends its closing line to (-1: none), and
// notes the local time's offset from UTC for its time stamp.
static void process_fatal_log(int handle) {
    if (handle >= 0) {
        time_t now = time(nullptr);
        tm local {};
        if (localtime_r(&now, &local) != nullptr) fatal.utc_offset.store(local.tm_gmtoff);
    }
    fatal.log_fd.store(handle);
}

// The text the log puts in front of each entry's text.
static void process_fatal_log_tag(const char* tag) {
    append(fatal.tag, 0, sizeof fatal.tag, tag != nullptr ? tag : "");
}

// syslog(3) at warning level, the program's name and the process id in
// front; the connection is opened and closed for the one line.
static void process_system_log(const char* program, const char* text) {
    openlog(program, LOG_PID, LOG_USER);
    syslog(LOG_WARNING, "%s", text);
    closelog();
}

const ProcessOps process_posix_ops{process_at_exit,     process_watch_signals, process_take_terminate,
                                   process_hangup_seen, process_fatal_log,     process_system_log,
                                   process_fatal_log_tag};

// Adds a terminal restorer to the fatal end (each one once) and arms it.
void process_posix_on_fatal(void (*restore)()) {
    const int count = fatal.restorer_count.load();
    for (int i = 0; i < count; ++i)
        if (fatal.restorers[i] == restore) return;
    if (count < RESTORERS_MAX) {
        fatal.restorers[count] = restore;
        fatal.restorer_count.store(count + 1);
    }
    fatal_arm();
}

// Stops watching and forgets what was recorded; the fatal end keeps its
// catchers and restorers but forgets the log.
void process_posix_reset() {
    process_watch_signals(false);
    process_posix.terminate.store(0);
    process_posix.hangup.store(0);
    fatal.log_fd.store(-1);
    fatal.ended.store(0);
}

}  // namespace tessaline::detail
