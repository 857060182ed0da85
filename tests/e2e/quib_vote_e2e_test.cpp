// The real door with a caller on a pseudo-terminal (-STDIO), the way a BBS
// runs it: the caller adds a question, votes on it and views the results;
// the bytes of the results table and the data files are checked. Then
// several real doors vote on one question at once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/caller_dialogue.h"

namespace {

const char kMenuPrompt[] = "Press the key corresponding to the option of your choice. (60 mins)\n\r";

// The text without ANSI sequences (for finding prompts); `raw_end[i]` is
// the raw position just after plain character i.
std::string plain(const std::string& s, std::vector<size_t>* raw_end = nullptr) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
            continue;
        }
        out += s[i];
        if (raw_end) raw_end->push_back(i + 1);
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One run of the door with the caller on a pseudo-terminal.
struct Caller {
    int master = -1;
    pid_t pid = -1;
    std::string output;  // everything the door sent
    size_t mark = 0;     // where the last wait_for matched

    // Starts quib in `dir` as the remote caller `first last`, under a
    // file-size limit of `file_size_limit` bytes when it is not 0.
    void start(const std::string& dir, const char* first, const char* last, rlim_t file_size_limit = 0) {
        int slave = -1;
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            dup2(slave, 0);
            dup2(slave, 1);
            if (chdir(dir.c_str()) != 0) _exit(127);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (err >= 0) dup2(err, 2);
            close(master);
            close(slave);
            setenv("TZ", "UTC", 1);
            if (file_size_limit != 0) {
                rlimit limit{file_size_limit, file_size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execl(QUIB_PATH, "quib", "-STDIO", "-B", "38400", "-P", "0", "-USERNAME", first, last,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(slave);
    }

    // Reads until `text` (compared without colour sequences) appears after
    // the last match; false when the door goes quiet for 10 seconds or ends.
    bool wait_for(const std::string& text) {
        char buf[4096];
        for (;;) {
            std::vector<size_t> raw_end;
            std::string seen = plain(output.substr(mark), &raw_end);
            size_t at = seen.find(text);
            if (at != std::string::npos) {
                mark += raw_end[at + text.size() - 1];  // past the match in the raw output
                return true;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
    }

    void type(const std::string& keys) {
        for (char c : keys) {
            ASSERT_EQ(write(master, &c, 1), 1);
            usleep(2000);
        }
    }

    // Waits for the door to end; its exit status, or -1 after 10 seconds.
    int finish() {
        char buf[4096];
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // Output the door wrote just before it ended is still to read.
                for (pollfd rest{master, POLLIN, 0}; poll(&rest, 1, 100) > 0;) {
                    ssize_t got = read(master, buf, sizeof buf);
                    if (got <= 0) break;
                    output.append(buf, static_cast<size_t>(got));
                }
                pid = -1;
                if (WIFSIGNALED(status)) std::cerr << "door ended by signal " << WTERMSIG(status) << "\n";
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd p{master, POLLIN, 0};
            ssize_t n = poll(&p, 1, 10) > 0 ? read(master, buf, sizeof buf) : 0;
            if (n > 0) output.append(buf, static_cast<size_t>(n));
            else usleep(10000);  // the terminal has closed: the door is ending
        }
        return -1;
    }

    ~Caller() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
};

// The caller adds `q` from the main menu.
bool play(Caller& c, const dialogue::NewQuestion& q) {
    return dialogue::play(
        dialogue::add_question(q), [&c](const std::string& keys) { c.type(keys); },
        [&c](const std::string& next) { return c.wait_for(next); });
}

class QuibE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quib-vote-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "door's standard error:\n" << read_file(dir_ + "/stderr.txt");
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }
    std::string dir_;
};

const std::string kEsc = "\x1b[";

TEST_F(QuibE2E, AddVoteAndViewResults) {
    Caller c;
    c.start(dir_, "Ada", "Lovelace");
    ASSERT_TRUE(c.wait_for(kMenuPrompt)) << c.output;

    // A: the question (DEL, the backspace key of a Linux terminal, erases),
    // two answers, own answers allowed, saved.
    ASSERT_TRUE(play(c, {"Is `red` itX\x7f?", {"Yes", "No"}, true}));
    ASSERT_TRUE(c.wait_for(kMenuPrompt));

    // V: the question is listed; vote for answer 1.
    c.type("V");
    ASSERT_TRUE(c.wait_for("1. Is `red` it?\n\r"));
    ASSERT_TRUE(c.wait_for("[Page 1]  Choose a question or [Q]uit.\n\r"));
    c.type("1");
    ASSERT_TRUE(c.wait_for("Enter answer number, [A] to add your own response, [Q] to quit: "));
    c.type("1\r");
    size_t table = c.output.size();
    ASSERT_TRUE(c.wait_for("Press [ENTER] to continue.\n\r"));

    // The results table as the caller's terminal received it.
    std::string sent = c.output.substr(table);
    size_t from = sent.find("\x0c");
    ASSERT_NE(from, std::string::npos);
    sent = sent.substr(from);
    std::string created = "Question created by Ada Lovelace on ";
    size_t at = sent.find(created);
    ASSERT_NE(at, std::string::npos);
    std::string when = sent.substr(at + created.size(), 24);
    EXPECT_EQ(when.size(), 24u);
    EXPECT_EQ(when[3], ' ');
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(when.substr(20, 2), "20");
    sent.replace(at + created.size(), 24, "<time>");
    std::string rule(79, '\xC4');
    std::string expected = "\x0c" + kEsc + "2J" + kEsc + "H" + kEsc + "0;32;40m" +  // clear, colour in effect again
                           kEsc + "1;31m" + "Is `red` it?\n\r" +                 // bright red, the text as typed
                           kEsc + "0;31;40m" + created + "<time>\n\n\r" +        // dark red
                           kEsc + "1;32m" + "Response                        Votes  Percent  Graph\n\r" +
                           kEsc + "0;32;40m" + rule + "\n\r" +
                           "Yes                           " + "  1      100%     " + kEsc + "1;37m" +
                           std::string(31, '\xDC') + "\n\r" +
                           kEsc + "0;32;40m" + "No                            " + "  0        0%     " + kEsc +
                           "1;37m" + "\n\r" +
                           kEsc + "0;32;40m" + rule + "\n\r" +
                           "                         TOTAL: 1\n\r\n\r" +
                           kEsc + "1;37m" + "Press [ENTER] to continue.\n\r";
    EXPECT_EQ(sent, expected);

    c.type("\r");
    ASSERT_TRUE(c.wait_for("You have voted on all the questions.\n\r"));
    c.type("\r");
    ASSERT_TRUE(c.wait_for(kMenuPrompt));

    // R: the voted question, its results again.
    c.type("R");
    ASSERT_TRUE(c.wait_for("View Results\n\r"));
    c.type("1");
    ASSERT_TRUE(c.wait_for("TOTAL: 1\n\r\n\r"));
    c.type("\r");
    ASSERT_TRUE(c.wait_for("[Q]uit.\n\r"));
    c.type("q");
    ASSERT_TRUE(c.wait_for(kMenuPrompt));
    c.type("E");
    ASSERT_TRUE(c.wait_for("Returning to BBS, please wait...\n\r"));
    EXPECT_EQ(c.finish(), 0);

    std::string qst = read_file(dir_ + "/QUIB.QST");
    ASSERT_EQ(qst.size(), QUESTION_RECORD_SIZE);
    QuestionRecord r;
    record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()), &r);
    EXPECT_STREQ(r.question, "Is `red` it?");
    EXPECT_EQ(r.answer_count, 2);
    EXPECT_STREQ(r.answers[0], "Yes");
    EXPECT_STREQ(r.answers[1], "No");
    EXPECT_EQ(r.votes[0], 1);
    EXPECT_EQ(r.votes[1], 0);
    EXPECT_EQ(r.total_votes, 1);
    EXPECT_EQ(r.add_allowed, 1);
    EXPECT_STREQ(r.creator, "Ada Lovelace");
    std::string usr = read_file(dir_ + "/QUIB.USR");
    ASSERT_EQ(usr.size(), VOTER_RECORD_SIZE);
    EXPECT_EQ(usr.substr(0, 13), std::string("Ada Lovelace\0", 13));
    EXPECT_EQ(usr[36], 1);
    EXPECT_EQ(usr.find('\1', 37), std::string::npos);
    std::string log = read_file(dir_ + "/QUIB.LOG");
    EXPECT_NE(log.find("User adding questions: Is `red` it?"), std::string::npos) << log;
    EXPECT_NE(log.find("User has voted on 1 question(s)"), std::string::npos) << log;
}

