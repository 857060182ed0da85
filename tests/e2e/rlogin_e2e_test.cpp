// The real door as an rlogin door server and with a node pool, started the
// way a socket unit starts it: a listener of the test's own accepts a
// scripted board's TCP connection on loopback (from 127.0.0.x as the test
// chooses) and starts quib with it on descriptor 3. Each preamble form,
// the window-size report, two boards' callers of one name, and sessions
// that take, share and get back nodes of the pool.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/loopback.h"
#include "tests/support/run_program.h"
#include "tests/support/socket_door.h"

using fixture::read_file;
using fixture::write_file;

namespace {

const char kMenu[] = "option of your choice";
const char kNotTaken[] = "Sorry, this door does not take callers from your system.\n\r";
// openssl passwd -6 -salt Qb7xT2 s3cret
const char kHashOfS3cret[] =
    "$6$Qb7xT2$cJVqkqLijNHOhN6XJhXIu7scw9HkG6YQ8RKThn11XzHd.z6hh1K3LdYycNwNY/J6aP04tBEuxUU7iFiFPB0b/0";

// A board's connection to the door.
struct Board {
    int fd = -1;
    pid_t pid = -1;
    std::string received;

    // Connects from `from` to a listener of its own and starts quib in
    // `dir` with the accepted connection on descriptor 3 and `args`
    // (standard error into dir/stderr.txt).
    void start(const std::string& dir, const std::vector<std::string>& args, const char* from = "127.0.0.1") {
        uint16_t port = 0;
        int listener = e2e::tcp_listener(&port);
        ASSERT_GE(listener, 0);
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        inet_pton(AF_INET, from, &own.sin_addr);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own), 0) << from;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        int connection = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(connection, 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (const char* v : {"TASK", "RA", "QUICK", "PCB", "BBS"}) unsetenv(v);
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            dup2(connection, 3);
            for (int i = 4; i < 64; ++i) close(i);
            std::vector<char*> argv{const_cast<char*>(QUIB_PATH)};
            for (const char* a : {"-HANDLE", "3", "-RLOGIN", "-B", "38400", "-P", "0", "-N", "auto", "-TIMELEFT", "30"})
                argv.push_back(const_cast<char*>(a));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QUIB_PATH, argv.data());
            _exit(127);
        }
        close(connection);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `text` has arrived after `from`; false at the end of the
    // connection or after `seconds`.
    bool wait_for(const std::string& text, size_t from = 0, int seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (received.find(text, std::min(from, received.size())) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
        }
        return true;
    }
    // Reads until the door closes the connection; false after `seconds`.
    bool wait_closed(int seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return true;
            received.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }
    // One read of what has come (false at the end of the connection).
    bool read_some(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        received.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // The urgent byte the door sent, or -1 when none came within `ms`.
    int urgent(int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            uint8_t b = 0;
            if (recv(fd, &b, 1, MSG_OOB | MSG_DONTWAIT) == 1) return b;
            pollfd p{fd, POLLPRI, 0};
            poll(&p, 1, 20);
        }
        return -1;
    }
    // Waits for the door to end (20 s), reading on; its exit code, -1 otherwise.
    int finish() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            read_some(50);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    ~Board() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
};

