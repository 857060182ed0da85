// The installed service examples run as a service manager runs them: a
// listener of the test's own accepts a telnet caller and starts the door
// with the exact command line of the installed quib@.service (the
// connection on descriptor 3, as systemd's Accept=yes hands it over) or of
// the installed inetd line (the connection on standard input and output);
// the caller reaches the menu and leaves, the log names the guest. The
// rlogin unit and inetd line serve a real rlogin client (rsh-redone's, run
// on a pseudo-terminal as root for its privileged source port), who votes
// under the name given with -l.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/dropfile_fixtures.h"

namespace {

// The words of a command line as systemd and inetd split it (blanks; the
// examples quote nothing).
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The value of `key=` in a unit file ("" when missing).
std::string unit_value(const std::string& unit, const std::string& key) {
    std::istringstream in(unit);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// The first line that is not a comment.
std::string first_entry(const std::string& file) {
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') return line;
    return "";
}

// The door.cfg lines a comment block gives, each written "#   Keyword  Value".
std::string door_cfg_of(const std::string& file) {
    std::istringstream in(file);
    std::string cfg;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#   ", 0) == 0 && line.size() > 4 && line[4] != ' ') cfg += line.substr(4) + "\n";
    return cfg;
}

// Every occurrence of `from` in the words replaced by `to`.
void replace_word(std::vector<std::string>* argv, const std::string& from, const std::string& to) {
    for (std::string& w : *argv)
        if (w == from) w = to;
}

// How the door gets the connection, and in which directory it starts.
struct Start {
    std::string program;            // the program's path
    std::vector<std::string> argv;  // its arguments, argv[0] first
    std::string dir;
    std::vector<int> connection_fds;  // the numbers the connection is handed over at
};

class ServiceE2E : public ::testing::Test {
protected:
    // The installed inetd line as inetd runs it: service, socket type,
    // protocol, wait, user, program, then argv; the connection on 0, 1 and 2.
    Start inetd_start() {
        std::vector<std::string> line = words(first_entry(example("quib-inetd.conf")));
        EXPECT_GE(line.size(), 7u);
        EXPECT_EQ(line[1], "stream");
        EXPECT_EQ(line[3], "nowait");
        if (line.size() < 7) return {};
        Start inetd{line[5], std::vector<std::string>(line.begin() + 6, line.end()), "/", {0, 1, 2}};
        replace_word(&inetd.argv, "/var/lib/quib", node);
        return inetd;
    }
    fixture::TempDir temp;
    std::string prefix = temp / "prefix";
    std::string node = temp / "node";

    void SetUp() override {
        std::string command = std::string("'") + CMAKE_PROGRAM + "' --install '" + BUILD_DIR + "' --prefix '" + prefix +
                              "' >'" + temp.path + "/install.log' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << fixture::read_file(temp / "install.log");
        ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    }
    std::string example(const std::string& name) {
        return fixture::read_file(prefix + "/share/doc/quib/examples/" + name);
    }

    // A listening loopback socket on a free port, which goes to `address`.
    static int listen_on_loopback(sockaddr_in* address) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        *address = sockaddr_in{};
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof *address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(address), &length), 0);
        return listener;
    }

    // Starts the door as `start` says with `connection` handed over; its
    // output and errors go to the journal file.
    pid_t start_door(const Start& start, int connection) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            int journal = open((temp / "journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(journal, 1);
            dup2(journal, 2);
            for (int fd : start.connection_fds) dup2(connection, fd);
            for (int fd = 3; fd < 64; ++fd) {
                bool keep = false;
                for (int handed : start.connection_fds) keep |= fd == handed;
                if (!keep) close(fd);
            }
            if (chdir(start.dir.c_str()) != 0) _exit(126);
            for (const char* name : {"RA", "QUICK", "PCB", "BBS", "TASK"}) unsetenv(name);
            std::vector<std::string> copy = start.argv;
            std::vector<char*> argv;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(start.program.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // Accepts one caller on a loopback port of its own, starts the door as
    // `start` says with the connection, reaches the menu as the caller,
    // leaves with E and returns the door's exit status. Without `menu_expected`
    // it only reads what the door sends until the connection ends.
    int serve_one_caller(const Start& start, std::string* received, bool menu_expected = true) {
        sockaddr_in address{};
        int listener = listen_on_loopback(&address);
        int caller = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int connection = accept(listener, nullptr, nullptr);
        close(listener);
        pid_t pid = start_door(start, connection);
        close(connection);
        bool menu = false;
        for (int quiet = 0; !menu && quiet < 100;) {
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                ++quiet;
                continue;
            }
            char buffer[4096];
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n <= 0) break;
            received->append(buffer, static_cast<size_t>(n));
            menu = received->find("option of your choice") != std::string::npos;
        }
        if (menu_expected) {
            EXPECT_TRUE(menu) << *received << fixture::read_file(temp / "journal");
            EXPECT_EQ(write(caller, "E", 1), 1);
        } else {
            shutdown(caller, SHUT_RDWR);  // a door still running ends as the caller drops
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(caller);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The unit's and the inetd line's command lines, as systemd and inetd
// would start them, with the door's directory for /var/lib/quib.
std::vector<Start> service_starts(const std::string& unit, const std::string& inetd_file, const std::string& node,
                                  const std::string& program) {
    std::vector<std::string> exec_start = words(unit_value(unit, "ExecStart"));
    EXPECT_FALSE(exec_start.empty());
    if (exec_start.empty()) return {};
    Start systemd{exec_start[0], exec_start, unit_value(unit, "WorkingDirectory"), {3}};
    EXPECT_EQ(systemd.program, program);
    EXPECT_EQ(systemd.dir, "/var/lib/quib");
    systemd.dir = node;
    // inetd: service, socket type, protocol, wait, user, program, then argv.
    std::vector<std::string> line = words(first_entry(inetd_file));
    EXPECT_GE(line.size(), 7u);
    if (line.size() < 7) return {systemd};
    EXPECT_EQ(line[1], "stream");
    EXPECT_EQ(line[3], "nowait");
    Start inetd{line[5], std::vector<std::string>(line.begin() + 6, line.end()), "/", {0, 1, 2}};
    EXPECT_LE(inetd.argv.size(), 16u) << "openbsd-inetd keeps at most 20 argument words: room for a sysop's own";
    EXPECT_NE(inetd_file.find("uses " + std::to_string(inetd.argv.size()) + ". "), std::string::npos) << inetd_file;
    replace_word(&inetd.argv, "/var/lib/quib", node);
    return {systemd, inetd};
}

// A caller's terminal: the rlogin client on a pseudo-terminal.
struct RloginClient {
    int master = -1;
    pid_t pid = -1;
    std::string seen;
    void start(uint16_t port, const char* name) {
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("TERM", "xterm", 1);
            const std::string p = std::to_string(port);
            execlp("rsh-redone-rlogin", "rlogin", "-l", name, "-p", p.c_str(), "127.0.0.1", nullptr);
            _exit(127);
        }
    }
    // Reads until `text` has appeared after `from` (10 s at most).
    bool wait_for(const std::string& text, size_t from) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.find(text, std::min(from, seen.size())) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // Types `keys` and waits for `next`.
    bool answer(const std::string& keys, const std::string& next) {
        const size_t mark = seen.size();
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
        return wait_for(next, mark);
    }
    ~RloginClient() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
};

TEST_F(ServiceE2E, TheRloginUnitAndInetdLineServeARealRloginClient) {
    if (geteuid() != 0) GTEST_SKIP() << "the rlogin client needs root for its privileged source port";
    if (std::system("command -v rsh-redone-rlogin >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsh-redone-client is not installed (tools/setup installs it for make test)";
    EXPECT_NE(example("quib-rlogin.socket").find("\nAccept=yes\n"), std::string::npos);
    const std::string unit = example("quib-rlogin@.service");
    EXPECT_NE(unit_value(unit, "ExecStart").find(" -RLOGIN "), std::string::npos);
    // rlogin -l puts its name in the server user name.
    fixture::write_file(node + "/door.cfg", "RLoginName server\n");
    QuestionRecord q{};
    strcpy(q.question, "Which?");
    q.answer_count = 2;
    strcpy(q.answers[0], "Yes");
    strcpy(q.answers[1], "No");
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&q, bytes);
    fixture::write_file(node + "/QUIB.QST", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));

    const char* names[] = {"Jane", "Mike"};
    int served = 0;
    for (const Start& start : service_starts(unit, example("quib-rlogin-inetd.conf"), node, prefix + "/bin/quib")) {
        SCOPED_TRACE(served == 0 ? "the unit" : "the inetd line");
        const char* name = names[served++];
        sockaddr_in address{};
        int listener = listen_on_loopback(&address);
        RloginClient client;
        client.start(ntohs(address.sin_port), name);
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "the rlogin client did not connect";
        int connection = accept(listener, nullptr, nullptr);
        close(listener);
        pid_t door = start_door(start, connection);
        close(connection);
        ASSERT_TRUE(client.wait_for("option of your choice", 0)) << client.seen << fixture::read_file(temp / "journal");
        ASSERT_TRUE(client.answer("V", "Choose a question"));
        ASSERT_TRUE(client.answer("1", "[Q] to quit: "));
        ASSERT_TRUE(client.answer("1\r", "Press [ENTER] to continue."));
        ASSERT_TRUE(client.answer("\r", "You have voted on all the questions."));
        ASSERT_TRUE(client.answer("\r", "option of your choice"));
        ASSERT_TRUE(client.answer("E", "Returning to BBS"));
        int status = 0;
        waitpid(door, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(fixture::read_file(temp / "journal"), "");
    }
    EXPECT_EQ(served, 2);
    const std::string usr = fixture::read_file(node + "/QUIB.USR");
    ASSERT_EQ(usr.size(), 2 * VOTER_RECORD_SIZE);
    for (int i = 0; i < 2; ++i) {
        VoterRecord v;
        record_voter_decode(reinterpret_cast<const uint8_t*>(usr.data() + i * VOTER_RECORD_SIZE), &v);
        EXPECT_STREQ(v.name, names[i]);
    }
    record_question_decode(reinterpret_cast<const uint8_t*>(fixture::read_file(node + "/QUIB.QST").data()), &q);
    EXPECT_EQ(q.votes[0], 2);
    const std::string log = fixture::read_file(node + "/QUIB.LOG");
    EXPECT_NE(log.find("[node 1] Jane entering door"), std::string::npos) << log;
    EXPECT_NE(log.find("rlogin: Mike from 127.0.0.1, terminal xterm/38400: ANSI"), std::string::npos) << log;
}

TEST_F(ServiceE2E, TheSocketActivatedUnitAndTheInetdLineServeATelnetCaller) {
    EXPECT_NE(example("quib.socket").find("\nAccept=yes\n"), std::string::npos);
    EXPECT_NE(example("door.cfg").find("LogFileName"), std::string::npos);
    EXPECT_NE(example("quib.logrotate").find("delaycompress"), std::string::npos);

    const std::string unit = example("quib@.service");
    std::vector<std::string> exec_start = words(unit_value(unit, "ExecStart"));
    ASSERT_FALSE(exec_start.empty());
    Start systemd{exec_start[0], exec_start, unit_value(unit, "WorkingDirectory"), {3}};
    ASSERT_EQ(systemd.program, prefix + "/bin/quib");
    ASSERT_EQ(systemd.dir, "/var/lib/quib");
    systemd.dir = node;

    Start inetd = inetd_start();
    // openbsd-inetd passes at most 20 words and drops the rest: the line
    // keeps room for a sysop's own options, and its comment counts right.
    const std::string inetd_file = example("quib-inetd.conf");
    EXPECT_LE(inetd.argv.size(), 16u);
    EXPECT_NE(inetd_file.find("uses " + std::to_string(inetd.argv.size()) + ". "), std::string::npos) << inetd_file;

    for (const Start* start : {&systemd, &inetd}) {
        SCOPED_TRACE(start->program);
        // The rest of the inetd line's settings: the door.cfg lines its comment gives.
        if (start == &inetd) fixture::write_file(node + "/door.cfg", door_cfg_of(inetd_file));
        std::string received;
        EXPECT_EQ(serve_one_caller(*start, &received), 0) << fixture::read_file(temp / "journal");
        EXPECT_NE(received.find('\xFF'), std::string::npos) << "no telnet negotiation: -TELNET is not in force";
        EXPECT_EQ(fixture::read_file(temp / "journal"), "");
    }
    std::string log = fixture::read_file(node + "/QUIB.LOG");
    // Each session took node 1 of the pool, free again after the one before.
    size_t first = log.find("[node 1] Telnet Guest entering door");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("[node 1] Telnet Guest entering door", first + 1), std::string::npos) << log;
}

}  // namespace

namespace {

// inetd hands the caller over as standard error too: the warnings of a
// door.cfg with bad lines, and a fatal start-up message with its detail
// line, never reach the caller (not a byte of them, before or after the
// telnet negotiation); the warnings are in the log.
TEST_F(ServiceE2E, TheInetdCallerGetsNoDiagnosticByte) {
    // The door.cfg the inetd line's comment gives, with two bad lines after it.
    const std::string given = door_cfg_of(example("quib-inetd.conf"));
    const auto bad = std::to_string(std::count(given.begin(), given.end(), '\n') + 1);
    fixture::write_file(node + "/door.cfg", given + "MaximumDoorTime -30\nFrobnicate yes\n");
    Start inetd = inetd_start();
    ASSERT_FALSE(inetd.argv.empty());
    std::string received;
    EXPECT_EQ(serve_one_caller(inetd, &received), 0);
    for (const std::string& text : {std::string("Warning"), std::string("door.cfg"), node, std::string("Frobnicate")})
        EXPECT_EQ(received.find(text), std::string::npos) << text << " reached the caller:\n" << received;
    const std::string log = fixture::read_file(node + "/QUIB.LOG");
    EXPECT_NE(log.find("Warning: door.cfg:" + bad + ": MaximumDoorTime \"-30\""), std::string::npos) << log;
    EXPECT_NE(log.find("Warning: door.cfg:" + std::to_string(std::stoi(bad) + 1) + ": "), std::string::npos) << log;

    // A configuration file that cannot be opened ends the door before its
    // log is open: the message goes to the system's log, not to the caller.
    auto program = std::find(inetd.argv.begin(), inetd.argv.end(), prefix + "/bin/quib");
    ASSERT_NE(program, inetd.argv.end());
    inetd.argv.insert(program + 1, {"-C", node + "/missing.cfg"});
    received.clear();
    serve_one_caller(inetd, &received, false);
    EXPECT_EQ(received, "");
}

}  // namespace

namespace {

// systemd's own judge of every installed unit: an exposure of at most 2.0
// ("OK" or better on its scale), with every feature of the unit kept (its
// directory, the command line the other tests serve a caller with).
TEST_F(ServiceE2E, TheInstalledUnitsAreHardened) {
    std::string analyze;
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(dir) + "/systemd-analyze";
        if (access(candidate.c_str(), X_OK) == 0) analyze = candidate;
    }
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    std::vector<std::string> units;
    if (DIR* dir = opendir((prefix + "/share/doc/quib/examples").c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".service") == 0) units.push_back(name);
        }
        closedir(dir);
    }
    std::sort(units.begin(), units.end());
    for (const char* shipped : {"quib@.service", "quib-rlogin@.service"})
        EXPECT_NE(std::find(units.begin(), units.end(), shipped), units.end()) << shipped;
    for (const std::string& name : units) {
        SCOPED_TRACE(name);
        const std::string unit = example(name);
        EXPECT_EQ(unit_value(unit, "StateDirectory"), "quib");
        EXPECT_EQ(unit_value(unit, "WorkingDirectory"), "/var/lib/quib");
        const std::string path = temp / name;
        fixture::write_file(path, unit);
        const std::string report = temp / "security.txt";
        const std::string command = "'" + analyze + "' security --offline=yes --no-pager '" + path + "' >'" +
                                    report + "' 2>&1";
        const int status = std::system(command.c_str());
        const std::string text = fixture::read_file(report);
        const std::string mark = "Overall exposure level for " + name.substr(0, name.find('@') + 1);
        const size_t at = text.find(mark);
        ASSERT_NE(at, std::string::npos) << "status " << status << "\n" << text;
        const size_t colon = text.find(": ", at);
        ASSERT_NE(colon, std::string::npos) << text;
        const double exposure = std::strtod(text.c_str() + colon + 2, nullptr);
        EXPECT_LE(exposure, 2.0) << text;
    }
}

}  // namespace
