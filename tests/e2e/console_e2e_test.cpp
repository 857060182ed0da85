// The sysop console end to end: quib runs headless with the caller on a
// socket pair (-STDIO), and tessaline-console runs on a pseudo-terminal,
// attached to the node's console socket.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/sysop/csp.h"
#include "tests/support/pty_door.h"
#include "tests/support/run_program.h"
#include "tests/support/socket_door.h"

using e2e::plain;

namespace {

const char kMenuPrompt[] = "Press the key corresponding to the option of your choice.";

// A node with the sample DOOR.SYS (the caller Janeq on node 3) in a scratch
// directory, with its caller at the menu.
class ConsoleE2E : public ::testing::Test {
protected:
    e2e::SocketDoor node;
    std::string dir;
    std::string socket_path;

    void SetUp() override {
        char tmpl[] = "/tmp/quib-console-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::copy_file(FIXTURE_DIR "/dropfiles/synchronet-dos/DOOR.SYS", dir + "/DOOR.SYS");
        socket_path = dir + "/quib.node3.sock";
        ASSERT_TRUE(node.start(dir));
        ASSERT_TRUE(node.wait_for(kMenuPrompt)) << node.received;
    }
    void TearDown() override {
        node.stop();
        std::filesystem::remove_all(dir);
    }

    // Starts tessaline-console on a pseudo-terminal with `args`.
    void attach(e2e::PtyDoor& console, const std::vector<std::string>& args) {
        console.program = CONSOLE_PATH;
        ASSERT_TRUE(console.start(args));
    }

    // Sends the caller's keys.
    void caller_types(const std::string& keys) {
        ASSERT_EQ(write(node.caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Runs `tessaline-console -l dir` and returns what it printed.
    std::string listing() {
        std::string command = std::string(CONSOLE_PATH) + " -l " + dir;
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
        return out;
    }
};

// Connects to `path` as a raw viewer that asks to watch and then never reads.
int stalled_viewer(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    CspHello hello{};
    hello.version = CSP_VERSION;
    hello.want = CSP_WANT_WATCH;
    uint8_t frame[64];
    size_t n = csp_encode_hello(hello, frame, sizeof frame);
    if (write(fd, frame, n) != static_cast<ssize_t>(n)) return -1;
    return fd;
}

// Sends one KEYS frame with `keys` on a viewer's connection.
bool send_keys(int fd, const std::vector<CspKey>& keys) {
    uint8_t frame[CSP_FRAME_MAX];
    size_t n = csp_encode_keys(keys.data(), static_cast<int>(keys.size()), frame, sizeof frame);
    return write(fd, frame, n) == static_cast<ssize_t>(n);
}

// Runs tessaline-console with `args` as user `uid`, with no terminal; its
// exit code, its messages in `err`.
int attach_as(uid_t uid, const std::vector<std::string>& args, std::string* err) {
    e2e::RunOptions options;
    options.uid = uid;
    e2e::ProgramRun run = e2e::run_program(CONSOLE_PATH, args, "", options);
    *err += run.err;
    return run.status;
}

// A listener that another user planted at a node's socket path: it greets
// every connection as a node would (and claims a caller "Mallory" to a
// listing), then reports what the connection sent it: "hello" when that
// began with a console's HELLO, else "sent N" (N bytes).
struct PlantedNode {
    pid_t pid = -1;
    int report = -1;

    // Starts it as user `uid`, listening at `path`; false when it cannot.
    bool start(const std::string& path, uid_t uid) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            serve(path, uid, fds[1]);
        }
        close(fds[1]);
        report = fds[0];
        return next() == "ready";
    }
    // The next line of the report, or "" when none comes within `ms`.
    std::string next(int ms = 10000) {
        std::string line;
        char c;
        for (pollfd p{report, POLLIN, 0}; poll(&p, 1, ms) > 0 && read(report, &c, 1) == 1 && c != '\n';) line += c;
        return line;
    }
    ~PlantedNode() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (report >= 0) close(report);
    }

private:
    [[noreturn]] static void serve(const std::string& path, uid_t uid, int out) {
        auto say = [out](const std::string& text) {
            if (write(out, text.data(), text.size()) < 0) _exit(1);
        };
        if (setgid(uid) != 0 || setuid(uid) != 0) say("no such user\n"), _exit(1);
        signal(SIGPIPE, SIG_IGN);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)
            say("cannot listen\n"), _exit(1);
        say("ready\n");
        for (;;) {
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0) _exit(1);
            uint8_t frames[256];
            CspHello hello{CSP_VERSION, 0, 3, static_cast<uint32_t>(getpid()), "Quib"};
            CspInfo info{3, 60, 0, "Quib", "Mallory"};
            size_t n = csp_encode_hello(hello, frames, sizeof frames);
            n += csp_encode_info(info, frames + n, sizeof frames - n);
            // A console that refuses may close before the greeting is out:
            // that write fails (SIGPIPE is ignored) and the report still follows.
            const bool wrote = write(c, frames, n) == static_cast<ssize_t>(n);
            (void)wrote;
            // Whatever comes first, or nothing by the end of the connection.
            uint8_t got[512];
            ssize_t have = 0;
            for (pollfd p{c, POLLIN, 0}; have == 0 && poll(&p, 1, 10000) > 0;) {
                have = read(c, got, sizeof got);
                if (have <= 0) break;
            }
            close(c);
            CspDecoder decoder{};
            CspFrame frame{};
            bool complete = false;
            const bool greeted = have > 0 && csp_decode(&decoder, got, static_cast<size_t>(have), &frame, &complete) > 0 &&
                                 complete && frame.type == CSP_HELLO;
            say(greeted ? "hello\n" : "sent " + std::to_string(have < 0 ? 0 : have) + "\n");
        }
    }
};

