// quib-admin killed (SIGKILL, by a preloaded stand-in for the calls that
// write files) before each step of delete, reset and edit; then the next
// door or quib-admin run: the files are the ones before the change or the
// ones after it, every question's votes equal the voters' marks, and no
// temporary file outlives the next change. Also the door killed while it
// finishes such a change; and voters voting while admin runs are killed
// at random. And a caller's whole voting session killed before each of its
// file calls: the votes he was told counted are stored, and once the next
// holder of both files has come, every total equals its voters' marks.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/datafile.h"
#include "app/intent.h"
#include "app/quib.h"
#include "app/records.h"
#include "app/vote.h"
#include "kit/tessaline.h"
#include "tests/support/caller_dialogue.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/kill_shim.h"
#include "tests/support/run_program.h"
#include "tests/support/socket_door.h"

namespace {

const char kMenu[] = "option of your choice";

// How a run ended.
struct Ended {
    bool killed{false};
    int status{-1};  // exit status when it exited
};

// Waits for the process.
Ended wait_for_end(pid_t pid) {
    int status = 0;
    Ended end;
    if (waitpid(pid, &status, 0) != pid) return end;
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    return end;
}

const char kAdminCalls[] = "mkostemp,write,fsync,rename,unlink";

// Starts quib-admin in `dir` (output into dir/admin.out and dir/admin.err),
// killed before call `kill_at` of its file calls (0: never); with `log`,
// the calls are logged there.
pid_t spawn_admin(const std::string& dir, const std::vector<std::string>& args, int kill_at = 0,
                  const std::string& log = "") {
    return e2e::spawn_admin(dir, args, [&] {
        if (kill_at > 0 || !log.empty()) kill_shim::preload(kill_at, kAdminCalls, log);
    });
}

Ended run_admin(const std::string& dir, const std::vector<std::string>& args, int kill_at = 0) {
    return wait_for_end(spawn_admin(dir, args, kill_at));
}

// What quib-admin said.
std::string admin_said(const std::string& dir) {
    return fixture::read_file(dir + "/admin.out") + fixture::read_file(dir + "/admin.err");
}

// A caller who is in the voter file visits the door: in to its menu and
// out again. Its exit code; -1 when a signal ended it.
int door_visit(const std::string& dir, int kill_at = 0) {
    e2e::SocketDoor door;
    bool started;
    {
        std::optional<kill_shim::Preloaded> killer;
        if (kill_at > 0) killer.emplace(kill_at, "rename,unlink,fsync");
        started = door.start(dir, {"-B", "38400", "-P", "0", "-USERNAME", "Voter", "Number0"}, dir + "/door.err");
    }
    if (!started) return -3;
    if (door.wait_for(kMenu) && write(door.caller, "E", 1) != 1) return -4;
    return door.finish();
}

// Question n of the fixture with the votes of `marks` voters.
std::string question(int n, int marks) {
    QuestionRecord r{};
    std::string text = "Question " + std::to_string(n);
    memcpy(r.question, text.data(), text.size());
    r.answer_count = 2;
    memcpy(r.answers[0], "A", 1);
    memcpy(r.answers[1], "B", 1);
    r.votes[0] = marks - marks / 2;
    r.votes[1] = marks / 2;
    r.total_votes = marks;
    memcpy(r.creator, "Sysop", 5);
    r.created = 1700000000 + n;
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// Four questions and six voters; voter v has voted on question q unless
// v + q is a multiple of 3, and the counts agree.
struct Files {
    std::string qst, usr;
    bool operator==(const Files&) const = default;
};
Files fixture_files() {
    Files f;
    f.usr.assign(6 * VOTER_RECORD_SIZE, '\0');
    int marks[4] = {};
    for (int v = 0; v < 6; ++v) {
        std::string name = "Voter Number" + std::to_string(v);
        memcpy(&f.usr[v * VOTER_RECORD_SIZE], name.data(), name.size());
        for (int q = 0; q < 4; ++q)
            if ((v + q) % 3 != 0) {
                f.usr[v * VOTER_RECORD_SIZE + NAME_SIZE + q] = 1;
                ++marks[q];
            }
    }
    for (int q = 0; q < 4; ++q) f.qst += question(q + 1, marks[q]);
    return f;
}

void write_files(const std::string& dir, const Files& f) {
    fixture::write_file(dir + "/QUIB.QST", f.qst);
    fixture::write_file(dir + "/QUIB.USR", f.usr);
}

Files read_files(const std::string& dir) {
    return {fixture::read_file(dir + "/QUIB.QST"), fixture::read_file(dir + "/QUIB.USR")};
}

// What is wrong between the two files, read by the records' own layout:
// a total that is not the sum, votes that are not the voters' marks, marks
// on questions that do not exist. "" when they agree.
std::string disagreements(const Files& f) {
    std::string out;
    size_t questions = f.qst.size() / QUESTION_RECORD_SIZE;
    for (size_t q = 0; q < MAX_QUESTIONS; ++q) {
        int marks = 0;
        for (size_t at = 0; at + VOTER_RECORD_SIZE <= f.usr.size(); at += VOTER_RECORD_SIZE)
            marks += f.usr[at + NAME_SIZE + q] != 0;
        if (q >= questions) {
            if (marks != 0) out += "marks on missing question " + std::to_string(q + 1) + "; ";
            continue;
        }
        QuestionRecord r;
        record_question_decode(reinterpret_cast<const uint8_t*>(f.qst.data()) + q * QUESTION_RECORD_SIZE, &r);
        int sum = 0;
        for (int i = 0; i < record_answer_count(&r); ++i) sum += r.votes[i];
        if (sum != r.total_votes || r.total_votes != marks)
            out += "question " + std::to_string(q + 1) + ": total " + std::to_string(r.total_votes) + ", sum " +
                   std::to_string(sum) + ", marks " + std::to_string(marks) + "; ";
    }
    return out;
}

// The names in the directory that belong to an unfinished change.
std::vector<std::string> change_leftovers(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename();
        if (name == INTENT_FILE || intent_is_temp_name(name)) left.push_back(name);
    }
    return left;
}

// Copies every file of one directory into another.
void copy_files(const std::string& from, const std::string& to) {
    for (const auto& e : std::filesystem::directory_iterator(from))
        std::filesystem::copy(e.path(), to + "/" + e.path().filename().string(),
                              std::filesystem::copy_options::copy_symlinks);
}

// The files as a whole: one of the two states, in agreement.
void expect_whole(const std::string& dir, const Files& before, const Files& after) {
    Files now = read_files(dir);
    EXPECT_TRUE(now == before || now == after) << "a change was torn";
    EXPECT_EQ(disagreements(now), "");
    std::vector<std::string> left = change_leftovers(dir);
    EXPECT_TRUE(std::find(left.begin(), left.end(), INTENT_FILE) == left.end()) << "the change file was left";
}

struct Command {
    const char* name;
    std::vector<std::string> args;
};
void PrintTo(const Command& c, std::ostream* os) {
    *os << c.name;
}

class KilledAdmin : public ::testing::TestWithParam<Command> {};

TEST_P(KilledAdmin, TheNextDoorOrAdminRunMakesTheFilesWhole) {
    const Command& command = GetParam();
    const Files before = fixture_files();
    Files after;
    {
        fixture::TempDir reference;
        write_files(reference.path, before);
        ASSERT_EQ(run_admin(reference.path, command.args).status, 0) << admin_said(reference.path);
        after = read_files(reference.path);
        ASSERT_NE(after, before);
        ASSERT_EQ(disagreements(after), "");
    }
    int kills = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        ASSERT_LT(step, 40) << "the change never ran to its end";
        fixture::TempDir by_door, by_admin;
        write_files(by_door.path, before);
        Ended killed = run_admin(by_door.path, command.args, step);
        if (!killed.killed) {
            EXPECT_EQ(killed.status, 0) << admin_said(by_door.path);
            EXPECT_EQ(read_files(by_door.path), after);
            EXPECT_EQ(change_leftovers(by_door.path), std::vector<std::string>{});
            break;
        }
        ++kills;
        copy_files(by_door.path, by_admin.path);

        // The door comes next; then check repairs what is left (temporary files).
        EXPECT_EQ(door_visit(by_door.path), 0) << fixture::read_file(by_door / "door.err");
        expect_whole(by_door.path, before, after);
        run_admin(by_door.path, {"check", "--repair"});
        EXPECT_EQ(run_admin(by_door.path, {"check"}).status, 0) << admin_said(by_door.path);
        EXPECT_EQ(change_leftovers(by_door.path), std::vector<std::string>{});

        // quib-admin comes next: a reader, then a change, which removes
        // what a stopped run left.
        EXPECT_EQ(run_admin(by_admin.path, {"list"}).status, 0) << admin_said(by_admin.path);
        expect_whole(by_admin.path, before, after);
        EXPECT_EQ(run_admin(by_admin.path, {"reset", "1", "-y"}).status, 0) << admin_said(by_admin.path);
        EXPECT_EQ(change_leftovers(by_admin.path), std::vector<std::string>{});
        EXPECT_EQ(run_admin(by_admin.path, {"check"}).status, 0) << admin_said(by_admin.path);
    }
    EXPECT_GE(kills, 4);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, KilledAdmin,
                         ::testing::Values(Command{"delete", {"delete", "2", "-y"}},
                                           Command{"reset", {"reset", "3", "-y"}},
                                           Command{"edit", {"edit", "2", "--answer", "1", "Yes, of course"}}),
                         [](const ::testing::TestParamInfo<Command>& info) { return info.param.name; });

