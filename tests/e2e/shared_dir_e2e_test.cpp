// The data directory shared the way the README allows (root's, sticky,
// writable by everyone), the data files of a user of their own, and files
// another user (65534) planted beside them: a change file, valid or not,
// and temporary files. The real door run as the data files' owner and as
// root, and quib-admin run as root: callers are served from the data files
// as they are, root's repair does no harm, the data files keep their owner
// and content, and every planted file is named with its owner and left
// where it is.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/intent.h"
#include "app/records.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/kill_shim.h"
#include "tests/support/run_program.h"
#include "tests/support/socket_door.h"

namespace {

const char kMenu[] = "option of your choice";

// One question record.
std::string question(const std::string& text, const std::string& creator) {
    QuestionRecord r{};
    memcpy(r.question, text.data(), text.size());
    r.answer_count = 2;
    memcpy(r.answers[0], "Yes", 3);
    memcpy(r.answers[1], "No", 2);
    r.votes[0] = 1;
    r.total_votes = 1;
    memcpy(r.creator, creator.data(), creator.size());
    r.created = 1700000000;
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

// One voter record who voted on question 1.
std::string voter(const std::string& name) {
    std::string b(VOTER_RECORD_SIZE, '\0');
    memcpy(b.data(), name.data(), name.size());
    b[NAME_SIZE] = 1;
    return b;
}

IntentFile entry(const std::string& target, const std::string& temp, const std::string& bytes) {
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    return IntentFile{target, temp, bytes.size(), intent_hash(INTENT_HASH_START, data, bytes.size())};
}

// A user id no account has: the data files' owner.
uid_t made_up_user() {
    for (uid_t uid = 60132; uid < 60200; ++uid)
        if (getpwuid(uid) == nullptr) return uid;
    return 0;
}

struct Owned {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owned&) const = default;
};
Owned owned(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {0, 0, 0};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

class SharedDirE2E : public ::testing::Test {
protected:
    uid_t owner = 0, other = 0;
    std::string dir;
    const std::string qst = question("Best BBS of 1994?", "Sysop");
    const std::string usr = voter("Someone Else");
    const std::string their_qst = question("Who runs this board now?", "Mallory");
    const std::string their_usr = voter("Mallory");
    const char* temp_q = "QUIB.QST.tmp-Pwn3d1";
    const char* temp_u = "QUIB.USR.tmp-Pwn3d2";

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door and plant files as two other users";
        owner = made_up_user();
        other = e2e::nobody_uid();
        if (owner == 0) GTEST_SKIP() << "no free user id for the data files' owner";
        char tmpl[] = "/tmp/quib-shared-dir-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);  // as /tmp: root's, sticky, anyone may add files
        e2e::RunOptions as_owner;
        as_owner.uid = owner;
        const int help = e2e::run_program(QUIB_PATH, {"-HELP"}, dir, as_owner).status;
        if (help == 127 || help == 126) GTEST_SKIP() << "user " << owner << " cannot run " << QUIB_PATH;
        put("QUIB.QST", qst, owner);
        put("QUIB.USR", usr, owner);
        put("DOOR.SYS", fixture::sample("synchronet-dos/DOOR.SYS"), owner);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes a file owned by `uid`, mode 0644.
    void put(const std::string& name, const std::string& bytes, uid_t uid) {
        fixture::write_file(path(name), bytes);
        ASSERT_EQ(chown(path(name).c_str(), uid, uid), 0);
        ASSERT_EQ(chmod(path(name).c_str(), 0644), 0);
    }
    // The change file that would put the planted poll in.
    std::string their_change() const {
        return intent_encode(Intent{"delete 1", {entry("QUIB.QST", temp_q, their_qst), entry("QUIB.USR", temp_u, their_usr)}});
    }
    // A caller in, to the question list and out again, the door run as
    // `uid`; its errorlevel, and what the caller saw in `seen`.
    int visit(uid_t uid, std::string* seen) {
        e2e::SocketDoor door;
        door.uid = uid;
        if (!door.start(dir, {}, path("door.err"))) return -3;
        bool menu = door.wait_for(kMenu);
        if (menu && write(door.caller, "V", 1) == 1) door.wait_for("[Q]uit.", 5);
        if (menu && write(door.caller, "Q", 1) == 1 && door.wait_for(kMenu, 5)) {
            if (write(door.caller, "E", 1) != 1) return -4;
        }
        int status = door.finish();
        *seen = door.received;
        return status;
    }
    e2e::ProgramRun admin(const std::vector<std::string>& args) {
        std::vector<std::string> all{"-d", dir};
        all.insert(all.end(), args.begin(), args.end());
        return e2e::run_program(QUIB_ADMIN_PATH, all, dir);
    }
};

// Every way the other user may plant a change: each time the door (as the
// owner, then as root) serves its caller from the files as they are, root's
// check names each planted file and whose it is, root's repair changes
// nothing, and the planted files stay where they are.
TEST_F(SharedDirE2E, PlantedChangesLeaveCallersServedAndRootsRepairHarmless) {
    struct Case {
        const char* name;
        bool change_valid;  // the change file names the planted files with their sizes and hashes
        bool temps;         // the new versions it names are planted too
    } cases[] = {
        {"a valid change file with its new versions", true, true},
        {"a change file naming new versions that are not there", true, false},
        {"a change file that is not one, beside stray new versions", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"QUIB.CHG", temp_q, temp_u, "QUIB.LOG"}) std::filesystem::remove(path(name));
        put("QUIB.QST", qst, owner);
        put("QUIB.USR", usr, owner);
        put("QUIB.CHG", c.change_valid ? their_change() : "QUIB.CHG 1\nwhat x\nnot a change\n", other);
        std::vector<std::string> planted{"QUIB.CHG"};
        if (c.temps) {
            put(temp_q, their_qst, other);
            put(temp_u, their_usr, other);
            planted.push_back(temp_q);
            planted.push_back(temp_u);
        }

        std::string seen;
        EXPECT_EQ(visit(owner, &seen), 0) << fixture::read_file(path("door.err"));
        EXPECT_EQ(seen.find("Unable to access"), std::string::npos) << seen;
        EXPECT_NE(seen.find("Best BBS of 1994?"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Who runs this board now?"), std::string::npos);
        const std::string log = fixture::read_file(path("QUIB.LOG"));
        if (c.change_valid) {
            EXPECT_NE(log.find(path("QUIB.CHG") + " is set aside, owned by user 65534"), std::string::npos) << log;
        }
        // The caller's voter record was added; nothing else changed.
        EXPECT_EQ(fixture::read_file(path("QUIB.QST")), qst);
        EXPECT_EQ(fixture::read_file(path("QUIB.USR")).substr(0, usr.size()), usr);

        e2e::ProgramRun checked = admin({"check"});
        EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
        for (const std::string& name : planted) {
            EXPECT_NE(checked.out.find(path(name) + ": set aside, owned by user 65534"), std::string::npos)
                << name << "\n" << checked.out;
        }
        EXPECT_EQ(checked.out.find("--repair: change"), std::string::npos) << checked.out;
        const std::string usr_now = fixture::read_file(path("QUIB.USR"));
        e2e::ProgramRun repaired = admin({"check", "--repair"});
        EXPECT_EQ(fixture::read_file(path("QUIB.QST")), qst) << repaired.out << repaired.err;
        EXPECT_EQ(fixture::read_file(path("QUIB.USR")), usr_now);

        EXPECT_EQ(visit(0, &seen), 0) << fixture::read_file(path("door.err"));  // a door run as root
        EXPECT_NE(seen.find("Best BBS of 1994?"), std::string::npos) << seen;
        EXPECT_EQ(fixture::read_file(path("QUIB.QST")), qst);

        for (const char* name : {"QUIB.QST", "QUIB.USR"}) {
            Owned o = owned(path(name));
            EXPECT_EQ(o.uid, owner) << name;
            EXPECT_EQ(o.gid, owner) << name;
            EXPECT_EQ(o.mode, 0644u) << name;
        }
        for (const std::string& name : planted) EXPECT_EQ(owned(path(name)).uid, other) << name << " moved or removed";
        EXPECT_EQ(fixture::read_file(path(temp_q)), c.temps ? their_qst : "");
    }
}

// Stray temporary files of the other user's: check names them, and neither
// --repair nor the next change removes them; the owner's own are removed.
TEST_F(SharedDirE2E, AnotherUsersStrayFilesAreNamedAndKept) {
    put("QUIB.QST.tmp-abc123", "left by a stopped edit", owner);
    put(temp_u, their_usr, other);
    e2e::ProgramRun checked = admin({"check"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("QUIB.QST.tmp-abc123: temporary file left by a run that was stopped"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find(path(temp_u) + ": set aside, owned by user 65534"), std::string::npos) << checked.out;
    EXPECT_EQ(admin({"reset", "1", "-y"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(path("QUIB.QST.tmp-abc123")));
    EXPECT_EQ(owned(path(temp_u)).uid, other);
    EXPECT_EQ(owned(path("QUIB.QST")), (Owned{owner, owner, 0644}));
}

// The dry run tells what a start would set aside: another user's change
// file and log, each with its owner; the real start then logs nothing into
// the planted log and says why.
TEST_F(SharedDirE2E, TheDryRunAndTheStartNameAnotherUsersChangeFileAndLog) {
    put("QUIB.CHG", their_change(), other);
    put("QUIB.LOG", "planted\n", other);
    ASSERT_EQ(chmod(path("QUIB.LOG").c_str(), 0666), 0);  // anyone may write it: only its owner keeps the door out
    e2e::RunOptions as_owner;
    as_owner.uid = owner;
    e2e::ProgramRun run = e2e::run_program(QUIB_PATH, {"-CHECK", "-D", dir}, dir, as_owner);
    EXPECT_NE(run.out.find("warning QUIB.CHG: " + path("QUIB.CHG") + " is set aside, owned by user 65534"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("warning Log: " + path("QUIB.LOG") + " belongs to user 65534"), std::string::npos)
        << run.out;

    std::string seen;
    EXPECT_EQ(visit(owner, &seen), 0);
    EXPECT_EQ(fixture::read_file(path("QUIB.LOG")), "planted\n");
    // Where the kernel keeps others' files in a sticky directory from an
    // open that may create (fs.protected_regular), it refuses first.
    const std::string err = fixture::read_file(path("door.err"));
    EXPECT_TRUE(err.find("Not logging: the log file belongs to user 65534 (") != std::string::npos ||
                (fixture::read_file("/proc/sys/fs/protected_regular") != "0\n" &&
                 err.find("Permission denied") != std::string::npos))
        << err;
}

// Root's own change, stopped once its change file is in place: the change
// file and the new versions are the data files' owner's, so a door run as
// that owner finishes it, and the files keep owner, group and mode.
TEST_F(SharedDirE2E, RootsChangeStoppedHalfwayIsTheOwnersToFinish) {
    put("QUIB.QST", qst + question("Second question", "Sysop"), owner);
    const std::string log = path("calls.log");
    const char calls[] = "mkostemp,write,fsync,rename,unlink";
    pid_t pid = e2e::spawn_admin(dir, {"delete", "1", "-y"}, [&] { kill_shim::preload(0, calls, log); });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fixture::read_file(path("admin.err"));
    const std::string after_q = fixture::read_file(path("QUIB.QST"));
    // The step just after the change file was renamed into place.
    const int step = kill_shim::call_number(log, "rename", "QUIB.CHG") + 1;
    ASSERT_GT(step, 1) << fixture::read_file(log);

    put("QUIB.QST", qst + question("Second question", "Sysop"), owner);
    put("QUIB.USR", usr, owner);
    std::filesystem::remove(log);
    pid = e2e::spawn_admin(dir, {"delete", "1", "-y"}, [&] { kill_shim::preload(step, calls); });
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "not stopped at step " << step;
    ASSERT_TRUE(std::filesystem::exists(path("QUIB.CHG")));
    EXPECT_EQ(owned(path("QUIB.CHG")), (Owned{owner, owner, 0644}));
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        if (intent_is_temp_name(name)) {
            EXPECT_EQ(owned(e.path()), (Owned{owner, owner, 0644})) << name;
        }
    }

    std::string seen;
    EXPECT_EQ(visit(owner, &seen), 0) << fixture::read_file(path("door.err"));
    EXPECT_FALSE(std::filesystem::exists(path("QUIB.CHG")));
    EXPECT_EQ(fixture::read_file(path("QUIB.QST")), after_q);
    for (const char* name : {"QUIB.QST", "QUIB.USR"}) EXPECT_EQ(owned(path(name)), (Owned{owner, owner, 0644})) << name;
}

}  // namespace
