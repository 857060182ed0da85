// The real door handed a caller each way a Linux BBS starts a native door:
// an inherited socket named on DOOR32.SYS line 2 (comm type 2, and the
// 0-with-a-live-socket quirk), a raw telnet socket given by -HANDLE with
// -TELNET, a pty on standard input and output by DOOR32.SYS 2/-1 for a
// UTF-8 caller, and a connection back to a port the BBS listens on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/caller_dialogue.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_door.h"

using fixture::lines;
using fixture::read_file;
using fixture::sample;
using fixture::split_lines;

namespace {

const char kMenu[] = "option of your choice";

// The text without CSI sequences and NULs (a telnet line sends CR NUL).
std::string plain(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
            continue;
        }
        if (s[i] != '\0') out += s[i];
    }
    return out;
}

// True when the bytes are well-formed UTF-8.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Counts the occurrences of `what` in `s`.
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The real door with the caller on a socket (or a connection it makes).
struct Door {
    int caller = -1;
    pid_t pid = -1;
    std::string received;

    // Starts quib in `dir` with the door's end of a socket pair on
    // descriptor `fd` (standard input /dev/null, standard output and error
    // to stdout.txt and stderr.txt); fd -1
    // gives no socket (the door connects itself).
    void start(const std::string& dir, const std::vector<std::string>& args, int fd) {
        int fds[2] = {-1, -1};
        if (fd >= 0) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        }
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            if (chdir(dir.c_str()) != 0) _exit(126);
            int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            if (fd >= 0) {
                // The BBS's end goes first: either end may already sit on
                // `fd` when the test was started with descriptors open.
                if (fds[0] != fd) close(fds[0]);
                if (fds[1] == fd) fcntl(fd, F_SETFD, 0);
                else if (dup2(fds[1], fd) == fd) close(fds[1]);
            }
            std::vector<char*> argv{const_cast<char*>(QUIB_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QUIB_PATH, argv.data());
            _exit(127);
        }
        if (fd >= 0) {
            close(fds[1]);
            caller = fds[0];
        }
    }
    // Reads until `text` (without colour sequences) appears after `from`.
    bool wait_for(const std::string& text, size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (plain(received.substr(std::min(from, received.size()))).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n <= 0) return false;
            received.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Sends a reply to a prompt and waits for the next prompt.
    void answer(const std::string& keys, const std::string& next) {
        size_t mark = received.size();
        send(keys);
        ASSERT_TRUE(wait_for(next, mark)) << plain(received.substr(mark));
    }
    // Waits for the end (20 s), draining output; the exit code, -1 otherwise.
    int finish() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            pollfd p{caller, POLLIN, 0};
            char buffer[4096];
            if (poll(&p, 1, 50) > 0) {
                ssize_t n = read(caller, buffer, sizeof buffer);
                if (n > 0) received.append(buffer, static_cast<size_t>(n));
            }
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Door() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (caller >= 0) close(caller);
    }
};

// DOOR32.SYS of the magicka sample with comm type and handle replaced.
std::string door32(const std::string& type, const std::string& handle) {
    std::vector<std::string> v = split_lines(sample("magicka/door32.sys"));
    v[0] = type;
    v[1] = handle;
    return lines(v, "\r\n");
}

// The caller adds a question with two answers, then goes to the menu.
void add_question(Door& d, const std::string& question) {
    size_t mark = 0;
    ASSERT_TRUE(dialogue::play(
        dialogue::add_question({question, {"Yes", "No"}, true}),
        [&](const std::string& keys) {
            mark = d.received.size();
            d.send(keys);
        },
        [&](const std::string& next) { return d.wait_for(next, mark); }));
    ASSERT_TRUE(d.wait_for(kMenu, mark));
}

using e2e::tcp_connect;
using e2e::tcp_listener;

// TCP_NODELAY of a socket: 1 or 0, -1 when it cannot be read.
int no_delay(int fd) {
    int on = -1;
    socklen_t size = sizeof on;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0) return -1;
    return on != 0 ? 1 : 0;
}

// The TCP_NODELAY of the socket in process `pid` whose own port is `port`
// (taken over with pidfd_getfd); -2 when no such socket can be reached.
int no_delay_in(pid_t pid, uint16_t port) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return -2;
    int found = -2;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    for (dirent* e; dir != nullptr && found == -2 && (e = readdir(dir)) != nullptr;) {
        if (e->d_name[0] == '.') continue;
        int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, atoi(e->d_name), 0));
        if (fd < 0) continue;
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port)
            found = no_delay(fd);
        close(fd);
    }
    if (dir != nullptr) closedir(dir);
    close(pidfd);
    return found;
}

// The stored question of QUIB.QST's first record.
std::string stored_question(const std::string& dir) {
    std::string qst = read_file(dir + "/QUIB.QST");
    if (qst.size() < QUESTION_RECORD_SIZE) return "";
    QuestionRecord r;
    record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()), &r);
    return r.question;
}