// The files after a complete run of quib-admin on the fixture; with
// `temp_of`, *step receives the step at which it renamed that file's new
// version in.
Files completed(const std::vector<std::string>& args, const std::string& temp_of = "", int* step = nullptr) {
    fixture::TempDir dir;
    write_files(dir.path, fixture_files());
    EXPECT_EQ(wait_for_end(spawn_admin(dir.path, args, 0, dir / "calls.log")).status, 0) << admin_said(dir.path);
    if (step) *step = kill_shim::call_number(dir / "calls.log", "rename", temp_of);
    return read_files(dir.path);
}

// A door killed at each step while it finishes a change that a killed
// quib-admin left: the next door finishes it.
TEST(KilledDoor, AChangeHalfFinishedByADoorIsFinishedByTheNext) {
    const std::vector<std::string> args{"delete", "2", "-y"};
    const Files before = fixture_files();
    int voters_renamed = -1;
    const Files after = completed(args, "QUIB.USR", &voters_renamed);
    ASSERT_GT(voters_renamed, 0);
    for (int step = 1;; ++step) {
        SCOPED_TRACE("door killed before step " + std::to_string(step));
        ASSERT_LT(step, 20) << "the door never got to its menu";
        fixture::TempDir dir;
        write_files(dir.path, before);
        // Stopped with the questions renamed in and the voters not.
        ASSERT_TRUE(run_admin(dir.path, args, voters_renamed).killed);
        ASSERT_EQ(read_files(dir.path).qst, after.qst);
        int visited = door_visit(dir.path, step);
        if (visited != 0) {
            EXPECT_EQ(visited, -1);
            EXPECT_EQ(door_visit(dir.path), 0) << fixture::read_file(dir / "door.err");
        }
        EXPECT_EQ(read_files(dir.path), after);
        EXPECT_EQ(change_leftovers(dir.path), std::vector<std::string>{});
        EXPECT_EQ(run_admin(dir.path, {"check"}).status, 0) << admin_said(dir.path);
        if (visited == 0) {
            EXPECT_GT(step, 4);  // a rename, a removal and two syncs on the way
            break;
        }
    }
}

