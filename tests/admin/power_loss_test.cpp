// Power lost at every sync point of a vote, an added answer, an added
// question, quib-admin's delete, reset and edit, and the settling of a
// change or of a vote that a stopped run left (the double of
// tests/support/power_loss.h gives every directory such a loss can
// leave). After each, the next holder of both files comes (a node's open
// of the pair), then quib-admin: what the caller or sysop was told is
// stored, the files are as before the operation or as after it, check
// --repair has only temporary files to remove, and check is then clean.
// The walk catches a planted missing fsync and a planted missing directory
// sync. Without SyncVotes a vote is not synced, and what a power loss can
// cost it is shown.
#include <unistd.h>

#include <functional>

#include "admin/cli.h"
#include "admin/host.h"
#include "app/add.h"
#include "app/datafile.h"
#include "app/intent.h"
#include "app/journal.h"
#include "app/quib.h"
#include "app/vote.h"
#include "kit/start/kit_reset.h"
#include "kit/tessaline.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/caller_dialogue.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fake_app_io.h"
#include "tests/support/fakes.h"
#include "tests/support/power_loss.h"
#include "tests/support/stopped_runs.h"

namespace {

// The two data files.
struct Files {
    std::string qst, usr;
    bool operator==(const Files&) const = default;
};

Files read_files(const std::string& dir) {
    return {fixture::read_file(dir + "/QUIB.QST"), fixture::read_file(dir + "/QUIB.USR")};
}

void write_files(const std::string& dir, const Files& f) {
    fixture::write_file(dir + "/QUIB.QST", f.qst);
    fixture::write_file(dir + "/QUIB.USR", f.usr);
}

std::string question(int n, int yes, int no, bool add_allowed) {
    QuestionRecord r = make_question("Question " + std::to_string(n), {"Yes", "No"}, {yes, no}, add_allowed);
    r.created += n;
    return encode_question(r);
}

// Four questions (the second open to voters' own answers) and three voters
// whose marks agree with the counts.
Files start_files() {
    Files f;
    f.qst = question(1, 2, 0, false) + question(2, 1, 1, true) + question(3, 1, 0, false) + question(4, 0, 0, false);
    f.usr = voter_bytes("Voter Number0", {0, 1, 2}) + voter_bytes("Voter Number1", {0, 1}) +
            voter_bytes("Voter Number2", {});
    return f;
}

// One operation, as a walk runs it in its directory (the current one for
// the door, -d for quib-admin): true when it told the caller or the sysop
// it was done.
using Operation = std::function<bool(const std::string& dir)>;

// A fresh kit and door state for one run in the current directory.
void fresh_session(bool durable) {
    kit_reset();
    fake::clock_install();
    fake::link_install();
    quib_reset();
    fake_io::install();
    admin_host_reset();
    journal_set_durable(durable);
}

// Voter Number2 votes on question `q` (with an answer of his own when
// `own` is given).
Operation vote(int q, const char* own = nullptr) {
    return [q, own](const std::string&) {
        str_copy(door_control.user_name, "Voter Number2");
        if (!open_voter_record()) return false;
        QuestionRecord fresh;
        return vote_count(q, own ? -1 : 0, own ? own : "", &fresh, nullptr) == VOTE_COUNTED;
    };
}

// Voter Number2 adds a question through the A entry.
bool add(const std::string&) {
    str_copy(door_control.user_name, "Voter Number2");
    fake_io::play(add_question, dialogue::add_question_keys({"Is it new?", {"Yes", "No"}}));
    return !fake_io::log_lines().empty();
}

// quib-admin with `args` on the directory.
Operation admin(std::vector<std::string> args) {
    return [args](const std::string& dir) {
        std::vector<std::string> full{"-d", dir};
        full.insert(full.end(), args.begin(), args.end());
        std::string out, err;
        return admin_run(full, false, &out, &err) == 0;
    };
}

// A node's open of the pair (also as an operation walked).
bool node_opens_both(const std::string&) {
    ExclusiveFile questions, voters;
    bool opened = open_exclusive_pair(QUESTION_FILE, &questions, VOTER_FILE, &voters) == 0;
    journal_release();
    close_exclusive(&voters);
    close_exclusive(&questions);
    return opened;
}

// The next holder of both files: a node's open of the pair.
void node_holds_both(const std::string& dir) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    fresh_session(false);
    EXPECT_TRUE(node_opens_both(dir));
    journal_reset();
    ASSERT_EQ(chdir(here), 0);
}

// What a stopped run left beside the data files, put in the directory.
using Leftover = std::function<void(const std::string& dir)>;

// Runs `body` in a fresh session in a directory holding `before` (and what
// `extra` puts there); the files it leaves.
Files run_in(const Files& before, bool durable, const Leftover& extra,
             const std::function<void(const std::string& dir)>& body) {
    fixture::TempDir dir;
    write_files(dir.path, before);
    if (extra) extra(dir.path);
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    fresh_session(durable);
    body(dir.path);
    EXPECT_EQ(chdir(here), 0);
    return read_files(dir.path);
}

