// The local terminal console over a real pseudo-terminal: raw mode and the
// alternate screen while it runs, the terminal given back on every exit.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/platform/console.h"
#include "kit/platform/host.h"
#include "tests/support/run_program.h"

namespace {

// Filled in by run_on_pty() once the child has ended. `status` is the raw waitpid() value, so
// tests take it apart with WIFEXITED, WEXITSTATUS or WTERMSIG.
struct ChildRun {
    int status;
    std::string output;  // everything the child wrote to the terminal
    termios after;       // the terminal's mode once the child has gone
};

// Runs `body` in a child whose standard input and output are the slave of a
// fresh pseudo-terminal; `on_output` sees the output as it arrives and may
// answer through the master.
ChildRun run_on_pty(const std::function<int()>& body,
                    const std::function<void(int master, const std::string&)>& on_output = nullptr) {
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int alive[2];  // the read end sees end of file when the child has gone
    EXPECT_EQ(pipe(alive), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(alive[0]);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        // The body's return value becomes the exit status. _exit() runs no exit handlers, so a
        // body that wants them run has to call exit() itself.
        _exit(body());
    }
    // Only the child may hold the write end from here on: with the parent's copy open, the read
    // end would report nothing when the child goes.
    close(alive[1]);
    ChildRun run{};
    char buf[4096];
    for (bool gone = false; !gone;) {
        pollfd p[2] = {{master, POLLIN, 0}, {alive[0], POLLIN, 0}};
        if (poll(p, 2, 10000) <= 0) break;
        // The child's end shows as a hang-up on the pipe, whichever way it ended. It is noted
        // before the drain, so the last drain starts when the child can write nothing more.
        gone = p[1].revents != 0;
        // Drain the output; after the child has gone, all of it.
        for (ssize_t n; poll(p, 1, 0) > 0 && (p[0].revents & POLLIN) && (n = read(master, buf, sizeof buf)) > 0;) {
            run.output.append(buf, static_cast<size_t>(n));
            // The callback gets all output so far, not just the new piece, so a mark it has seen
            // once is found again at later calls.
            if (on_output) on_output(master, run.output);
            if (!gone) break;
        }
    }
    waitpid(pid, &run.status, 0);
    // Asked through the parent's own slave descriptor, kept open until here so the terminal
    // outlives the child.
    tcgetattr(slave, &run.after);
    close(alive[0]);
    close(master);
    close(slave);
    return run;
}

const char enter_alternate[] = "\x1b[?1049h";
// Plain attributes, line wrap on, cursor shown, then back from the alternate screen.
const char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ConsolePosix, ShowsTheImageReadsKeysAndGivesTheTerminalBack) {
    bool answered = false;
    const ChildRun run = run_on_pty(
        [] {
            // Each step has its own return code, so the exit status the parent checks tells which
            // one failed in the child.
            if (!console_posix_ops.begin()) return 10;
            termios t{};
            tcgetattr(STDIN_FILENO, &t);
            if (t.c_lflag & (ICANON | ECHO | ISIG)) return 11;
            uint8_t cells[CONSOLE_CELL_BYTES];
            // A cell is a character byte and then an attribute byte, so the second cell starts at
            // cells[2] and 2000 cells fill 4000 bytes.
            for (int i = 0; i < 2000; i++) cells[i * 2] = ' ', cells[i * 2 + 1] = 7;
            cells[0] = 'H';
            // Code page 437's horizontal line, expected below as the UTF-8 bytes E2 94 80.
            cells[2] = 0xC4;
            console_posix_ops.present(cells, 2, 0, true);
            // The bell follows the image, so its byte tells the parent that raw mode is on and the
            // key may be sent.
            console_posix_ops.bell();
            pollfd p{console_posix_ops.fd(), POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return 12;
            uint8_t keys[8];
            const long n = console_posix_ops.read(keys, sizeof keys);
            if (n != 3 || memcmp(keys, "\x1b[A", 3) != 0) return 13;
            console_posix_ops.end();
            console_posix_ops.end();  // twice is harmless
            return console_posix_ops.fd() == -1 ? 0 : 14;
        },
        [&](int master, const std::string& out) {
            if (!answered && out.find('\a') != std::string::npos) {
                answered = true;
                ASSERT_EQ(write(master, "\x1b[A", 3), 3);
            }
        });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output.rfind(enter_alternate, 0), 0u);
    EXPECT_NE(run.output.find("H\xE2\x94\x80"), std::string::npos);
    EXPECT_TRUE(ends_with(run.output, leave_sequence));
    EXPECT_EQ(run.output.find(leave_sequence), run.output.size() - strlen(leave_sequence));  // once
    EXPECT_TRUE(cooked(run.after));
}