// Writes one question nobody has voted on yet.
void write_one_question(const std::string& dir) {
    QuestionRecord q{};
    memcpy(q.question, "Which?", 7);
    q.answer_count = 2;
    memcpy(q.answers[0], "A", 2);
    memcpy(q.answers[1], "B", 2);
    q.add_allowed = 1;
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&q, bytes);
    std::ofstream(dir + "/QUIB.QST", std::ios::binary).write(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// A question that the file-size limit refuses is a failed write: the caller
// is told, the question file keeps whole records, and the session goes on
// to a normal end.
TEST_F(QuibE2E, AWriteBeyondTheFileSizeLimitFailsAndTheSessionGoesOn) {
    QuestionRecord q{};
    strcpy(q.question, "Already here?");
    q.answer_count = 1;
    strcpy(q.answers[0], "Yes");
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&q, bytes);
    std::ofstream(dir_ + "/QUIB.QST", std::ios::binary).write(reinterpret_cast<char*>(bytes), sizeof bytes);

    Caller c;
    c.start(dir_, "Ada", "Lovelace", QUESTION_RECORD_SIZE + QUESTION_RECORD_SIZE / 2);
    ASSERT_TRUE(c.wait_for(kMenuPrompt)) << c.output;
    ASSERT_TRUE(play(c, {"Too big?", {"Yes"}}));
    ASSERT_TRUE(c.wait_for("Unable to write to question file.")) << c.output;
    ASSERT_TRUE(c.wait_for("Press [ENTER] to continue."));
    c.type("\r");
    ASSERT_TRUE(c.wait_for(kMenuPrompt));
    c.type("E");
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(read_file(dir_ + "/QUIB.QST").size(), QUESTION_RECORD_SIZE);  // cut back to the old length
    std::string log = read_file(dir_ + "/QUIB.LOG");
    EXPECT_NE(log.find("Exiting door with errorlevel 0"), std::string::npos) << log;
    // The sysop learns which file and why, on standard error and in the log.
    const std::string named = "Cannot write " + dir_ + "/QUIB.QST: File too large";
    EXPECT_NE(read_file(dir_ + "/stderr.txt").find("Quib: " + named + "\n"), std::string::npos)
        << read_file(dir_ + "/stderr.txt");
    EXPECT_NE(log.find("  " + named + "\n"), std::string::npos) << log;
}