// Runs `op` in a directory holding `before` (taken as on the disk) under
// the double; the points it gave.
std::vector<power_loss::Point> walk(const Files& before, const Operation& op, bool durable,
                                    power_loss::Plant plant = {}, const Leftover& extra = {}) {
    std::vector<power_loss::Point> points;
    run_in(before, durable, extra, [&](const std::string& dir) {
        power_loss::Disk disk(dir, plant);
        if (op(dir)) disk.told();
        disk.end();
        points = disk.points();
    });
    return points;
}

// The files once `op` has run to its end (no power lost).
Files completed(const Files& before, const Operation& op, bool durable, const Leftover& extra = {}) {
    return run_in(before, durable, extra, [&](const std::string& dir) {
        EXPECT_TRUE(op(dir));
        journal_reset();
    });
}

// What is wrong with one image once the next holder has come; "" if nothing.
std::string judge(const power_loss::Image& image, bool told, const Files& before, const Files& after) {
    fixture::TempDir dir;
    power_loss::materialize(image, dir.path);
    node_holds_both(dir.path);
    Files now = read_files(dir.path);
    if (told && now != after) return "told, but the files are not as after it";
    if (now != before && now != after) return "the files are neither as before nor as after";
    std::string out, err;
    admin_run({"-d", dir.path, "check", "--repair"}, false, &out, &err);
    for (const std::string& line : fixture::split_lines(out))
        if (line.find("temporary file") == std::string::npos && line.find("problem") == std::string::npos &&
            line != "no problems found")
            return "check --repair had more to do than temporary files: " + line;
    if (!(read_files(dir.path) == now)) return "check --repair changed the data files";
    out.clear();
    if (admin_run({"-d", dir.path, "check"}, false, &out, &err) != 0) return "check is not clean: " + out;
    return "";
}

// Every image of every point judged; the problems found, one line each.
std::vector<std::string> problems(const std::vector<power_loss::Point>& points, const Files& before,
                                  const Files& after) {
    std::vector<std::string> found;
    for (const power_loss::Point& p : points)
        for (const power_loss::Image& image : p.images) {
            std::string problem = judge(image, p.told, before, after);
            if (!problem.empty()) found.push_back(image.label + ": " + problem);
        }
    return found;
}

size_t image_count(const std::vector<power_loss::Point>& points) {
    size_t n = 0;
    for (const power_loss::Point& p : points) n += p.images.size();
    return n;
}

// Every image of every point judged sound (the first few problems named).
void expect_sound(const std::vector<power_loss::Point>& points, const Files& before, const Files& after) {
    std::vector<std::string> found = problems(points, before, after);
    for (size_t i = 0; i < found.size() && i < 5; ++i) ADD_FAILURE() << found[i];
    EXPECT_EQ(found.size(), 0u) << "of " << image_count(points) << " images";
}

struct Walked {
    const char* name;
    Operation op;
    bool durable;  // SyncVotes
};
void PrintTo(const Walked& r, std::ostream* os) {
    *os << r.name;
}

class PowerLoss : public ::testing::TestWithParam<Walked> {};

TEST_P(PowerLoss, WhatWasToldIsStoredAndTheFilesAreBeforeOrAfter) {
    const Walked& run = GetParam();
    const Files before = start_files();
    const Files after = completed(before, run.op, run.durable);
    ASSERT_NE(after, before);
    std::vector<power_loss::Point> points = walk(before, run.op, run.durable);
    ASSERT_GE(points.size(), 2u);  // a sync point at least, and the end
    EXPECT_TRUE(points.back().told);
    expect_sound(points, before, after);
}

INSTANTIATE_TEST_SUITE_P(
    EverySyncPoint, PowerLoss,
    ::testing::Values(Walked{"vote", vote(2), true}, Walked{"added_answer", vote(1, "Mine"), true},
                      Walked{"added_question", add, true}, Walked{"delete", admin({"delete", "2", "-y"}), false},
                      Walked{"reset", admin({"reset", "1", "-y"}), false},
                      Walked{"edit", admin({"edit", "3", "--answer", "2", "Not at all"}), false}),
    [](const ::testing::TestParamInfo<Walked>& info) { return info.param.name; });

// The states a stopped run leaves for the next holder to settle, and their
// settling walked in turn: quib-admin's delete with its change file in
// place, and a vote with its question written and its flag not.
Files deleted_second() {
    Files f = start_files();
    Files d;
    d.qst = f.qst.substr(0, QUESTION_RECORD_SIZE) + f.qst.substr(2 * QUESTION_RECORD_SIZE);
    d.usr = voter_bytes("Voter Number0", {0, 1}) + voter_bytes("Voter Number1", {0}) + voter_bytes("Voter Number2", {});
    return d;
}

void change_left(const std::string& dir) {
    Files next = deleted_second();
    fixture::write_file(dir + "/QUIB.QST.tmp-aaaaaa", next.qst);
    fixture::write_file(dir + "/QUIB.USR.tmp-bbbbbb", next.usr);
    Intent intent{"delete 2", {intent_entry("QUIB.QST", "QUIB.QST.tmp-aaaaaa", next.qst),
                               intent_entry("QUIB.USR", "QUIB.USR.tmp-bbbbbb", next.usr)}};
    fixture::write_file(dir + "/QUIB.CHG", intent_encode(intent));
}

