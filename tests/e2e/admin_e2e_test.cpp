// The real quib-admin program beside real doors: its HTML page loaded by a
// headless browser, and a delete while several nodes vote over socket pairs.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/socket_door.h"

namespace {

// Starts quib-admin in `dir` (output into dir/admin.out and dir/admin.err)
// with its dates in UTC.
pid_t spawn_admin(const std::string& dir, const std::vector<std::string>& args) {
    return e2e::spawn_admin(dir, args, [] { setenv("TZ", "UTC", 1); });
}

// Waits for quib-admin; its exit status, -1 when it did not exit normally.
int wait_admin(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A question "Question n" with answers A and B and the given votes.
std::string question(int n, int a, int b) {
    QuestionRecord r{};
    std::string text = "Question " + std::to_string(n);
    memcpy(r.question, text.data(), text.size());
    r.answer_count = 2;
    memcpy(r.answers[0], "A", 1);
    memcpy(r.answers[1], "B", 1);
    r.votes[0] = a;
    r.votes[1] = b;
    r.total_votes = a + b;
    memcpy(r.creator, "Sysop", 5);
    r.created = 1700000000 + n;
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// The first headless browser installed, or "".
std::string find_browser() {
    for (const char* path : {"/usr/bin/chromium-headless-shell", "/usr/lib/chromium/chromium-headless-shell",
                             "/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

TEST(AdminE2E, TheHtmlPageShowsEveryQuestionAndCountInABrowser) {
    std::string browser = find_browser();
    if (browser.empty()) GTEST_SKIP() << "no headless browser installed (chromium-headless-shell)";
    fixture::TempDir dir;
    fixture::write_file(dir / "QUIB.QST", question(1, 7, 3) + question(2, 0, 12) + question(3, 0, 0));
    // A fourth question whose text would be markup if it were not escaped.
    std::string tricky = question(4, 5, 0);
    const char text[] = "Is <i>this</i> & \"that\" caf\x82?";
    memset(tricky.data(), 0, QUESTION_TEXT_SIZE);
    memcpy(tricky.data(), text, sizeof text - 1);
    fixture::write_file(dir / "QUIB.QST", fixture::read_file(dir / "QUIB.QST") + tricky);
    ASSERT_EQ(wait_admin(spawn_admin(dir.path, {"export", "--format", "html", "-o", "results.html"})), 0)
        << fixture::read_file(dir / "admin.err");

    // The page as the browser parsed it: texts arrive as text, not markup.
    std::string command = "timeout 60 '" + browser + "' --headless --no-sandbox --disable-gpu --dump-dom 'file://" +
                          dir.path + "/results.html' > '" + dir.path + "/dom.html' 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::string dom = fixture::read_file(dir / "dom.html");
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
    for (const char* shown : {"1. Question 1", "2. Question 2", "3. Question 3",
                              "4. Is &lt;i&gt;this&lt;/i&gt; &amp; \"that\" café?", "7 votes, 70%", "3 votes, 30%",
                              "12 votes, 100%", "0 votes, 0%", "5 votes, 100%", "Total: 10 votes",
                              "Total: 12 votes", "Total: 0 votes", "Total: 5 votes"})
        EXPECT_NE(dom.find(shown), std::string::npos) << shown;
    EXPECT_EQ(dom.find("<i>"), std::string::npos);
}

// The voter record named `name` in the voter file's bytes, or "".
std::string voter_of(const std::string& usr, const std::string& name) {
    for (size_t at = 0; at + VOTER_RECORD_SIZE <= usr.size(); at += VOTER_RECORD_SIZE)
        if (usr.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0)
            return usr.substr(at, VOTER_RECORD_SIZE);
    return "";
}

TEST(AdminE2E, DeleteWhileNodesVoteLosesNoVoteAndMovesNone) {
    fixture::TempDir dir;
    fixture::write_file(dir / "QUIB.QST", question(1, 0, 0) + question(2, 0, 0) + question(3, 0, 0) + question(4, 0, 0));

    // Eight nodes; node i looks at question i % 4 + 1 and then answers A (the
    // first four) or B.
    constexpr int kNodes = 8;
    std::vector<e2e::SocketDoor> nodes(kNodes);
    auto name = [](int i) { return "Voter Number" + std::to_string(i); };
    for (int i = 0; i < kNodes; ++i)
        ASSERT_TRUE(nodes[i].start(dir.path, {"-B", "38400", "-P", "0", "-USERNAME", "Voter",
                                              "Number" + std::to_string(i)},
                                   dir / ("node" + std::to_string(i) + ".err")));
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(nodes[i].wait_for("option of your choice")) << nodes[i].received;
        ASSERT_EQ(write(nodes[i].caller, "V", 1), 1);
    }
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(nodes[i].wait_for("[Q]uit.")) << nodes[i].received;
        char key = static_cast<char>('1' + i % 4);
        ASSERT_EQ(write(nodes[i].caller, &key, 1), 1);
    }
    std::vector<size_t> asked(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(nodes[i].wait_for("[Q] to quit: ")) << nodes[i].received;
        asked[i] = nodes[i].received.size();
    }

    // Half the nodes answer, the sysop deletes question 2, the rest answer:
    // the delete runs among the votes.
    for (int i = 0; i < kNodes / 2; ++i) ASSERT_EQ(write(nodes[i].caller, "1\r", 2), 2);
    pid_t admin = spawn_admin(dir.path, {"delete", "2", "-y"});
    for (int i = kNodes / 2; i < kNodes; ++i) ASSERT_EQ(write(nodes[i].caller, "2\r", 2), 2);
    EXPECT_EQ(wait_admin(admin), 0) << fixture::read_file(dir / "admin.err");

    for (int i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(nodes[i].wait_for("Press [ENTER] to continue.")) << nodes[i].received;
        std::string after = nodes[i].received.substr(asked[i]);
        int shown = i % 4 + 1;
        bool counted = after.find("TOTAL: ") != std::string::npos;
        if (shown == 2) {
            // Counted before the delete (and deleted with it), or told it is gone.
            EXPECT_TRUE(counted || after.find("that question has been removed") != std::string::npos) << after;
        } else {
            EXPECT_TRUE(counted) << after;
            EXPECT_NE(after.find("Question " + std::to_string(shown)), std::string::npos) << after;
        }
    }

    EXPECT_EQ(fixture::read_file(dir / "QUIB.QST"), question(1, 1, 1) + question(3, 1, 1) + question(4, 1, 1));
    std::string usr = fixture::read_file(dir / "QUIB.USR");
    ASSERT_EQ(usr.size(), kNodes * VOTER_RECORD_SIZE);
    for (int i = 0; i < kNodes; ++i) {
        std::string expected(VOTER_RECORD_SIZE, '\0');
        memcpy(expected.data(), name(i).data(), name(i).size());
        int shown = i % 4 + 1;
        if (shown != 2) expected[NAME_SIZE + (shown == 1 ? 0 : shown - 2)] = 1;
        EXPECT_EQ(voter_of(usr, name(i)), expected) << name(i);
    }
    EXPECT_EQ(wait_admin(spawn_admin(dir.path, {"check"})), 0) << fixture::read_file(dir / "admin.out");
}

// A user who may only read the data files (a web server's, exporting the
// results) lists, shows and exports them; nothing in the directory
// changes. Run as root, the reader is "nobody"; otherwise the files and
// their directory are made read-only for this user.
TEST(AdminE2E, AReaderWithReadAccessOnlyListsShowsAndExports) {
    fixture::TempDir data, out;
    fixture::write_file(data / "QUIB.QST", question(1, 1, 0) + question(2, 2, 3));
    fixture::write_file(data / "QUIB.USR", std::string(236, '\0'));
    e2e::RunOptions reader;
    reader.env = {"TZ=UTC"};
    if (geteuid() == 0) {
        reader.uid = e2e::nobody_uid();
        ASSERT_EQ(chmod(data.path.c_str(), 0755), 0);
        ASSERT_EQ(chown(out.path.c_str(), reader.uid, reader.uid), 0);
    } else {
        for (const char* name : {"QUIB.QST", "QUIB.USR"}) ASSERT_EQ(chmod((data / name).c_str(), 0444), 0);
        ASSERT_EQ(chmod(data.path.c_str(), 0555), 0);
    }
    const std::string before = e2e::directory_state(data.path);
    struct {
        std::vector<std::string> args;
        const char* shown;
    } commands[] = {
        {{"list"}, "Question 2"},
        {{"show", "1"}, "Total: 1 vote\n"},
        {{"export", "--format", "json", "--title", "Test Point BBS"}, "\"title\": \"Test Point BBS\""},
        {{"export", "--format", "html", "-o", out / "poll.html"}, ""},
    };
    for (const auto& c : commands) {
        std::vector<std::string> args = {"-d", data.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        e2e::ProgramRun run = e2e::run_program(QUIB_ADMIN_PATH, args, out.path, reader);
        EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    }
    EXPECT_NE(fixture::read_file(out / "poll.html").find("Total: 5 votes"), std::string::npos);
    // A command that changes or checks the files needs them writable: the reader is told why not.
    e2e::ProgramRun check = e2e::run_program(QUIB_ADMIN_PATH, {"-d", data.path, "check"}, out.path, reader);
    EXPECT_EQ(check.status, 2);
    // (the question file is the first taken, as by every holder of both)
    EXPECT_EQ(check.err, "quib-admin: cannot open " + data.path + "/QUIB.QST for reading and writing: Permission denied\n");
    EXPECT_EQ(e2e::directory_state(data.path), before);
    chmod(data.path.c_str(), 0755);  // for the removal
}

}  // namespace