// Appends a question with the door's own file code, as the A entry does.
bool add_question_record(int n) {
    ExclusiveFile file;
    if (!open_exclusive(QUESTION_FILE, "a+b", &file)) return false;
    int64_t count = datafile_record_count(&file, QUESTION_RECORD_SIZE);
    bool ok = count >= MAX_QUESTIONS ||
              datafile_write_record(&file, count, reinterpret_cast<const uint8_t*>(question(n, 0).data()),
                                    QUESTION_RECORD_SIZE);
    close_exclusive(&file);
    return ok;
}

// The kit table of a voter process.
IoOps voter_io;

// One voter process (run in the data directory): votes on random questions
// (and now and then adds one) with the door's own file code until a file
// "STOP" appears. Its exit status: 0, or the failure it met.
int voter_process(int number) {
    quib_reset();
    fake_io::install();
    fake_io::use_real_sleep();
    fake_io::use_kit_waits();  // waits queued for the lock, as the door's own table does
    voter_io = *io;
    io = &voter_io;
    str_copy(door_control.user_name, ("Voter Number" + std::to_string(number)).c_str());
    if (!open_voter_record()) return 11;
    std::mt19937 random(static_cast<unsigned>(number) * 7919u + 1u);
    for (int round = 0; access("STOP", F_OK) != 0; ++round) {
        if (random() % 16 == 0 && !add_question_record(100 + number * 1000 + round)) return 12;
        QuestionRecord fresh;
        VoteResult result = vote_count(static_cast<int>(random() % 8), static_cast<int>(random() % 2), "", &fresh, nullptr);
        if (result != VOTE_COUNTED && result != VOTE_ALREADY_GIVEN && result != VOTE_READ_FAILED) return 20 + result;
    }
    return 0;
}