// One question with the answers A and B.
void write_one_question(const std::string& dir) {
    QuestionRecord q{};
    strcpy(q.question, "Which?");
    q.answer_count = 2;
    strcpy(q.answers[0], "A");
    strcpy(q.answers[1], "B");
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&q, bytes);
    write_file(dir + "/QUIB.QST", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

// The voters' names in QUIB.USR, in the file's order.
std::vector<std::string> voters(const std::string& dir) {
    const std::string usr = read_file(dir + "/QUIB.USR");
    std::vector<std::string> names;
    for (size_t at = 0; at + VOTER_RECORD_SIZE <= usr.size(); at += VOTER_RECORD_SIZE) {
        VoterRecord v;
        record_voter_decode(reinterpret_cast<const uint8_t*>(usr.data() + at), &v);
        names.push_back(v.name);
    }
    return names;
}

// From the menu: votes for answer 1 of the only question and goes back.
void vote(Board& b) {
    size_t mark = b.received.size();
    b.send("V");
    ASSERT_TRUE(b.wait_for("Choose a question", mark)) << b.received.substr(mark);
    b.send("1");
    ASSERT_TRUE(b.wait_for("[Q] to quit: ", mark));
    b.send("1\r");
    ASSERT_TRUE(b.wait_for("Press [ENTER] to continue.", mark));
    mark = b.received.size();
    b.send("\r");
    ASSERT_TRUE(b.wait_for("You have voted on all the questions.", mark));
    mark = b.received.size();
    b.send("\r");
    ASSERT_TRUE(b.wait_for(kMenu, mark));
}

std::string preamble(const std::string& client, const std::string& server, const std::string& terminal) {
    return std::string(1, '\0') + client + '\0' + server + '\0' + terminal + '\0';
}

// One preamble form a board may send, and what comes of it.
struct Form {
    const char* name;
    std::string config;
    const char* from;
    std::string bytes;   // what the board sends first
    std::string caller;  // the caller's name when taken, "" when not
    std::string told;    // the one line told when refused ("" when closed unheard)
    std::string logged;  // the log's line for a connection that got no session
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

class RloginForms : public ::testing::TestWithParam<Form> {
protected:
    fixture::TempDir temp;
};

TEST_P(RloginForms, EachPreambleForm) {
    const Form& f = GetParam();
    write_file(temp / "door.cfg", f.config);
    Board b;
    b.start(temp.path, {}, f.from);
    const auto sent_at = std::chrono::steady_clock::now();
    b.send(f.bytes);
    if (!f.caller.empty()) {
        ASSERT_TRUE(b.wait_for(kMenu)) << b.received << read_file(temp / "stderr.txt");
        EXPECT_EQ(b.received[0], '\0') << "the answer comes first";
        // None of the preamble was a key: "EXIT" would have ended the door.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(b.running());
        b.send("E");
        EXPECT_EQ(b.finish(), 0);
        const std::string log = read_file(temp / "QUIB.LOG");
        EXPECT_NE(log.find("[node 1] " + f.caller + " entering door"), std::string::npos) << log;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the secret is never logged";
        EXPECT_EQ(read_file(temp / "stderr.txt"), "");
        EXPECT_EQ(voters(temp.path), std::vector<std::string>{f.caller});
        return;
    }
    ASSERT_TRUE(b.wait_closed(15)) << f.name;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent_at).count();
    if (f.told.empty()) {
        EXPECT_EQ(b.received, "") << "closed unheard";
    } else {
        EXPECT_EQ(b.received, std::string(1, '\0') + f.told);
    }
    if (f.name == std::string("slow")) {
        EXPECT_GE(seconds, 9.0);
    } else {
        EXPECT_LT(seconds, 5.0);
    }
    EXPECT_EQ(b.finish(), 0);
    const std::string log = read_file(temp / "QUIB.LOG");
    EXPECT_NE(log.find(f.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("entering door"), std::string::npos) << log;
    EXPECT_NE(read_file(temp / "stderr.txt").find(f.logged), std::string::npos);
    EXPECT_EQ(voters(temp.path), std::vector<std::string>{}) << "no voter record for a connection refused";
}

const std::string kSecretBoard = std::string("RLoginName server\nRLoginBoard A 127.0.0.1 ") + kHashOfS3cret + "\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, RloginForms,
    ::testing::Values(
        // A door.cfg shared with a telnet line: its Telnet Yes is no matter.
        Form{"client_name", "Telnet Yes\n", "127.0.0.1", preamble("EXIT", "jdoe", "ansi/38400"), "EXIT", "", ""},
        Form{"server_name", "RLoginName server\n", "127.0.0.1", preamble("root", "Jane Doe", "dumb/2400"),
             "Jane Doe", "", ""},
        Form{"secret", kSecretBoard, "127.0.0.1", preamble("x", "s3cret:Jane", "vt100/9600"), "Jane@A", "", ""},
        Form{"bad_secret", kSecretBoard, "127.0.0.1", preamble("x", "guess:Jane", "vt100"), "", kNotTaken,
             "rlogin: refused 127.0.0.1: the server user name carries the secret of no RLoginBoard line for this "
             "address"},
        Form{"unknown_address", "RLoginBoard A 127.0.0.2\n", "127.0.0.3", preamble("Jane", "", "ansi"), "",
             kNotTaken, "rlogin: refused 127.0.0.3: no RLoginBoard line names this address"},
        Form{"no_name", "", "127.0.0.1", preamble("", "", "ansi"), "",
             "Sorry, no caller's name came with the connection.\n\r",
             "rlogin: refused 127.0.0.1: the client user name names no caller"},
        Form{"malformed", "", "127.0.0.1", "GET / HTTP/1.0\r\n\r\n", "", "",
             "rlogin: ended the connection from 127.0.0.1: the preamble is malformed (it does not start with a NUL "
             "byte)"},
        Form{"over_long", "", "127.0.0.1", std::string(1, '\0') + std::string(600, 'V'), "", "",
             "rlogin: ended the connection from 127.0.0.1: the preamble is longer than 512 bytes"},
        Form{"slow", "", "127.0.0.1", std::string("\0Jane\0", 6), "", "",
             "rlogin: ended the connection from 127.0.0.1: the preamble was not whole within 10 seconds"}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// The door asks for the window size with the urgent byte; the board's
// report sets the page length, from the first page on.
TEST(RloginE2E, TheWindowSizeReportSetsThePageLength) {
    fixture::TempDir temp;
    std::string screen;
    for (int i = 1; i <= 70; ++i) screen += "Menu line " + std::to_string(i) + "\r\n";
    write_file(temp / "QUIB.ASC", screen);
    Board b;
    b.start(temp.path, {});
    b.send(preamble("Jane", "jane", "dumb/38400"));
    EXPECT_EQ(b.urgent(5000), 0x80) << "the door asks for the window size";
    b.send(std::string("\xFF\xFFss\x00\x28\x00\x84\x00\x00\x00\x00", 12));  // 40 rows, 132 columns
    ASSERT_TRUE(b.wait_for("[Y/n/=]")) << b.received;
    // The first page waited for the size it asked for.
    const std::string first = b.received.substr(0, b.received.find("[Y/n/=]"));
    EXPECT_NE(first.find("Menu line 37\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Menu line 38"), std::string::npos) << first;
    size_t mark = b.received.size();
    b.send("=");
    ASSERT_TRUE(b.wait_for("Menu line 70", mark));
    // The menu shown again (D does nothing) pauses by the reported rows.
    mark = b.received.size();
    b.send("D");
    ASSERT_TRUE(b.wait_for("[Y/n/=]", mark));
    const std::string page = b.received.substr(mark, b.received.find("[Y/n/=]", mark) - mark);
    // 40 rows leave 37 lines above the prompt (the drop file's 23, 20).
    EXPECT_NE(page.find("Menu line 37\r\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("Menu line 38"), std::string::npos) << page;
    b.send("n");
    b.send("E");
    EXPECT_EQ(b.finish(), 0);
}

TEST(RloginE2E, JaneOfTwoBoardsIsTwoVoters) {
    fixture::TempDir temp;
    write_one_question(temp.path);
    write_file(temp / "door.cfg", "RLoginBoard A 127.0.0.2\nRLoginBoard B 127.0.0.3/32\n");
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.2"}) {
        SCOPED_TRACE(from);
        Board b;
        b.start(temp.path, {}, from);
        b.send(preamble("Jane", "jane", "ansi/38400"));
        ASSERT_TRUE(b.wait_for(kMenu)) << b.received << read_file(temp / "stderr.txt");
        if (from == std::string("127.0.0.2") && voters(temp.path).size() == 2) {
            // Jane of A again: she has voted, nothing is left for her.
            b.send("V");
            ASSERT_TRUE(b.wait_for("You have voted on all the questions."));
            const size_t mark = b.received.size();
            b.send("\r");
            ASSERT_TRUE(b.wait_for(kMenu, mark));
        } else {
            vote(b);
        }
        b.send("E");
        EXPECT_EQ(b.finish(), 0);
    }
    EXPECT_EQ(voters(temp.path), (std::vector<std::string>{"Jane@A", "Jane@B"}));
    QuestionRecord q;
    record_question_decode(reinterpret_cast<const uint8_t*>(read_file(temp / "QUIB.QST").data()), &q);
    EXPECT_EQ(q.total_votes, 2);
    const std::string log = read_file(temp / "QUIB.LOG");
    EXPECT_NE(log.find("rlogin: Jane@B from 127.0.0.3 (board B), terminal ansi/38400: ANSI"), std::string::npos)
        << log;
}

// Sessions started alike on one directory: each takes a node of its own.
class NodePoolE2E : public ::testing::Test {
protected:
    fixture::TempDir temp;
    bool exists(const std::string& name) {
        struct stat st {};
        return lstat((temp / name).c_str(), &st) == 0;
    }
    static std::vector<std::string> args(const char* name) {
        return {"-B", "38400", "-P", "0", "-N", "auto", "-TIMELEFT", "30", "-USERNAME", name};
    }
};

TEST_F(NodePoolE2E, TwoCallersAtOnceGetTwoNodesAndTwoConsoleSockets) {
    e2e::SocketDoor a, b;
    ASSERT_TRUE(a.start(temp.path, args("Ann")));
    ASSERT_TRUE(a.wait_for(kMenu));
    ASSERT_TRUE(b.start(temp.path, args("Bob")));
    ASSERT_TRUE(b.wait_for(kMenu));
    EXPECT_TRUE(exists("quib.node1.sock"));
    EXPECT_TRUE(exists("quib.node2.sock"));
    std::string listing;
    FILE* p = popen((std::string(CONSOLE_PATH) + " -l " + temp.path).c_str(), "r");
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) listing.append(buffer, n);
    pclose(p);
    EXPECT_NE(listing.find("Ann"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Bob"), std::string::npos) << listing;
    ASSERT_EQ(write(a.caller, "E", 1), 1);
    ASSERT_EQ(write(b.caller, "E", 1), 1);
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);
    EXPECT_FALSE(exists("quib.node1.sock"));
    EXPECT_FALSE(exists("quib.node2.sock"));
    const std::string log = read_file(temp / "QUIB.LOG");
    EXPECT_NE(log.find("[node 1] Ann entering door"), std::string::npos) << log;
    EXPECT_NE(log.find("[node 2] Bob entering door"), std::string::npos) << log;
    EXPECT_NE(log.find("[node 2] Exiting door with errorlevel 0"), std::string::npos) << log;
}

TEST_F(NodePoolE2E, NodesTakenByKilledDoorsAreFreeAgainAtOnce) {
    e2e::SocketDoor a, a2;
    ASSERT_TRUE(a.start(temp.path, args("Ann")));
    ASSERT_TRUE(a.wait_for(kMenu));
    ASSERT_TRUE(a2.start(temp.path, args("Abe")));
    ASSERT_TRUE(a2.wait_for(kMenu));
    a.stop();  // SIGKILL: no exit handler, no socket removed
    EXPECT_TRUE(exists("quib.node1.sock")) << "left behind";
    kill(a2.pid, SIGABRT);  // a crash: the closing line is written, the node still let go by the system
    waitpid(a2.pid, nullptr, 0);
    a2.pid = -1;
    e2e::SocketDoor b, c;
    ASSERT_TRUE(b.start(temp.path, args("Bob")));
    ASSERT_TRUE(b.wait_for(kMenu));
    ASSERT_TRUE(c.start(temp.path, args("Cy")));
    ASSERT_TRUE(c.wait_for(kMenu));
    ASSERT_EQ(write(b.caller, "E", 1), 1);
    ASSERT_EQ(write(c.caller, "E", 1), 1);
    EXPECT_EQ(b.finish(), 0);
    EXPECT_EQ(c.finish(), 0);
    const std::string log = read_file(temp / "QUIB.LOG");
    EXPECT_NE(log.find("[node 2] Exiting door on fatal signal SIGABRT"), std::string::npos) << log;
    EXPECT_NE(log.find("[node 1] Bob entering door"), std::string::npos) << log;
    EXPECT_NE(log.find("[node 2] Cy entering door"), std::string::npos) << log;
}

TEST_F(NodePoolE2E, WithEveryNodeHeldTheCallerIsToldAndTheConnectionEnds) {
    write_file(temp / "door.cfg", "NodePool 7-7\n");
    e2e::SocketDoor a, b;
    ASSERT_TRUE(a.start(temp.path, args("Ann")));
    ASSERT_TRUE(a.wait_for(kMenu));
    ASSERT_TRUE(b.start(temp.path, args("Bob"), temp / "bob.err"));
    EXPECT_EQ(b.finish(), 0);
    EXPECT_EQ(b.received, "Sorry, every node of this door is in use. Please call again later.\n\r");
    ASSERT_EQ(write(a.caller, "E", 1), 1);
    EXPECT_EQ(a.finish(), 0);
    const std::string log = read_file(temp / "QUIB.LOG");
    EXPECT_NE(log.find("[node 7] Ann entering door"), std::string::npos) << log;
    EXPECT_NE(log.find("No free node: every node of the pool 7-7 (quib.nodes) is held"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bob"), std::string::npos) << log;
    EXPECT_NE(read_file(temp / "bob.err").find("No free node"), std::string::npos);
}

TEST_F(NodePoolE2E, ADryRunTellsTheNodeAStartWouldTakeAndTakesNone) {
    e2e::SocketDoor a;
    ASSERT_TRUE(a.start(temp.path, args("Ann")));
    ASSERT_TRUE(a.wait_for(kMenu));
    const std::string before = e2e::directory_state(temp.path);
    e2e::ProgramRun run = e2e::run_program(QUIB_PATH, {"-CHECK", "-B", "38400", "-P", "0", "-N", "auto"}, temp.path);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("node from the pool 1-64 (" + temp.path + "/quib.nodes: 2 is free now)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("quib.node2.sock, can be made"), std::string::npos) << run.out;
    EXPECT_EQ(e2e::directory_state(temp.path), before);
    ASSERT_EQ(write(a.caller, "E", 1), 1);
    EXPECT_EQ(a.finish(), 0);
}

}  // namespace

namespace {

// inetd hands the connection over as standard error too: a caller who gets
// no session receives the answer and the one line telling why, not a byte
// of the door's diagnostics; the reason is in the log.
TEST_F(NodePoolE2E, UnderInetdACallerWithoutASessionGetsTheOneLineAlone) {
    struct Case {
        const char* name;
        std::string config;
        std::string told;
        std::string logged;
    };
    const Case cases[] = {
        {"board not named", "RLoginBoard A 127.0.0.2\nFrobnicate yes\n", std::string(1, '\0') + kNotTaken,
         "rlogin: refused this machine: no RLoginBoard line names this address"},
        {"every node held", "NodePool 7-7\nFrobnicate yes\n",
         std::string(1, '\0') + "Sorry, every node of this door is in use. Please call again later.\n\r",
         "No free node: every node of the pool 7-7 (quib.nodes) is held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        write_file(dir / "door.cfg", c.config);
        e2e::SocketDoor holder;
        std::vector<std::string> rlogin = args("Ann");
        rlogin.insert(rlogin.begin(), "-RLOGIN");
        if (c.config.rfind("NodePool", 0) == 0) {
            ASSERT_TRUE(holder.start(dir.path, args("Ann"), dir / "holder.err"));
            ASSERT_TRUE(holder.wait_for(kMenu));
        }
        e2e::SocketDoor door;
        door.stderr_on_line = true;
        ASSERT_TRUE(door.start(dir.path, rlogin));
        const std::string bytes = preamble("Jane", "jane", "ansi/38400");
        ASSERT_EQ(write(door.caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(door.finish(), 0);
        EXPECT_EQ(door.received, c.told);
        const std::string log = read_file(dir / "QUIB.LOG");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (holder.pid > 0) {
            ASSERT_EQ(write(holder.caller, "E", 1), 1);
            EXPECT_EQ(holder.finish(), 0);
        }
    }
}

// quib.nodes lies in a directory others may write to: one that is not a
// regular file of the door's user with one name is set aside, neither
// locked nor changed; the caller is told, the log and the dry run name it.
TEST_F(NodePoolE2E, APlantedPoolFileIsSetAsideAndNamed) {
    struct Case {
        const char* name;
        std::string why;  // what the log and the dry run call it
    };
    std::vector<Case> cases{{"a second name", "with 2 names"}};
    if (geteuid() == 0) cases.push_back({"another user's", "owned by user 65534"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        const std::string pool = dir / "quib.nodes";
        write_file(pool, "");
        if (c.why == "with 2 names") {
            ASSERT_EQ(link(pool.c_str(), (dir / "other").c_str()), 0);
        } else {
            ASSERT_EQ(chown(pool.c_str(), 65534, 65534), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat(pool.c_str(), &before), 0);
        e2e::SocketDoor door;
        ASSERT_TRUE(door.start(dir.path, args("Ann"), dir / "err.txt"));
        EXPECT_EQ(door.finish(), 0);
        EXPECT_EQ(door.received, "Sorry, this door cannot take a caller now. Please call again later.\n\r");
        const std::string log = read_file(dir / "QUIB.LOG");
        EXPECT_NE(log.find("No node: the node pool's file quib.nodes is "), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_NE(log.find("so it is set aside; remove it (its owner or root can)"), std::string::npos) << log;
        struct stat after {};
        ASSERT_EQ(stat(pool.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);

        e2e::ProgramRun run =
            e2e::run_program(QUIB_PATH, {"-CHECK", "-B", "38400", "-P", "0", "-N", "auto"}, dir.path);
        EXPECT_EQ(run.status, 1) << run.out;
        const size_t line = run.out.find("FAILS   Node pool: " + pool + " is ");
        ASSERT_NE(line, std::string::npos) << run.out;
        const std::string text = run.out.substr(line, run.out.find('\n', line) - line);
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        EXPECT_NE(text.find("; remove it (its owner or root can), and the door makes its own"), std::string::npos)
            << text;
    }
}

}  // namespace