// A directory that anyone may put a file in (sticky, as /tmp), owned by
// root, with a listener that user 65534 planted at quib.node3.sock.
class ConsoleTrustE2E : public ::testing::Test {
protected:
    static constexpr uid_t other = 65534;
    std::string dir, socket_path, other_name;
    PlantedNode planted;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
        const passwd* entry = getpwuid(other);
        if (entry == nullptr) GTEST_SKIP() << "no user " << other << " on this system";
        other_name = entry->pw_name;
        char tmpl[] = "/tmp/quib-console-trust-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
        socket_path = dir + "/quib.node3.sock";
        if (!planted.start(socket_path, other)) GTEST_SKIP() << "user " << other << " cannot listen in " << dir;
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Runs tessaline-console with `args` on a pseudo-terminal, typing a
    // password and Enter at once; its exit status, its output in `output`.
    int run_console(const std::vector<std::string>& args, std::string* output) {
        e2e::PtyDoor console;
        console.program = CONSOLE_PATH;
        if (!console.start(args)) return -1;
        console.type("hunter2\r");
        const int status = console.finish();
        *output = console.output;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

// Root's console refuses a socket served by someone other than the owner of
// its directory: it names that user, fails, and the listener gets nothing
// (neither the greeting's answer nor a key); the listing names the user too
// and shows nothing the listener claims.
TEST_F(ConsoleTrustE2E, RootsConsoleSendsNothingToASocketAnotherUserPlanted) {
    std::string output;
    EXPECT_EQ(run_console({socket_path}, &output), 1);
    const std::string served_by = "served by user " + std::to_string(other) + " (" + other_name + ")";
    EXPECT_NE(output.find(served_by + ", not by the owner of its directory (user 0 (root)); not attached"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos) << output;  // the terminal never taken
    EXPECT_EQ(planted.next(), "sent 0");

    std::string command = std::string(CONSOLE_PATH) + " -l " + dir;
    FILE* p = popen(command.c_str(), "r");
    std::string list;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) list.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(list.find("quib.node3.sock  (" + served_by + ", not trusted)"), std::string::npos) << list;
    EXPECT_EQ(list.find("Mallory"), std::string::npos) << list;
    EXPECT_EQ(planted.next(), "sent 0");
}

// In the sticky directory, the other user makes "node3" a link to a
// directory of his own and serves quib.node3.sock there: root's console
// does not follow his link, names it, connects nowhere and sends nothing;
// the listing of that "directory" lists nothing.
TEST_F(ConsoleTrustE2E, RootsConsoleRefusesASocketBehindAnotherUsersLinkedDirectory) {
    char tmpl[] = "/tmp/quib-console-theirs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string theirs = tmpl;
    ASSERT_EQ(chown(theirs.c_str(), other, other), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0755), 0);
    PlantedNode behind;
    const bool serving = behind.start(theirs + "/quib.node3.sock", other);
    const std::string node3 = dir + "/node3";
    ASSERT_EQ(symlink(theirs.c_str(), node3.c_str()), 0);
    ASSERT_EQ(lchown(node3.c_str(), other, other), 0);
    if (!serving) {
        std::filesystem::remove_all(theirs);
        GTEST_SKIP() << "user " << other << " cannot listen in " << theirs;
    }
    std::string output;
    EXPECT_EQ(run_console({node3 + "/quib.node3.sock"}, &output), 1);
    EXPECT_NE(output.find(node3 + " is a symbolic link of user " + std::to_string(other) + " (" + other_name +
                          "), which is not followed; not attached, nothing sent"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos) << output;  // the terminal never taken
    EXPECT_EQ(behind.next(500), "");  // no connection at all, so nothing typed reached it

    std::string command = std::string(CONSOLE_PATH) + " -l " + node3 + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string list;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) list.append(buffer, n);
    EXPECT_NE(pclose(p), 0);
    EXPECT_NE(list.find("which is not followed; nothing listed"), std::string::npos) << list;
    EXPECT_EQ(list.find("Mallory"), std::string::npos) << list;
    EXPECT_EQ(behind.next(500), "");
    std::filesystem::remove_all(theirs);
}

// The same socket is attached to once its user is named with -u (by name
// or number), or once that user owns the directory (the node's own).
TEST_F(ConsoleTrustE2E, TheUserNamedAndTheDirectorysOwnerAreTrusted) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool chown_dir;
    } cases[] = {
        {"-u name", {"-u", other_name, socket_path}, false},
        {"-u uid", {"-u", std::to_string(other), socket_path}, false},
        {"directory owner", {socket_path}, true},
    };
    for (const Case& c : cases) {
        if (c.chown_dir) {
            ASSERT_EQ(chown(dir.c_str(), other, static_cast<gid_t>(-1)), 0);
        }
        std::string output;
        EXPECT_EQ(run_console(c.args, &output), 0) << c.name << ": " << output;
        EXPECT_EQ(planted.next(), "hello") << c.name;  // the console greeted it: attached
    }
}