// Voter Number2's vote for Yes on question 4, stopped between its writes.
Files half_vote(Files f) {
    QuestionRecord r = decode_question(f.qst, 3);
    ++r.votes[0];
    ++r.total_votes;
    f.qst.replace(3 * QUESTION_RECORD_SIZE, QUESTION_RECORD_SIZE, encode_question(r));
    return f;
}

void vote_left(const std::string& dir) {
    Files before = start_files(), counted = half_vote(before);
    JournalEntry e = journal_entry(3, 2, before.qst.substr(3 * QUESTION_RECORD_SIZE),
                                   counted.qst.substr(3 * QUESTION_RECORD_SIZE),
                                   before.usr.substr(2 * VOTER_RECORD_SIZE), voter_bytes("Voter Number2", {3}));
    fixture::write_file(dir + "/QUIB.JNL", journal_bytes(e));
    write_files(dir, counted);
}

TEST(PowerLossSettling, AChangeLeftByQuibAdminIsFinishedWhateverTheLoss) {
    const Files before = start_files();
    const Files after = completed(before, node_opens_both, false, change_left);
    ASSERT_EQ(after, deleted_second());
    std::vector<power_loss::Point> points = walk(before, node_opens_both, false, {}, change_left);
    ASSERT_GE(points.size(), 3u);
    expect_sound(points, before, after);
}

TEST(PowerLossSettling, AVoteLeftHalfWrittenIsFinishedWhateverTheLoss) {
    const Files before = half_vote(start_files());
    Files after = before;
    after.usr.replace(2 * VOTER_RECORD_SIZE, VOTER_RECORD_SIZE, voter_bytes("Voter Number2", {3}));
    ASSERT_EQ(completed(before, node_opens_both, true, vote_left), after);
    std::vector<power_loss::Point> points = walk(before, node_opens_both, true, {}, vote_left);
    ASSERT_GE(points.size(), 2u);
    // The vote counted without its flag is no state to come back to: after it only.
    expect_sound(points, after, after);
}

// The walk itself, with a fault planted: a sync the code makes left out.
TEST(PowerLossPlanted, AMissingFsyncOfANewVersionIsCaught) {
    const Files before = start_files();
    const Operation op = admin({"delete", "2", "-y"});
    const Files after = completed(before, op, false);
    std::vector<power_loss::Point> points = walk(before, op, false, power_loss::Plant{".tmp-", 0});
    EXPECT_FALSE(problems(points, before, after).empty());
}

TEST(PowerLossPlanted, AMissingDirectorySyncInTheChangeRecoveryIsCaught) {
    const Files before = start_files();
    const Files after = completed(before, node_opens_both, false, change_left);
    // The recovery's first directory sync: after its renames, before the change file goes.
    std::vector<power_loss::Point> points = walk(before, node_opens_both, false, power_loss::Plant{"", 1}, change_left);
    EXPECT_FALSE(problems(points, before, after).empty());
}

// Without SyncVotes nothing of a vote is synced: a power loss can lose it,
// or leave it counted without its flag (or the flag without it), which
// check then reports; every other record stands.
TEST(PowerLossUnsynced, AVoteCanBeLostOrLeftHalfButNothingElse) {
    const Files before = start_files();
    const Operation op = vote(2);
    const Files after = completed(before, op, false);
    std::vector<power_loss::Point> points = walk(before, op, false);
    int lost = 0, kept = 0, half = 0;
    for (const power_loss::Point& p : points)
        for (const power_loss::Image& image : p.images) {
            fixture::TempDir dir;
            power_loss::materialize(image, dir.path);
            node_holds_both(dir.path);
            Files now = read_files(dir.path);
            ASSERT_EQ(now.qst.size(), before.qst.size()) << image.label;
            ASSERT_EQ(now.usr.size(), before.usr.size()) << image.label;
            // Records other than the vote's two are as they were.
            for (size_t q = 0; q < 4; ++q) {
                if (q == 2) continue;
                EXPECT_EQ(now.qst.substr(q * QUESTION_RECORD_SIZE, QUESTION_RECORD_SIZE),
                          before.qst.substr(q * QUESTION_RECORD_SIZE, QUESTION_RECORD_SIZE))
                    << image.label;
            }
            EXPECT_EQ(now.usr.substr(0, 2 * VOTER_RECORD_SIZE), before.usr.substr(0, 2 * VOTER_RECORD_SIZE));
            if (now == before) {
                ++lost;
            } else if (now == after) {
                ++kept;
            } else {
                ++half;
            }
        }
    EXPECT_GT(lost, 0);
    EXPECT_GT(kept, 0);
    EXPECT_GT(half, 0);  // the cost: no sync, no order between the two files on the disk
    RecordProperty("lost", lost);
    RecordProperty("kept", kept);
    RecordProperty("half", half);
}

}  // namespace