class HandOverE2E : public ::testing::Test {
protected:
    fixture::TempDir dir;
    void TearDown() override {
        if (HasFailure()) std::cerr << "stderr: " << read_file(dir / "stderr.txt") << "\nlog: "
                                    << read_file(dir / "QUIB.LOG");
    }
};

TEST_F(HandOverE2E, SocketOnDoor32Line2AndTheZeroQuirk) {
    for (const char* type : {"2", "0"}) {
        std::string file = door32(type, "5");
        fixture::write_file(dir / "door32.sys", file);
        Door d;
        d.start(dir.path, {}, 5);
        ASSERT_TRUE(d.wait_for(kMenu)) << type << ": " << d.received;
        EXPECT_NE(d.received.find("\xC4\xC4\xC4"), std::string::npos) << "a CP437 caller gets CP437";
        d.send("E");
        EXPECT_EQ(d.finish(), 0) << type;
        EXPECT_EQ(read_file(dir / "door32.sys"), file) << "DOOR32.SYS is not written back";
        std::string log = read_file(dir / "QUIB.LOG");
        EXPECT_NE(log.find(std::string("DOOR32.SYS comm type ") + type + ": the caller is on socket 5"),
                  std::string::npos)
            << log;
    }
}

TEST_F(HandOverE2E, ACutShortDoor32EndsWithTheDropFileMessage) {
    std::vector<std::string> v = split_lines(door32("2", "5"));
    fixture::write_file(dir / "DOOR32.SYS", lines({v.begin(), v.begin() + 5}, "\r\n"));
    Door d;
    d.start(dir.path, {}, 5);
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(d.received, "");
    // The console is the door's standard output: the caller is not on it.
    EXPECT_EQ(read_file(dir / "stdout.txt").rfind("Quib: Unable to read door information (drop) file.\n", 0), 0u);
}