// A voter file the door cannot open or create: the caller hears the
// application's own text and the door ends with its errorlevel 1, while
// standard error and the log name the file and the system's reason.
TEST_F(QuibE2E, AVoterFileThatCannotBeOpenedIsNamedWithTheReason) {
    ASSERT_EQ(mkdir((dir_ + "/QUIB.USR").c_str(), 0755), 0);  // in the file's place (also refused to root)
    Caller c;
    c.start(dir_, "Ada", "Lovelace");
    ASSERT_TRUE(c.wait_for("Unable to access user file. File may be locked or full.\n\r")) << c.output;
    ASSERT_TRUE(c.wait_for("Press [ENTER] to continue."));
    c.type("\r");
    EXPECT_EQ(c.finish(), 1);
    const std::string named = "Cannot open " + dir_ + "/QUIB.USR: Is a directory";
    const std::string err = read_file(dir_ + "/stderr.txt");
    EXPECT_NE(err.find("Quib: " + named + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(named), err.rfind(named)) << "told once: " << err;
    const std::string log = read_file(dir_ + "/QUIB.LOG");
    EXPECT_NE(log.find("  " + named + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting door with errorlevel 1"), std::string::npos) << log;
}

TEST_F(QuibE2E, ViewUnansweredInTheConfigurationShowsEveryQuestionsResults) {
    write_one_question(dir_);
    struct Case {
        const char* config;
        const char* shown;
        const char* leave;  // the key that goes back to the menu
    } cases[] = {
        {"", "There are no questions that you have voted on.\n\r", "\r"},
        {"ViewUnanswered Yes\n", "1. Which?\n\r", "q"},
        {"viewunanswered no\n", "There are no questions that you have voted on.\n\r", "\r"},
    };
    for (const Case& k : cases) {
        std::ofstream(dir_ + "/door.cfg") << k.config;
        Caller c;
        c.start(dir_, "Ada", "Lovelace");
        ASSERT_TRUE(c.wait_for(kMenuPrompt)) << c.output;
        c.type("R");
        EXPECT_TRUE(c.wait_for(k.shown)) << k.config;
        c.type(k.leave);
        ASSERT_TRUE(c.wait_for(kMenuPrompt));
        c.type("E");
        EXPECT_EQ(c.finish(), 0);
    }
}

TEST_F(QuibE2E, AMenuDisplayFileReplacesTheBuiltInMenu) {
    write_one_question(dir_);
    std::ofstream(dir_ + "/quib.ans", std::ios::binary) << "\x1b[1;33mOur own voting booth\r\n(V)ote (E)xit\r\n";
    Caller c;
    c.start(dir_, "Ada", "Lovelace");
    ASSERT_TRUE(c.wait_for("(V)ote (E)xit\r\n")) << c.output;
    c.type("v");  // hot keys answer in either case
    ASSERT_TRUE(c.wait_for("Vote On A Question\n\r"));
    c.type("q");
    ASSERT_TRUE(c.wait_for("(V)ote (E)xit\r\n"));
    c.type("E");
    ASSERT_TRUE(c.wait_for("Returning to BBS, please wait...\n\r"));
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.output.find("example program"), std::string::npos);
}

TEST_F(QuibE2E, ACallerWhoHangsUpStillGetsTheVoteCountLogged) {
    write_one_question(dir_);
    Caller c;
    c.start(dir_, "Ada", "Lovelace");
    ASSERT_TRUE(c.wait_for(kMenuPrompt));
    c.type("V1");
    ASSERT_TRUE(c.wait_for("[Q] to quit: "));
    c.type("2\r");
    ASSERT_TRUE(c.wait_for("Press [ENTER] to continue.\n\r"));
    close(c.master);  // the line drops
    c.master = -1;
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(c.pid, &status, WNOHANG) != c.pid; ++i) usleep(10000);
    ASSERT_TRUE(WIFEXITED(status));
    c.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 1);  // carrier lost
    std::string log = read_file(dir_ + "/QUIB.LOG");
    EXPECT_NE(log.find("User has voted on 1 question(s)"), std::string::npos) << log;
    std::string qst = read_file(dir_ + "/QUIB.QST");
    QuestionRecord r;
    record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()), &r);
    EXPECT_EQ(r.votes[1], 1);
}

