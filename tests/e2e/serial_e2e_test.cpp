// The real program in remote mode with a DOOR.SYS, reached the ways a Linux
// BBS hands a caller to a door: standard input and output on a socket or on
// a cooked pseudo-terminal (-STDIO), an inherited socket (-HANDLE), a
// connection back to a listening loopback port (-CONNECT) and a
// pseudo-terminal device (-DEVICE); each with the operating system's
// driver and with the direct UART driver (-NOFOSSIL).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/caller_dialogue.h"

namespace {

enum Kind { STDIO_SOCKET, STDIO_PTY, HANDLE, CONNECT, DEVICE };

const char* kind_name(Kind k) {
    switch (k) {
    case STDIO_SOCKET: return "StdioSocket";
    case STDIO_PTY: return "StdioPty";
    case HANDLE: return "Handle";
    case CONNECT: return "Connect";
    default: return "Device";
    }
}

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class SerialE2E : public testing::TestWithParam<std::tuple<Kind, bool>> {
protected:
    std::string dir;
    pid_t pid = -1;
    int caller = -1;       // the caller's end of the connection
    std::string received;  // everything the caller got
    int slave_ = -1;       // the test's own descriptor of a pseudo-terminal's slave
    size_t seen = 0;       // end of the last text expected
    int bbs_copy = -1;     // the BBS's descriptor of the socket it handed over

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        char name[] = "/tmp/quib-serial-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        std::filesystem::copy_file(std::string(FIXTURE_DIR) + "/dropfiles/synchronet-dos/DOOR.SYS",
                                   dir + "/DOOR.SYS");
        // The drop file looks old, so its write-back shows.
        timeval old[2] = {{946684800, 0}, {946684800, 0}};
        utimes((dir + "/DOOR.SYS").c_str(), old);
        write_question();
    }
    void TearDown() override {
        if (caller >= 0) close(caller);
        if (slave_ >= 0) close(slave_);
        if (bbs_copy >= 0) close(bbs_copy);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }

    // One question with three answers in QUIB.QST.
    void write_question() {
        QuestionRecord q{};
        snprintf(q.question, sizeof q.question, "Best colour?");
        snprintf(q.answers[0], ANSWER_TEXT_SIZE, "Red");
        snprintf(q.answers[1], ANSWER_TEXT_SIZE, "Green");
        snprintf(q.answers[2], ANSWER_TEXT_SIZE, "Blue");
        q.answer_count = 3;
        snprintf(q.creator, sizeof q.creator, "Bob Sysop");
        q.created = 1700000000;
        uint8_t bytes[QUESTION_RECORD_SIZE];
        record_question_encode(&q, bytes);
        std::ofstream(dir + "/QUIB.QST", std::ios::binary).write(reinterpret_cast<char*>(bytes), sizeof bytes);
    }

    // Starts quib for the kind of connection of the test's parameter.
    void start() {
        Kind kind = std::get<0>(GetParam());
        bool uart = std::get<1>(GetParam());
        std::vector<std::string> args = {QUIB_PATH};
        if (uart) args.push_back("-NOFOSSIL");
        int door_end = -1;   // the descriptor the child gets
        int slave = -1;
        int listener = -1;
        switch (kind) {
        case STDIO_SOCKET:
        case HANDLE: {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            caller = sv[0];
            door_end = sv[1];
            if (kind == STDIO_SOCKET) {
                args.push_back("-STDIO");
            } else {
                args.push_back("-HANDLE");
                args.push_back("5");
            }
            break;
        }
        case STDIO_PTY:
        case DEVICE: {
            ASSERT_EQ(openpty(&caller, &slave, nullptr, nullptr, nullptr), 0);
            fcntl(caller, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
            if (kind == STDIO_PTY) {
                args.push_back("-STDIO");
            } else {
                char name[64];
                ASSERT_EQ(ptsname_r(caller, name, sizeof name), 0);
                args.push_back("-DEVICE");
                args.push_back(name);
            }
            break;
        }
        case CONNECT: {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(listen(listener, 1), 0);
            socklen_t len = sizeof addr;
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
            args.push_back("-CONNECT");
            args.push_back(std::to_string(ntohs(addr.sin_port)));
            break;
        }
        }
        std::string err = dir + "/stderr.txt";
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(null, 1);
            if (kind == STDIO_SOCKET) {
                dup2(door_end, 0);
                dup2(door_end, 1);
            } else if (kind == HANDLE) {
                if (door_end == 5)
                    fcntl(5, F_SETFD, 0);  // inherited across exec
                else
                    dup2(door_end, 5);
            } else if (kind == STDIO_PTY) {
                // As a BBS starts a door: a session of its own with the
                // pseudo-terminal as its controlling terminal.
                setsid();
                ioctl(slave, TIOCSCTTY, 0);
                dup2(slave, 0);
                dup2(slave, 1);
            }
            dup2(errfd, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (door_end >= 0) bbs_copy = door_end;  // the BBS keeps its own copy of the caller's socket
        slave_ = slave;  // held until the end: a master alone reads EIO
        if (listener >= 0) {
            pollfd p{listener, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1) << "the door connects";
            caller = accept(listener, nullptr, nullptr);
            close(listener);
            ASSERT_GE(caller, 0);
        }
    }

    // Reads what the door sends until `text` has arrived after the previous
    // match (at most 5 s).
    bool expect(const std::string& text) {
        double deadline = now_s() + 5;
        for (;;) {
            size_t at = received.find(text, seen);
            if (at != std::string::npos) {
                seen = at + text.size();
                return true;
            }
            if (now_s() > deadline) return false;
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = read(caller, buf, sizeof buf);
            if (n <= 0) return false;
            received.append(buf, static_cast<size_t>(n));
        }
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits for the door to end (at most `seconds`); its exit code or -1.
    int exit_code(double seconds) {
        double deadline = now_s() + seconds;
        while (now_s() < deadline) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            poll(nullptr, 0, 5);
        }
        return -1;
    }

    bool drop_file_written_back() {
        struct stat st {};
        return stat((dir + "/DOOR.SYS").c_str(), &st) == 0 && st.st_mtime > 946684800;
    }

    std::string stderr_text() {
        std::ifstream in(dir + "/stderr.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

const char MENU_PROMPT[] = "Press the key corresponding to the option of your choice.";

TEST_P(SerialE2E, CallerVotesAndReturnsToTheBbs) {
    start();
    ASSERT_TRUE(expect(MENU_PROMPT)) << received << stderr_text();
    EXPECT_NE(received.find("\x1b[0;1;31;40m"), std::string::npos) << "the menu comes with its colours";
    EXPECT_NE(received.find("[\x1b[1mV\x1b[0;32;40m] Vote on a question"), std::string::npos);
    type("V");
    ASSERT_TRUE(expect("Choose a question or [Q]uit."));
    type("1");
    ASSERT_TRUE(expect("Enter answer number, [Q] to quit: "));
    type("2\r\n");  // Enter as a telnet client sends it: one press
    ASSERT_TRUE(expect("Press [ENTER] to continue."));
    EXPECT_NE(received.find("Green                           1      100%"), std::string::npos) << received;
    EXPECT_NE(received.find("TOTAL: 1"), std::string::npos);
    type("\r");
    ASSERT_TRUE(expect("You have voted on all the questions."));
    type("\r");
    ASSERT_TRUE(expect(MENU_PROMPT));
    type("E");
    ASSERT_TRUE(expect("Returning to BBS, please wait...\n\r")) << received.substr(received.size() > 300 ? received.size() - 300 : 0);
    EXPECT_EQ(exit_code(5), 0) << stderr_text();
    EXPECT_TRUE(drop_file_written_back());
    if (slave_ >= 0) {
        termios modes{};
        ASSERT_EQ(tcgetattr(slave_, &modes), 0);
        EXPECT_TRUE(modes.c_lflag & ICANON) << "the terminal is handed back cooked";
    }
}

TEST_P(SerialE2E, CallerHangingUpEndsTheDoorAsALostCarrier) {
    start();
    ASSERT_TRUE(expect(MENU_PROMPT)) << received << stderr_text();
    close(caller);
    caller = -1;
    EXPECT_EQ(exit_code(1.0), 1) << "errorlevel 1 within a second; " << stderr_text();
    EXPECT_TRUE(drop_file_written_back());
}

TEST_P(SerialE2E, HangingUpShutsTheLineDown) {
    start();
    ASSERT_TRUE(expect(MENU_PROMPT)) << received << stderr_text();
    type("H");
    ASSERT_TRUE(expect("Are you sure you wish to hangup? (Y/N) "));
    type("Y");
    if (bbs_copy >= 0) {
        // The BBS still holds the socket: only the door's hang-up ends it.
        char c;
        pollfd p{caller, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        EXPECT_EQ(read(caller, &c, 1), 0) << "the caller's side sees the line go down";
    }
    EXPECT_EQ(exit_code(10), 0) << stderr_text();
    EXPECT_TRUE(drop_file_written_back());
}

// The keys a caller's terminal sends as escape sequences: cursor, editing
// and function keys in their forms, with xterm modifiers, and sequences
// that are no keys (a cursor report, a device attribute answer, bracketed
// paste marks). Taken byte by byte, each would answer a prompt: Up is 'A'
// (Add), F1 'P' (Page), F3 'R' (Results), Alt-Home 'H' (Hang up), keypad 5
// 'E' (Exit), F2 'Q' (Quit the chooser).
const char* const kCallerSequences[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD",
    "\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~", "\x1b[7~", "\x1b[8~",
    "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~",
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~",
    "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    "\x1b[1;5A", "\x1b[1;3H", "\x1b[1;2P", "\x1b[5;5~", "\x1b[E",
    "\x1b[12;40R", "\x1b[?1;2c", "\x1b[200~", "\x1b[201~",
};

// Sends every sequence, the last few each split across two writes.
void send_sequences(int fd) {
    std::string all;
    for (const char* seq : kCallerSequences) all += seq;
    ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    for (const char* seq : {"\x1b[A", "\x1bOP", "\x1b[1;3H", "\x1b[5~"}) {
        const std::string whole = seq;
        for (size_t cut : {size_t{1}, whole.size() - 1}) {
            ASSERT_EQ(write(fd, whole.data(), cut), static_cast<ssize_t>(cut));
            usleep(2000);  // the door reads the first part on its own, well within the escape time-out
            ASSERT_EQ(write(fd, whole.data() + cut, whole.size() - cut), static_cast<ssize_t>(whole.size() - cut));
        }
    }
}

// At the menu, in the chooser, at the answer prompt and in every line of a
// new question, the caller's sequences answer nothing and none of their
// bytes is stored.
TEST_P(SerialE2E, CallersKeySequencesAnswerNothingAndAreNeverStored) {
    start();
    ASSERT_TRUE(expect(MENU_PROMPT)) << received << stderr_text();
    size_t from = seen;
    send_sequences(caller);
    type("H");
    ASSERT_TRUE(expect("Are you sure you wish to hangup? (Y/N) ")) << received.substr(from);
    for (const char* other : {"Add A Question", "Why would you like to chat", "View Results", "Returning to BBS"})
        EXPECT_EQ(received.find(other, from), std::string::npos) << other;
    type("N");
    ASSERT_TRUE(expect(MENU_PROMPT));

    type("V");
    ASSERT_TRUE(expect("Choose a question or [Q]uit."));
    from = seen;
    send_sequences(caller);
    type("1");
    ASSERT_TRUE(expect("Enter answer number, [Q] to quit: ")) << received.substr(from);
    EXPECT_EQ(received.find(MENU_PROMPT, from), std::string::npos) << "the chooser was not left";
    send_sequences(caller);
    type("2\r");
    ASSERT_TRUE(expect("Press [ENTER] to continue."));
    EXPECT_NE(received.find("Green                           1      100%"), std::string::npos) << received;
    type("\r");
    ASSERT_TRUE(expect("You have voted on all the questions."));
    type("\r");
    ASSERT_TRUE(expect(MENU_PROMPT));

    // Every line of a new question with the sequences in its middle.
    ASSERT_TRUE(dialogue::play(
        dialogue::add_question({"Who?", {"Me"}}),
        [this](const std::string& keys) {
            type(keys.substr(0, keys.size() / 2));
            send_sequences(caller);
            type(keys.substr(keys.size() / 2));
        },
        [this](const std::string& next) { return expect(next); }));
    ASSERT_TRUE(expect(MENU_PROMPT));
    type("E");
    EXPECT_EQ(exit_code(5), 0) << stderr_text();

    std::ifstream in(dir + "/QUIB.QST", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 2u * QUESTION_RECORD_SIZE);
    QuestionRecord added{};
    record_question_decode(reinterpret_cast<const uint8_t*>(bytes.data()) + QUESTION_RECORD_SIZE, &added);
    EXPECT_STREQ(added.question, "Who?");
    EXPECT_EQ(added.answer_count, 1);
    EXPECT_STREQ(added.answers[0], "Me");
    EXPECT_EQ(added.add_allowed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, SerialE2E,
    testing::Combine(testing::Values(STDIO_SOCKET, STDIO_PTY, HANDLE, CONNECT, DEVICE), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Kind, bool>>& info) {
        return std::string(kind_name(std::get<0>(info.param))) + (std::get<1>(info.param) ? "Uart" : "Driver");
    });

}  // namespace