TEST(ConsolePosix, ExitWithoutEndRestoresTheTerminal) {
    const ChildRun run = run_on_pty([] {
        if (!console_posix_ops.begin()) return 10;
        // exit() runs the exit handlers, which a return to run_on_pty() would not; end() is not
        // called here.
        exit(3);
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    EXPECT_TRUE(ends_with(run.output, leave_sequence));
    EXPECT_TRUE(cooked(run.after));
}

TEST(ConsolePosix, EndingSignalRestoresTheTerminalAndStillEnds) {
#if defined(__SANITIZE_ADDRESS__)
    const int signals[] = {SIGTERM, SIGHUP, SIGABRT};  // the sanitizer catches SIGSEGV itself
#else
    const int signals[] = {SIGTERM, SIGHUP, SIGABRT, SIGSEGV};
#endif
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        const ChildRun run = run_on_pty([sig] {
            if (!console_posix_ops.begin()) return 10;
            raise(sig);
            // Reached only when the signal did not end the child, which the WIFSIGNALED check
            // below would then show.
            return 11;
        });
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), sig);
        EXPECT_TRUE(ends_with(run.output, leave_sequence));
        EXPECT_TRUE(cooked(run.after));
    }
}

TEST(ConsolePosix, AHandlerOfTheProgramIsLeftInPlace) {
    const ChildRun run = run_on_pty([] {
        struct sigaction act {};
        // Status 42 can come only from this handler. It is installed before begin(), so seeing 42
        // shows that begin() did not replace it.
        act.sa_handler = [](int) { _exit(42); };
        sigemptyset(&act.sa_mask);
        sigaction(SIGTERM, &act, nullptr);
        if (!console_posix_ops.begin()) return 10;
        raise(SIGTERM);
        return 11;
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 42);
}

// A connection on standard input, as -STDIO opens it.
int stdin_fd() { return STDIN_FILENO; }
// Only the last call, the descriptor, is set; the others are null, so begin() can ask this link
// for nothing else.
const LinkOps stdio_link{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, stdin_fd};

TEST(ConsolePosix, CallerOnStandardInputMeansHeadless) {
    const ChildRun run = run_on_pty([] {
        // Set in the forked child only, so the parent's `host` stays as it was.
        host.link = &stdio_link;
        if (console_posix_ops.begin()) return 10;
        return console_posix_ops.fd() == -1 ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output, "");  // the caller's terminal saw nothing of the console
}

TEST(ConsolePosix, NoTerminalMeansHeadless) {
    const e2e::ProgramRun run = e2e::run_in_child([] {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        uint8_t cells[CONSOLE_CELL_BYTES] = {};
        console_posix_ops.present(cells, 0, 0, true);  // ignored
        uint8_t key;
        // Without a terminal begin() refuses and the other calls stay harmless: there is no
        // descriptor to poll, and a read gives 0 bytes rather than an error.
        const bool ok = !console_posix_ops.begin() && console_posix_ops.fd() == -1 &&
                        console_posix_ops.read(&key, 1) == 0;
        return ok ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
