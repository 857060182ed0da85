// The sysop console end to end: quib runs headless with the caller on a
// socket pair (-STDIO), and tessaline-console runs on a pseudo-terminal,
// attached to the node's console socket.
#include <fcntl.h>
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

#include <gtest/gtest.h>

#include "kit/sysop/csp.h"
#include "tests/support/pty_door.h"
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

// Runs tessaline-console SOCKET as user `uid`; its exit code, its messages in `err`.
int attach_as(uid_t uid, const std::string& path, std::string* err) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
        execl(CONSOLE_PATH, CONSOLE_PATH, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) err->append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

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

TEST_F(ConsoleE2E, OtherUsersAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user (the check itself: sysop tests)";
    const uid_t nobody = 65534;
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    std::string err;
    int status = attach_as(nobody, socket_path, &err);
    // A build under a private directory (mode 0700 above it) is out of their reach.
    if (status == 127) GTEST_SKIP() << "user 65534 cannot run " << CONSOLE_PATH;
    EXPECT_EQ(status, 1);  // the socket's mode keeps them out
    EXPECT_NE(err.find("permission denied"), std::string::npos) << err;

    // With the mode opened up, the node's credential check refuses them.
    chmod(socket_path.c_str(), 0666);
    err.clear();
    EXPECT_EQ(attach_as(nobody, socket_path, &err), 1);
    EXPECT_NE(err.find("refused: user 65534 may not attach"), std::string::npos) << err;
}

TEST_F(ConsoleE2E, MissingAndStaleSocketsGiveAMessageAndAFailure) {
    std::string err;
    EXPECT_EQ(attach_as(geteuid(), dir + "/none.node9.sock", &err), 2);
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
    EXPECT_EQ(attach_as(geteuid(), stale, &err), 1);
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