TEST_F(ConsoleE2E, SysopWatchesChatsBothWaysAndHangsUp) {
    struct stat info {};
    ASSERT_EQ(stat(socket_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    e2e::PtyDoor console;
    attach(console, {socket_path});
    ASSERT_TRUE(console.wait_for("Ctrl-] detaches")) << console.output;
    ASSERT_TRUE(console.wait_for(kMenuPrompt)) << console.output;
    ASSERT_TRUE(console.wait_for("[F9]=Help")) << console.output;  // the status line comes with the screen
    ASSERT_TRUE(console.wait_for("Janeq")) << console.output;

    size_t from = console.output.size();
    console.type("\x1b" "c");  // Alt-C: chat
    ASSERT_TRUE(node.wait_for("placed you in chat mode")) << node.received;
    ASSERT_TRUE(console.wait_for("placed you in chat mode", from)) << console.output.substr(from);

    console.type("hello caller");
    ASSERT_TRUE(node.wait_for("hello caller")) << node.received;
    from = console.output.size();
    caller_types("hi sysop");
    ASSERT_TRUE(console.wait_for("hi sysop", from)) << console.output.substr(from);

    console.type("\x1b");  // Esc alone (after the decoder's timeout) ends the chat
    ASSERT_TRUE(node.wait_for("Chat mode ended.")) << node.received;

    console.type("\x1b" "h");  // Alt-H: hang up
    EXPECT_EQ(node.finish(), 2);
    int status = console.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(console.output.find("the node has ended"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find("\x1b[?1049l"), std::string::npos);  // the terminal given back
    EXPECT_FALSE(std::filesystem::exists(socket_path));
}

TEST_F(ConsoleE2E, TimeAddedThenDetachLeavesTheNodeRunningAndListed) {
    e2e::PtyDoor console;
    attach(console, {socket_path});
    ASSERT_TRUE(console.wait_for("Time: 45 mins")) << console.output;
    size_t from = console.output.size();
    console.type("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A");  // Up five times: five more minutes
    ASSERT_TRUE(console.wait_for_raw("50", from)) << console.output.substr(from);
    console.type("\x1d");  // Ctrl-]
    int status = console.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(console.output.find("detached; the node goes on"), std::string::npos) << console.output;

    std::string list = listing();
    EXPECT_NE(list.find("Janeq"), std::string::npos) << list;
    EXPECT_NE(list.find("Quib"), std::string::npos) << list;
    EXPECT_NE(plain(list).find("3Quib"), std::string::npos) << list;
    EXPECT_NE(plain(list).find("Janeq50"), std::string::npos) << list;

    caller_types("e");  // the node still serves its caller
    EXPECT_EQ(node.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket_path));
}

// The sysop's extended keys from a console answer neither form of the
// caller's main menu (door_get_answer, then the hot-key menu of QUIB.ASC):
// PgDn's scan code is 'Q', Del's 'S', and Ins's 'R' would open the results.
// The sysop's time keys after them (five minutes more, then one less) show
// on the status line that they were handled.
TEST_F(ConsoleE2E, ExtendedKeysFromTheConsoleAnswerNoMenu) {
    const std::string extended = "\x1b[6~\x1b[3~\x1b[2~";  // PgDn, Del, Ins
    e2e::PtyDoor console;
    attach(console, {socket_path});
    ASSERT_TRUE(console.wait_for("Time: 45 mins")) << console.output;
    size_t from = console.output.size();
    console.type(extended + "\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A");
    ASSERT_TRUE(console.wait_for_raw("50", from)) << console.output.substr(from);
    size_t seen = node.received.size();
    caller_types("H");
    ASSERT_TRUE(node.wait_for("Are you sure you wish to hangup? (Y/N)")) << node.received;
    EXPECT_EQ(node.received.find("There are no questions", seen), std::string::npos) << node.received;

    std::ofstream(dir + "/QUIB.ASC") << "The Quib menu from its file\r\n";
    caller_types("n");
    ASSERT_TRUE(node.wait_for("The Quib menu from its file")) << node.received;
    from = console.output.size();
    console.type(extended + "\x1b[B");
    ASSERT_TRUE(console.wait_for_raw("49", from)) << console.output.substr(from);
    seen = node.received.size();
    caller_types("h");
    ASSERT_TRUE(node.wait_for("Are you sure you wish to hangup? (Y/N)")) << node.received;
    EXPECT_EQ(node.received.find("There are no questions", seen), std::string::npos) << node.received;
    caller_types("Y");
    EXPECT_EQ(node.finish(), 0);
}

TEST_F(ConsoleE2E, OtherUsersAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user (the check itself: sysop tests)";
    const uid_t nobody = 65534;
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    std::string err;
    int status = attach_as(nobody, {socket_path}, &err);
    // A build under a private directory (mode 0700 above it) is out of their reach.
    if (status == 127) GTEST_SKIP() << "user 65534 cannot run " << CONSOLE_PATH;
    EXPECT_EQ(status, 1);  // the socket's mode keeps them out
    EXPECT_NE(err.find("permission denied"), std::string::npos) << err;

    // With the mode opened up, the node's credential check refuses them.
    chmod(socket_path.c_str(), 0666);
    err.clear();
    EXPECT_EQ(attach_as(nobody, {socket_path}, &err), 1);
    EXPECT_NE(err.find("refused: user 65534 may not attach"), std::string::npos) << err;
}

TEST_F(ConsoleE2E, MissingAndStaleSocketsGiveAMessageAndAFailure) {
    std::string err;
    EXPECT_EQ(attach_as(geteuid(), {dir + "/none.node9.sock"}, &err), 2);
    EXPECT_NE(err.find("no such console socket"), std::string::npos) << err;

    // A socket nobody listens on any more.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string stale = dir + "/old.node7.sock";
    snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    err.clear();
    EXPECT_EQ(attach_as(geteuid(), {stale}, &err), 1);
    EXPECT_NE(err.find("stale"), std::string::npos) << err;
}

TEST_F(ConsoleE2E, StalledViewerDoesNotHoldUpTheCallerOrTheOtherViewer) {
    int stalled = stalled_viewer(socket_path);
    ASSERT_GE(stalled, 0);
    e2e::PtyDoor console;
    attach(console, {socket_path});
    ASSERT_TRUE(console.wait_for(kMenuPrompt)) << console.output;
    console.type("\x1b" "c");
    ASSERT_TRUE(node.wait_for("placed you in chat mode")) << node.received;

    // Far more screen changes than the stalled viewer's socket can hold.
    std::string line(70, 'x');
    for (int i = 0; i < 400; i++) {
        std::string text = line + std::to_string(i) + "\r";
        caller_types(text);
        ASSERT_TRUE(node.wait_for(line + std::to_string(i))) << i;  // echoed at once
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));  // let frames go out
    }
    size_t from = console.output.size();
    caller_types("mark");
    ASSERT_TRUE(node.wait_for("mark"));
    ASSERT_TRUE(console.wait_for("mark", from)) << console.output.substr(from);
    // What the stalled viewer was sent is still whole frames.
    std::string backlog;
    char buffer[65536];
    for (ssize_t n; (n = recv(stalled, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) backlog.append(buffer, static_cast<size_t>(n));
    static CspDecoder decoder;
    size_t at = 0;
    int frames = 0;
    while (at < backlog.size()) {
        CspFrame frame{};
        bool complete = false;
        long n = csp_decode(&decoder, reinterpret_cast<const uint8_t*>(backlog.data()) + at, backlog.size() - at,
                            &frame, &complete);
        ASSERT_GT(n, 0) << "at " << at;
        at += static_cast<size_t>(n);
        frames += complete;
    }
    EXPECT_GT(frames, 2);
    close(stalled);
    console.type("\x1d");
    EXPECT_EQ(WEXITSTATUS(console.finish()), 0);
}

TEST_F(ConsoleE2E, LiveSocketLeftAloneStaleOneReplacedRemovedOnTerminate) {
    // A second node of the same name runs without a console and logs why.
    {
        e2e::SocketDoor second;
        ASSERT_TRUE(second.start(dir));
        ASSERT_TRUE(second.wait_for(kMenuPrompt)) << second.received;
        second.stop();
    }
    std::ifstream log(dir + "/QUIB.LOG");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("another node answers on quib.node3.sock"), std::string::npos) << text;
    std::string list = listing();
    EXPECT_NE(plain(list).find("3Quib"), std::string::npos) << list;  // the first still answers

    // Killed outright, the first leaves its socket behind; the next node replaces it.
    node.stop();
    ASSERT_TRUE(std::filesystem::exists(socket_path));
    node.received.clear();
    ASSERT_TRUE(node.start(dir));
    ASSERT_TRUE(node.wait_for(kMenuPrompt)) << node.received;
    list = listing();
    EXPECT_NE(plain(list).find("3Quib"), std::string::npos) << list;

    // SIGTERM ends the node through its exit handler: the socket goes.
    kill(node.pid, SIGTERM);
    node.finish();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
}

TEST_F(ConsoleE2E, ConfiguredPathNoneAndAChangedDirectory) {
    const std::string other = dir + "/elsewhere";
    std::filesystem::create_directory(other);
    // -CONSOLE names the path; the door working in another directory
    // (DoorDir) still removes it at its end.
    {
        std::ofstream cfg(dir + "/door.cfg");
        cfg << "DoorDir " << other << "\n";
    }
    e2e::SocketDoor named;
    ASSERT_TRUE(named.start(dir, {"-CONSOLE", "named.node5.sock"}));
    ASSERT_TRUE(named.wait_for(kMenuPrompt)) << named.received;
    EXPECT_TRUE(std::filesystem::exists(dir + "/named.node5.sock"));
    EXPECT_NE(listing().find("Janeq"), std::string::npos);
    if (write(named.caller, "e", 1) != 1) FAIL();
    EXPECT_EQ(named.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/named.node5.sock"));
    EXPECT_FALSE(std::filesystem::exists(other + "/named.node5.sock"));

    // "ConsoleSocket None": no console at all.
    {
        std::ofstream cfg(dir + "/door.cfg");
        cfg << "ConsoleSocket None\n";
    }
    std::filesystem::remove(socket_path);  // the fixture's node's, out of the way (it keeps running)
    e2e::SocketDoor without;
    ASSERT_TRUE(without.start(dir));
    ASSERT_TRUE(without.wait_for(kMenuPrompt)) << without.received;
    EXPECT_FALSE(std::filesystem::exists(socket_path));
}

TEST_F(ConsoleE2E, ConsoleEndedBySignalGivesTheTerminalBack) {
    e2e::PtyDoor console;
    attach(console, {socket_path});
    ASSERT_TRUE(console.wait_for(kMenuPrompt)) << console.output;
    kill(console.pid, SIGTERM);
    int status = console.finish();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_NE(console.output.find("\x1b[?1049l"), std::string::npos);  // main screen back
    termios after{};
    ASSERT_EQ(tcgetattr(console.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, console.before.c_lflag);
    EXPECT_EQ(after.c_iflag, console.before.c_iflag);
    caller_types("e");  // the node never noticed
    EXPECT_EQ(node.finish(), 0);
}

// Keys a console sends together act in one pass: Alt-H right after two Up
// keys hangs up at once (the caller's connection closes), not after one
// status-line update per key.
TEST_F(ConsoleE2E, HangUpAfterTwoUpKeysActsAtOnce) {
    int viewer = stalled_viewer(socket_path);  // watches; the frames it is sent are not needed
    ASSERT_GE(viewer, 0);
    const CspKey up{0x4800, 0};
    const CspKey alt_h{0x2300, 0x08};
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_keys(viewer, {up, up, alt_h}));
    // The caller's end reads to its end of file once the node has hung up.
    bool closed = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::milliseconds(500) -
                          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        pollfd p{node.caller, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = read(node.caller, buffer, sizeof buffer);
        if (n <= 0) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed) << "the node did not hang up within half a second";
    EXPECT_EQ(node.finish(), 2);
    close(viewer);
}