// Voters at work while quib-admin runs one change after another, most of
// them killed at a random step: in the end every question's votes are its
// voters' marks, and check finds nothing once it has cleared what the
// killed runs left.
TEST(RandomKills, VotesAndMarksAgreeAfterManyKilledChanges) {
    fixture::TempDir dir;
    std::string qst;
    for (int n = 1; n <= 6; ++n) qst += question(n, 0);
    fixture::write_file(dir / "QUIB.QST", qst);
    constexpr int kVoters = 6;
    constexpr int kKills = 40;  // admin runs killed, at the least
    std::vector<e2e::Child> voters;
    for (int v = 0; v < kVoters; ++v) {
        voters.push_back(e2e::start_child([v] { return voter_process(v); }, dir.path));
        ASSERT_GT(voters.back().pid, 0);
    }
    std::mt19937 random(20261226);
    int runs = 0, kills = 0;
    auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::steady_clock::now() - start; };
    while (kills < kKills || since() < std::chrono::seconds(1)) {
        if (since() > std::chrono::seconds(60)) {
            ADD_FAILURE() << "only " << kills << " of " << runs << " runs killed in a minute";
            break;
        }
        int questions = static_cast<int>(fixture::read_file(dir / "QUIB.QST").size() / QUESTION_RECORD_SIZE);
        std::string n = std::to_string(1 + random() % std::max(1, std::min(questions, 8)));
        std::vector<std::string> args;
        switch (random() % 3) {
        case 0: args = questions > 3 ? std::vector<std::string>{"delete", n, "-y"} : std::vector<std::string>{"reset", n, "-y"}; break;
        case 1: args = {"reset", n, "-y"}; break;
        default: args = {"edit", n, "--text", "Edited " + std::to_string(runs)}; break;
        }
        int step = random() % 4 == 0 ? 0 : static_cast<int>(1 + random() % 18);
        Ended ended = run_admin(dir.path, args, step);
        ++runs;
        kills += ended.killed;
        EXPECT_TRUE(ended.killed || ended.status == 0 || ended.status == 2) << admin_said(dir.path);
    }
    fixture::write_file(dir / "STOP", "");
    for (e2e::Child& voter : voters) {
        const pid_t pid = voter.pid;
        e2e::ProgramRun ended = e2e::finish_child(voter);
        EXPECT_EQ(ended.status, 0) << "voter process " << pid << ": " << ended.err;
    }
    run_admin(dir.path, {"check", "--repair"});
    EXPECT_EQ(run_admin(dir.path, {"check"}).status, 0) << admin_said(dir.path);
    EXPECT_EQ(disagreements(read_files(dir.path)), "");
    EXPECT_EQ(change_leftovers(dir.path), std::vector<std::string>{});
    int marks = 0;
    std::string usr = fixture::read_file(dir / "QUIB.USR");
    for (char flag : usr) marks += flag == 1;
    EXPECT_GT(marks, 0);  // votes were cast and kept
}


const char kDoorCalls[] = "open,pread,pwrite,fcntl,ftruncate,fdatasync,fsync,rename,unlink,statx,lstat,fstat,close";

// A caller's session: two votes (the second with an answer of his own) and
// an added question, then E; each step is taken only once the screen it
// answers has come. *told receives the questions whose results he was shown.
struct VotingSession {
    e2e::SocketDoor door;
    std::vector<int> told;