TEST_F(HandOverE2E, RawTelnetSocketByHandle) {
    // The BBS's DOOR32.SYS names a Windows handle; the command line wins.
    fixture::write_file(dir / "DOOR32.SYS", sample("synchronet-dos/DOOR32.SYS"));
    Door d;
    d.start(dir.path, {"-HANDLE", "5", "-TELNET"}, 5);
    ASSERT_TRUE(d.wait_for(kMenu)) << d.received;
    EXPECT_EQ(d.received.substr(0, 9), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F") << "the opening requests";
    // The client agrees, reports 80 x 24 (width 80 is the byte 'P', which
    // would page the sysop as a key) and offers its terminal type.
    size_t mark = d.received.size();
    d.send(std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\0P\0\x18\xFF\xF0\xFF\xFB\x18", 21));
    ASSERT_TRUE(d.wait_for("\xFF\xFE\x18", mark)) << "terminal type refused";
    // A question with 0xFF in it: typed as IAC IAC, split between writes.
    add_question(d, std::string("Art \xFF", 5) + std::string("\xFF!", 2));
    d.answer("V", "Choose a question");
    EXPECT_NE(plain(d.received).find("1. Art \xFF\xFF!"), std::string::npos) << "0xFF goes out as IAC IAC";
    d.send("q");
    ASSERT_TRUE(d.wait_for(kMenu, d.received.size() - 200));
    d.send("E");
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(stored_question(dir.path), "Art \xFF!") << "stored once, no negotiation bytes";
    EXPECT_EQ(count(d.received, "\xFF\xFB\x01"), 1u) << "no negotiation loop";
    EXPECT_EQ(count(d.received, "\xFF\xFE\x18"), 1u);
    // No bare CR: every CR is followed by LF or NUL.
    for (size_t at = d.received.find('\r'); at != std::string::npos; at = d.received.find('\r', at + 1))
        ASSERT_TRUE(at + 1 < d.received.size() && (d.received[at + 1] == '\n' || d.received[at + 1] == '\0'))
            << "bare CR at " << at;
}

TEST_F(HandOverE2E, Utf8CallerOnAPtyByDoor32TwoMinusOne) {
    e2e::PtyDoor pty;
    ASSERT_TRUE(pty.start({"-D", "door32.sys", "-UTF8"}, {}, {{"door32.sys", door32("2", "-1")}}));
    ASSERT_TRUE(pty.wait_for(kMenu)) << pty.output;
    EXPECT_NE(pty.output.find("\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << "the rule in box drawing";
    EXPECT_TRUE(valid_utf8(pty.output)) << pty.output;
    // "é" typed as UTF-8, one byte at a time.
    // Each step waits until what it brings is shown whole.
    size_t mark = 0;
    ASSERT_TRUE(dialogue::play(
        dialogue::add_question({"Caf\xC3\xA9?", {"Yes", "No"}, true}),
        [&](const std::string& keys) {
            mark = pty.output.size();
            pty.type(keys);
        },
        [&](const std::string&) { return pty.wait_update(mark); }));
    ASSERT_TRUE(pty.wait_for(kMenu, mark));
    pty.type("E");
    pty.finish();
    // The BBS gets its terminal back as it was, blocking as before (the
    // door's standard input and output share one open file).
    EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, pty.before.c_lflag);
    std::string log = read_file(pty.dir + "/QUIB.LOG");
    EXPECT_NE(log.find("standard input and output"), std::string::npos) << log;
    EXPECT_EQ(stored_question(pty.dir), "Caf\x82?") << "stored once, in CP437";

    // A CP437 caller on a socket sees the same question in CP437.
    std::string file = door32("2", "5");
    fixture::write_file(pty.dir + "/door32.sys", file);
    Door d;
    d.start(pty.dir, {}, 5);
    ASSERT_TRUE(d.wait_for(kMenu)) << d.received;
    d.answer("V", "Choose a question");
    EXPECT_NE(plain(d.received).find("1. Caf\x82?"), std::string::npos) << plain(d.received);
    d.send("q");
    d.send("E");
    EXPECT_EQ(d.finish(), 0);
}

// The sample door.cfg as shipped, copied beside a node whose caller is on
// a pseudo-terminal: no telnet byte and no UTF-8 reach the caller, only
// the door's code page 437.
TEST_F(HandOverE2E, TheShippedDoorCfgBesideAPtyNodeSendsNoTelnetByte) {
    e2e::PtyDoor pty;
    ASSERT_TRUE(pty.start({"-D", "door32.sys"}, {},
                          {{"door32.sys", door32("2", "-1")},
                           {"door.cfg", read_file(SOURCE_DIR "/docs/samples/door.cfg")}}));
    ASSERT_TRUE(pty.wait_for(kMenu)) << pty.output;
    EXPECT_EQ(pty.output.find('\xFF'), std::string::npos) << "a telnet command (IAC) reached the caller";
    EXPECT_NE(pty.output.find("\xC4\xC4"), std::string::npos) << "the rule in code page 437";
    EXPECT_EQ(pty.output.find("\xE2\x94\x80"), std::string::npos) << "the rule in UTF-8";
    pty.type("E");
    pty.finish();
}

TEST_F(HandOverE2E, ConnectBackToTheBbsPort) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    fixture::write_file(dir / "door32.sys", door32("2", "-1"));
    Door d;
    d.start(dir.path, {"-CONNECT", std::to_string(ntohs(addr.sin_port))}, -1);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door connects";
    d.caller = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(d.caller, 0);
    ASSERT_TRUE(d.wait_for(kMenu)) << d.received;
    d.send("E");
    EXPECT_EQ(d.finish(), 0);
    std::string log = read_file(dir / "QUIB.LOG");
    EXPECT_NE(log.find("the command line's connection is used"), std::string::npos) << log;
}

TEST_F(HandOverE2E, TcpSocketsSendWithoutDelay) {
    fixture::write_file(dir / "door32.sys", door32("2", "-1"));
    // A caller's TCP socket handed over by -HANDLE, Nagle's delay left on by the BBS.
    {
        uint16_t port = 0;
        int listener = tcp_listener(&port);
        ASSERT_GE(listener, 0);
        int caller = tcp_connect(port);
        int handed = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(caller, 0);
        ASSERT_EQ(dup2(handed, 40), 40);  // inherited by the door as descriptor 40
        close(handed);
        ASSERT_EQ(no_delay(40), 0);
        Door d;
        d.start(dir.path, {"-HANDLE", "40"}, -1);
        d.caller = caller;
        ASSERT_TRUE(d.wait_for(kMenu)) << d.received;
        EXPECT_EQ(no_delay(40), 1) << "the door's socket (the same socket as our descriptor 40)";
        close(40);
        d.send("E");
        EXPECT_EQ(d.finish(), 0);
    }
    // A connection the door makes itself with -CONNECT.
    {
        uint16_t port = 0;
        int listener = tcp_listener(&port);
        ASSERT_GE(listener, 0);
        Door d;
        d.start(dir.path, {"-CONNECT", std::to_string(port)}, -1);
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door connects";
        sockaddr_in door_end{};
        socklen_t length = sizeof door_end;
        d.caller = accept(listener, reinterpret_cast<sockaddr*>(&door_end), &length);
        close(listener);
        ASSERT_GE(d.caller, 0);
        ASSERT_TRUE(d.wait_for(kMenu)) << d.received;
        const int found = no_delay_in(d.pid, ntohs(door_end.sin_port));
        if (found == -2) GTEST_SKIP() << "the door's descriptors cannot be reached (pidfd_getfd)";
        EXPECT_EQ(found, 1);
        d.send("E");
        EXPECT_EQ(d.finish(), 0);
    }
}

}  // namespace