TEST_F(QuibE2E, DoorsVotingAtOnceAreAllCounted) {
    write_one_question(dir_);  // answers A and B, own answers allowed

    constexpr int kDoors = 6;
    std::vector<Caller> callers(kDoors);
    for (int i = 0; i < kDoors; ++i) {
        std::string last = "Number" + std::to_string(i);
        callers[i].start(dir_, "Voter", last.c_str());
    }
    for (Caller& c : callers) ASSERT_TRUE(c.wait_for(kMenuPrompt)) << c.output;
    // Every door goes to the answer prompt, then all answer at once; the
    // last two add their own answers.
    for (Caller& c : callers) c.type("V1");
    for (Caller& c : callers) ASSERT_TRUE(c.wait_for("[Q] to quit: "));
    for (int i = 0; i < kDoors; ++i) {
        if (i >= kDoors - 2) callers[i].type("a\r");
        else callers[i].type(i % 2 ? "2\r" : "1\r");
    }
    for (int i = kDoors - 2; i < kDoors; ++i) ASSERT_TRUE(callers[i].wait_for("[------------------------------]\n\r "));
    for (int i = kDoors - 2; i < kDoors; ++i) callers[i].type("Mine " + std::to_string(i) + "\r");
    for (Caller& c : callers) ASSERT_TRUE(c.wait_for("Press [ENTER] to continue.\n\r"));
    for (Caller& c : callers) c.type("\r");
    for (Caller& c : callers) ASSERT_TRUE(c.wait_for("You have voted on all the questions.\n\r"));
    for (Caller& c : callers) c.type("\rE");
    for (Caller& c : callers) EXPECT_EQ(c.finish(), 0);

    std::string qst = read_file(dir_ + "/QUIB.QST");
    ASSERT_EQ(qst.size(), QUESTION_RECORD_SIZE);
    QuestionRecord r;
    record_question_decode(reinterpret_cast<const uint8_t*>(qst.data()), &r);
    EXPECT_EQ(r.total_votes, kDoors);
    EXPECT_EQ(r.answer_count, 4);
    EXPECT_EQ(r.votes[0], 2);
    EXPECT_EQ(r.votes[1], 2);
    EXPECT_EQ(r.votes[2], 1);
    EXPECT_EQ(r.votes[3], 1);
    std::string added[2] = {r.answers[2], r.answers[3]};
    EXPECT_TRUE((added[0] == "Mine 4" && added[1] == "Mine 5") || (added[0] == "Mine 5" && added[1] == "Mine 4"));
    std::string usr = read_file(dir_ + "/QUIB.USR");
    ASSERT_EQ(usr.size(), kDoors * VOTER_RECORD_SIZE);
    for (int i = 0; i < kDoors; ++i) EXPECT_EQ(usr[i * VOTER_RECORD_SIZE + 36], 1) << i;
}

}  // namespace