    bool send(const std::string& keys) {
        return keys.empty() || write(door.caller, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    // Sends keys once `text` has arrived (after the previous step's).
    bool step(const std::string& text, const std::string& keys) {
        if (!door.wait_for(text, 20)) return false;
        door.received.erase(0, door.received.find(text) + text.size());
        return send(keys);
    }
    // Votes on the first question listed with `answer` keys; its results told.
    bool vote(int question, const std::string& answer) {
        if (!step("[Q]uit.", "1") || !step("[Q] to quit: ", answer)) return false;
        if (!door.wait_for("Press [ENTER] to continue.", 20)) return false;
        if (door.received.find("TOTAL: ") != std::string::npos) told.push_back(question);
        return step("Press [ENTER] to continue.", "\r");
    }
    // Adds a question from the main menu, once it has come.
    bool add() {
        return step(kMenu, "") && dialogue::play(
                                      dialogue::add_question({"Added by Nine", {"Yes", "No"}}),
                                      [this](const std::string& keys) { send(keys); },
                                      [this](const std::string& text) { return step(text, ""); });
    }
    // The whole session; false once the door is gone.
    bool play(const std::string& dir, int kill_at, const std::string& log) {
        bool started;
        {
            kill_shim::Preloaded killer(kill_at, kDoorCalls, log);
            started = door.start(dir, {"-B", "38400", "-P", "0", "-USERNAME", "Voter", "Number9"}, dir + "/door.err");
        }
        return started && step(kMenu, "V") && vote(0, "1\r") && vote(1, "A\rMine\r") && step("[Q]uit.", "Q") &&
               add() && step(kMenu, "E") && door.finish() == 0;
    }
};

// The fixture, question 2 open to answers of the voters' own.
Files session_files() {
    Files f = fixture_files();
    f.qst[QUESTION_RECORD_SIZE + 620] = 1;
    return f;
}

// The voter record of `name`, or "".
std::string voter_of(const Files& f, const std::string& name) {
    for (size_t at = 0; at + VOTER_RECORD_SIZE <= f.usr.size(); at += VOTER_RECORD_SIZE)
        if (f.usr.compare(at, name.size() + 1, name + std::string(1, '\0')) == 0) return f.usr.substr(at, VOTER_RECORD_SIZE);
    return "";
}

class KilledSession : public ::testing::TestWithParam<int> {};

TEST_P(KilledSession, TheVotesToldCountedStayAndTotalsEqualMarks) {
    constexpr int kShards = 4;
    const Files before = session_files();
    int calls = 0;
    {
        fixture::TempDir dir;
        write_files(dir.path, before);
        VotingSession whole;
        ASSERT_TRUE(whole.play(dir.path, 0, dir / "calls.log")) << whole.door.received;
        ASSERT_EQ(whole.told, (std::vector<int>{0, 1}));
        calls = static_cast<int>(fixture::split_lines(fixture::read_file(dir / "calls.log")).size());
        ASSERT_GT(calls, 30);
    }
    int reached = 0;  // runs in which the door had begun talking
    for (int step = 1 + GetParam(); step <= calls; step += kShards) {
        SCOPED_TRACE("killed before file call " + std::to_string(step) + " of " + std::to_string(calls));
        fixture::TempDir dir;
        write_files(dir.path, before);
        VotingSession session;
        session.play(dir.path, step, "");
        session.door.finish();
        reached += session.door.received.empty() ? 0 : 1;
        // The next holder of both files, then the files as they stand.
        EXPECT_EQ(run_admin(dir.path, {"list"}).status, 0) << admin_said(dir.path);
        Files now = read_files(dir.path);
        EXPECT_EQ(disagreements(now), "");
        std::string mine = voter_of(now, "Voter Number9");
        for (int q : session.told) {
            EXPECT_FALSE(mine.empty());
            if (mine.empty()) break;
            EXPECT_EQ(mine[NAME_SIZE + q], 1) << "question " << q + 1 << " told counted";
            QuestionRecord was, is;
            record_question_decode(reinterpret_cast<const uint8_t*>(before.qst.data()) + q * QUESTION_RECORD_SIZE, &was);
            record_question_decode(reinterpret_cast<const uint8_t*>(now.qst.data()) + q * QUESTION_RECORD_SIZE, &is);
            EXPECT_EQ(is.total_votes, was.total_votes + 1) << "question " << q + 1;
        }
        EXPECT_EQ(run_admin(dir.path, {"check"}).status, 0) << admin_said(dir.path);
    }
    EXPECT_GT(reached, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryFileCall, KilledSession, ::testing::Range(0, 4));

}  // namespace
