// The real door's dry run (quib -CHECK) on a node directory: what it finds
// and would do, its exit status, and that it leaves every file as it was
// and the caller's line untouched.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/pty_door.h"
#include "tests/support/run_program.h"
#include "tests/support/socket_door.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// DOOR32.SYS of a socket BBS naming descriptor `handle`.
std::string door32(int handle) {
    std::string text = fixture::sample("maximus-ng/door32.sys");
    return text.replace(text.find("\n5\n"), 3, "\n" + std::to_string(handle) + "\n");
}

// A sound question record: one answer, no votes, empty texts.
std::string question() {
    std::string record(664, '\0');
    record[552] = 1;  // the answer count, little-endian
    return record;
}

// A node directory with a door.cfg (one line warned of) and both data
// files, and the caller's socket a BBS would hand over.
struct Node {
    fixture::TempDir dir;
    int caller[2] = {-1, -1};  // [0] the BBS's end, [1] the door's

    Node() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
        fixture::write_file(dir / "door.cfg", "Node 3\nMaximumDoorTime -30\n");
        fixture::write_file(dir / "QUIB.QST", question() + question());
        fixture::write_file(dir / "QUIB.USR", std::string(236, '\0'));
    }
    ~Node() {
        for (int fd : caller) close(fd);
    }

    // quib -CHECK -D DIR in the node directory, the caller's socket handed
    // over as descriptor 5; the directory must be as it was afterwards.
    e2e::ProgramRun check(e2e::RunOptions options = {}) {
        options.fds.push_back({5, caller[1]});
        std::string before = e2e::directory_state(dir.path);
        e2e::ProgramRun run = e2e::run_program(QUIB_PATH, {"-CHECK", "-D", dir.path}, dir.path, options);
        EXPECT_EQ(e2e::directory_state(dir.path), before) << "the dry run changed the node directory";
        return run;
    }
};

TEST(CheckE2E, AGoodNodeIsToldLineByLineAndRuns) {
    Node node;
    fixture::write_file(node.dir / "DOOR32.SYS", door32(5));
    e2e::ProgramRun run = node.check();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::string& d = node.dir.path;
    for (const std::string& line : std::vector<std::string>{
             "ok      Configuration: " + d + "/door.cfg\n",
             "warning door.cfg:2: MaximumDoorTime \"-30\": not a number from 0 to 65535; 30 is used; correct the "
             "line or remove it\n",
             "ok      Drop file: " + d + "/DOOR32.SYS (DOOR32.SYS): caller Jane Q. Tester, 45 minutes left "
                 "(30 in the door: its maximum time), node 3\n",
             "ok      Line: descriptor 5, a connected socket at 38400 bps (DOOR32.SYS comm type 2: the caller is "
                 "on socket 5)\n",
             "ok      Log: " + d + "/QUIB.LOG, made at the first start\n",
             "ok      Console socket: " + d + "/quib.node3.sock, can be made\n",
             "ok      " + d + "/QUIB.QST: 2 whole records of 664 bytes; readable and writable\n",
             "ok      " + d + "/QUIB.USR: 1 whole record of 236 bytes; readable and writable\n",
             std::string("A real start would run.\n"),
         })
        EXPECT_THAT(run.out, HasSubstr(line));
    EXPECT_THAT(run.out, Not(HasSubstr("warning QUIB.")));
    // Nothing went to the caller: the BBS's end has nothing to read.
    char byte;
    EXPECT_EQ(recv(node.caller[0], &byte, 1, MSG_DONTWAIT), -1);
}

// A data file whose records break the layout's rules (random bytes here)
// is warned of, naming the first bad record; the door still runs.
TEST(CheckE2E, ADataFileOfRandomBytesIsWarnedOf) {
    Node node;
    fixture::write_file(node.dir / "DOOR32.SYS", door32(5));
    std::mt19937 random(33);
    std::string bytes(3 * 664 + 100, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    fixture::write_file(node.dir / "QUIB.QST", bytes);
    e2e::ProgramRun run = node.check();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("warning QUIB.QST: question 1: answer count "));
    EXPECT_THAT(run.out, HasSubstr(" is not 1 to 15 (and 2 more questions break the rules); the door may show or "
                                   "count them wrongly; run quib-admin check\n"));
    EXPECT_THAT(run.out, HasSubstr("A real start would run.\n"));
}

// A stored text holding control characters (shown to callers as '?') is
// named as quib-admin check names it.
TEST(CheckE2E, AStoredTextWithControlCharactersIsWarnedOf) {
    Node node;
    fixture::write_file(node.dir / "DOOR32.SYS", door32(5));
    std::string record = question();
    record.replace(0, 8, "Tea\x1b[2J?");
    fixture::write_file(node.dir / "QUIB.QST", question() + record);
    e2e::ProgramRun run = node.check();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("warning QUIB.QST: question 2: question text holds 1 control character (shown "
                                   "to callers as '?'); the door may show or count them wrongly; run quib-admin "
                                   "check\n"));
}

// Each of these makes a real start fail: the dry run says why and ends with 1.
TEST(CheckE2E, WhatWouldStopARealStartEndsTheCheckWithOne) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& dir, e2e::RunOptions* options);
        const char* line;
    } cases[] = {
        {"no drop file", [](const std::string&, e2e::RunOptions*) {}, "FAILS   Drop file: none: searched "},
        {"a DOOR32.SYS naming a closed socket, standard input on /dev/null",
         [](const std::string& dir, e2e::RunOptions*) { fixture::write_file(dir + "/DOOR32.SYS", door32(47)); },
         "FAILS   Line: standard input and output at 38400 bps (DOOR32.SYS line 2 names descriptor 47, which is not "
         "open: the BBS did not hand its socket over, so a real start takes the caller to be on standard input and "
         "output): standard input is /dev/null"},
        {"an unreadable data file",
         [](const std::string& dir, e2e::RunOptions* options) {
             fixture::write_file(dir + "/DOOR32.SYS", door32(5));
             chmod((dir + "/QUIB.QST").c_str(), 0);
             if (geteuid() == 0) {
                 // Root reads anything: the door runs as a user of its own.
                 options->uid = e2e::nobody_uid();
                 for (const char* name : {"", "/door.cfg", "/DOOR32.SYS", "/QUIB.QST", "/QUIB.USR"})
                     ASSERT_EQ(chown((dir + name).c_str(), options->uid, options->uid), 0);
             }
         },
         "/QUIB.QST: cannot be opened for reading and writing (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        e2e::RunOptions options;
        c.prepare(node.dir.path, &options);
        e2e::ProgramRun run = node.check(options);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        // A line on standard input and output gets the report on standard error.
        EXPECT_THAT(run.out + run.err, HasSubstr(c.line));
        EXPECT_THAT(run.out + run.err, HasSubstr("A real start would fail: see the line marked FAILS.\n"));
    }
}

// How the caller reaches the door in a start of the tests below.
enum Caller {
    CALLER_SOCKET,    // a socket pair on standard input and output; the caller leaves with E at the menu
    CALLER_DEV_NULL,  // standard input /dev/null, as a sysop's shell script might leave it
};

// One start of the door in a node directory, dry or real: its exit
// status and everything it said (to the caller's line, standard output,
// standard error).
struct Start {
    int status = -1;
    std::string said;
};

Start start_door(const std::string& dir, const std::vector<std::string>& args, Caller caller, bool stdio, uid_t uid,
                 bool dry) {
    std::vector<std::string> argv = args;
    if (dry) argv.insert(argv.begin(), "-CHECK");
    Start start;
    if (caller == CALLER_DEV_NULL) {
        if (stdio) argv.insert(argv.begin(), "-STDIO");
        e2e::RunOptions options;
        options.uid = uid;
        e2e::ProgramRun run = e2e::run_program(QUIB_PATH, argv, dir, options);
        start.status = run.status;
        start.said = run.out + run.err;
        return start;
    }
    fixture::TempDir scratch;  // standard error, outside the node directory
    chmod(scratch.path.c_str(), 0777);
    e2e::SocketDoor door;
    door.stdio_option = stdio;
    door.uid = uid;
    EXPECT_TRUE(door.start(dir, argv, scratch / "stderr"));
    if (!dry && door.wait_for("option of your choice")) {
        EXPECT_EQ(write(door.caller, "E", 1), 1);
    }
    start.status = door.finish();
    start.said = door.received + fixture::read_file(scratch / "stderr");
    return start;
}

// The user a test's door runs as: root reads and writes anything, so a test
// run as root starts the door as "nobody", owning the files `owned`.
uid_t door_user(const std::string& dir, const std::vector<std::string>& owned) {
    if (geteuid() != 0) return 0;
    uid_t uid = e2e::nobody_uid();
    chmod(dir.c_str(), 0755);
    for (const std::string& name : owned) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), F_OK) != 0) fixture::write_file(path, "");
        EXPECT_EQ(chown(path.c_str(), uid, uid), 0) << path;
    }
    return uid;
}

// A dry run says what a real start from the same place does: the same
// verdict (a dry run's 1 where the real start fails) and the same reason.
TEST(CheckE2E, TheDryRunAgreesWithARealStartFromTheSamePlace) {
    struct Case {
        const char* name;
        Caller caller;
        bool stdio;
        // Fills the node directory; returns the user the door runs as.
        uid_t (*prepare)(const std::string& dir);
        int check_status;
        std::string check_line;  // in the dry run's report ("DIR" stands for the node directory)
        int start_status;
        std::string start_text;  // what the real start says, or the log's line
    } cases[] = {
        {"a drop file that cannot be written back", CALLER_SOCKET, true,
         [](const std::string& dir) {
             fixture::write_file(dir + "/DOOR.SYS", fixture::sample("maximus-ng/Door.Sys"));
             // Neither the directory (for a new file) nor the file (in place) can be written.
             uid_t uid = door_user(dir, {"QUIB.QST", "QUIB.USR", "QUIB.LOG"});
             if (uid == 0) {
                 chmod((dir + "/DOOR.SYS").c_str(), 0444);
                 chmod(dir.c_str(), 0555);
             }
             return uid;
         },
         1,
         "FAILS   Write-back: DIR/DOOR.SYS cannot be written back: DIR takes no new file (Permission denied) and the "
         "file cannot be written (Permission denied); a real start ends its session with \"Cannot write back "
         "DIR/DOOR.SYS: Permission denied\"; make DIR writable by ",
         0, "Cannot write back DIR/DOOR.SYS: Permission denied"},
        {"a DOOR32.SYS naming a socket the door did not get", CALLER_SOCKET, false,
         [](const std::string& dir) {
             fixture::write_file(dir + "/DOOR32.SYS", door32(47));
             return uid_t{0};
         },
         0,
         "note    Line: standard input and output at 38400 bps (DOOR32.SYS line 2 names descriptor 47, which is not "
         "open: the BBS did not hand its socket over, so a real start takes the caller to be on standard input and "
         "output)\n",
         0, "option of your choice"},
        {"-STDIO with standard input on /dev/null", CALLER_DEV_NULL, true,
         [](const std::string& dir) {
             fixture::write_file(dir + "/DOOR.SYS", fixture::sample("maximus-ng/Door.Sys"));
             return uid_t{0};
         },
         1,
         "FAILS   Line: standard input and output at 38400 bps: standard input is /dev/null, so a real start ends at "
         "once with \"Carrier lost\" (errorlevel 1); start the door with the caller's connection there\n",
         1, "Carrier lost, exiting door"},
        {"a drop file with a second name", CALLER_SOCKET, true,
         [](const std::string& dir) {
             fixture::write_file(dir + "/DOOR.SYS", fixture::sample("maximus-ng/Door.Sys"));
             EXPECT_EQ(link((dir + "/DOOR.SYS").c_str(), (dir + "/bbs-copy").c_str()), 0);
             return uid_t{0};
         },
         0,
         "warning Write-back: DIR/DOOR.SYS is a file with 2 names (a hard link to it was made), so a real start "
         "leaves it as it is at exit (\"Will not write back\"); have the BBS write the file there itself\n",
         0, "Will not write back DIR/DOOR.SYS: it is a file with 2 names (a hard link to it was made); set aside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir node;
        const uid_t uid = c.prepare(node.path);
        auto here = [&](std::string text) {
            for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, node.path);
            return text;
        };
        const std::vector<std::string> args{"-D", node.path, "-CONSOLE", "None"};
        const std::string before = e2e::directory_state(node.path);
        Start dry = start_door(node.path, args, c.caller, c.stdio, uid, true);
        EXPECT_EQ(e2e::directory_state(node.path), before) << "the dry run changed the node directory";
        EXPECT_EQ(dry.status, c.check_status) << dry.said;
        EXPECT_THAT(dry.said, HasSubstr(here(c.check_line)));
        EXPECT_THAT(dry.said, HasSubstr(c.check_status == 0 ? "A real start would run.\n" : "A real start would fail"));

        Start real = start_door(node.path, args, c.caller, c.stdio, uid, false);
        EXPECT_EQ(real.status, c.start_status) << real.said;
        EXPECT_THAT(real.said + fixture::read_file(node / "QUIB.LOG"), HasSubstr(here(c.start_text)));
        chmod(node.path.c_str(), 0755);  // for the removal of the directory
    }
}

// inetd hands the connection over as descriptors 0, 1 and 2: the report is
// the sysop's, and not a byte of it reaches the caller, whatever the
// verdict; the exit status still tells it.
TEST(CheckE2E, AnInetdCallerGetsNoByteOfTheReport) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a failing dry run" : "a passing dry run");
        fixture::TempDir node;
        fixture::write_file(node / "door.cfg", "Frobnicate yes\n");
        std::vector<std::string> args{"-CHECK", "-B", "38400", "-P", "0", "-CONSOLE", "None"};
        if (fails) args.insert(args.end(), {"-C", node / "missing.cfg"});
        e2e::SocketDoor door;
        door.stderr_on_line = true;
        ASSERT_TRUE(door.start(node.path, args));
        EXPECT_EQ(door.finish(), fails ? 1 : 0);
        EXPECT_EQ(door.received, "");
    }
}

// A sysop's dry run at a shell with -STDIO: the terminal is all three
// standard streams, and still gets the report, since a dry run serves no
// caller.
TEST(CheckE2E, TheSysopsTerminalGetsTheReportOfADryRunWithStdio) {
    e2e::PtyDoor door;
    ASSERT_TRUE(door.start({"-CHECK", "-STDIO", "-B", "38400", "-P", "0", "-CONSOLE", "None"}, {},
                           {{"door.cfg", "Frobnicate yes\n"}}));
    EXPECT_TRUE(door.wait_for("dryrun(-CHECK)")) << door.output;
    const int status = door.finish();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_THAT(door.output, HasSubstr("dry run (-CHECK)"));
    EXPECT_THAT(door.output, HasSubstr("Frobnicate"));
}

// Stale temporary files of the write-back: a real start removes its own
// user's (a door killed while writing the drop file back left them) and
// leaves any other; a dry run names both.
TEST(CheckE2E, TemporaryFilesOfAStoppedWriteBackAreNamedAndTheDoorsOwnRemoved) {
    fixture::TempDir node;
    const std::string dir = node.path;
    fixture::write_file(node / "DOOR.SYS", fixture::sample("maximus-ng/Door.Sys"));
    fixture::write_file(node / "DOOR.SYS.a1B2c3", "half a drop file");
    fixture::write_file(node / "elsewhere", "a file with a second name");
    ASSERT_EQ(link((node / "elsewhere").c_str(), (node / "DOOR.SYS.x9Y8z7").c_str()), 0);
    fixture::write_file(node / "DOOR.SYS.backup1", "the sysop's own copy");  // not the pattern
    const std::vector<std::string> args{"-D", dir, "-CONSOLE", "None"};

    Start dry = start_door(dir, args, CALLER_SOCKET, true, 0, true);
    EXPECT_EQ(dry.status, 0) << dry.said;
    EXPECT_THAT(dry.said, HasSubstr("note    Write-back: " + dir + "/DOOR.SYS.a1B2c3 was left by a door stopped while "
                                    "writing " + dir + "/DOOR.SYS back; a real start removes it\n"));
    EXPECT_THAT(dry.said, HasSubstr("warning Write-back: " + dir + "/DOOR.SYS.x9Y8z7 was left by a door stopped "
                                    "while writing " + dir + "/DOOR.SYS back, but it is a file with 2 names (a hard "
                                    "link to it was made), so a real start leaves it; look at it and remove it by "
                                    "hand (its owner or root can)\n"));
    EXPECT_THAT(dry.said, Not(HasSubstr("backup1")));

    Start real = start_door(dir, args, CALLER_SOCKET, true, 0, false);
    EXPECT_EQ(real.status, 0) << real.said;
    EXPECT_NE(access((node / "DOOR.SYS.a1B2c3").c_str(), F_OK), 0) << "the door's own temporary file is removed";
    EXPECT_EQ(fixture::read_file(node / "DOOR.SYS.x9Y8z7"), "a file with a second name");
    EXPECT_EQ(fixture::read_file(node / "DOOR.SYS.backup1"), "the sysop's own copy");
    EXPECT_THAT(real.said, HasSubstr(dir + "/DOOR.SYS.x9Y8z7 looks left by a door stopped while writing the drop "
                                     "file back, but it is a file with 2 names (a hard link to it was made), so it "
                                     "is set aside, left as it is; look at it and remove it by hand (its owner or "
                                     "root can)"));
    EXPECT_THAT(fixture::read_file(node / "QUIB.LOG"),
                HasSubstr("Removed " + dir + "/DOOR.SYS.a1B2c3, left by a door stopped while writing " + dir +
                          "/DOOR.SYS back"));
}

// What a start would otherwise go past without a word: each is said by the
// real start (standard error) and by the dry run, with what to do.
TEST(CheckE2E, WhatAStartIgnoresIsSaidByBothStarts) {
    struct Case {
        const char* name;
        std::string door_cfg;
        std::string door_sys_first_line;  // DOOR.SYS line 1 (the port)
        std::vector<std::string> args;    // after -D DIR
        std::vector<std::string> both;    // said by both starts ("DIR": the node directory)
        std::string check_only;           // in the dry run's report
    } cases[] = {
        {"settings that name nothing",
         "Personality Amiga\nDoorDir DIR/gone\nCustomFileName NODE.TXT\n", "COM5:", {"-STDIO"},
         {"door.cfg:1: Personality \"Amiga\": no such personality (STANDARD, REMOTEACCESS, WILDCAT, PCBOARD); the "
          "standard status line is used; correct the name",
          "door.cfg:2: DoorDir \"DIR/gone\": cannot be entered (No such file or directory); the door works in DIR; "
          "make the directory or correct the line",
          "door.cfg:3: CustomFileName \"NODE.TXT\": not found in DIR, ./; the usual drop files are looked for "
          "instead; correct the name (or a BBSDir line before it)"},
         "warning door.cfg:1: Personality"},
        {"a local DOOR.SYS beside -HANDLE", "", "COM0:", {"-HANDLE", "4"},
         {"-HANDLE 4 is not used: DOOR.SYS names no serial port (COM0 or speed 0: a local login), so the door runs "
          "in local mode; leave -HANDLE 4 out for a local login, or have the BBS name the caller's port"},
         "FAILS   Line: none: local mode (DOOR.SYS names no serial port (COM0 or speed 0: a local login)), which "
         "needs a terminal, and standard input and output are not one; start the door on a terminal, or have the "
         "BBS name the caller's line\n"},
        {"a forgotten -STDIO", "", "COM5:", {},
         {"serial device /dev/ttyS4", "if the caller is not on a serial line, -STDIO, -HANDLE or a DOOR32.SYS line "
                                      "is the usual cure"},
         "FAILS   Line: serial device /dev/ttyS4 at 38400 bps: it does not exist; if the caller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.door_sys_first_line == "COM5:" && c.args.empty() && access("/dev/ttyS4", F_OK) == 0) continue;
        fixture::TempDir node;
        auto here = [&](std::string text) {
            for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, node.path);
            return text;
        };
        std::string door_sys = fixture::sample("maximus-ng/Door.Sys");
        door_sys.replace(0, door_sys.find_first_of("\r\n"), c.door_sys_first_line);
        fixture::write_file(node / "DOOR.SYS", door_sys);
        if (!c.door_cfg.empty()) fixture::write_file(node / "door.cfg", here(c.door_cfg));
        std::vector<std::string> args{"-D", node.path, "-CONSOLE", "None"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int caller[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
        e2e::RunOptions options;
        options.fds.push_back({4, caller[1]});
        e2e::ProgramRun dry = e2e::run_program(QUIB_PATH, [&] {
            std::vector<std::string> a{"-CHECK"};
            a.insert(a.end(), args.begin(), args.end());
            return a;
        }(), node.path, options);
        e2e::ProgramRun real = e2e::run_program(QUIB_PATH, args, node.path, options);
        close(caller[0]);
        close(caller[1]);
        for (const std::string& text : c.both) {
            EXPECT_THAT(dry.out + dry.err, HasSubstr(here(text)));
            EXPECT_THAT(real.err, HasSubstr(here(text)));
        }
        EXPECT_THAT(dry.out + dry.err, HasSubstr(c.check_only));
    }
}

}  // namespace

// Any door built on the kit has the dry run; the one-liner wall adds the
// line of its data file through the check hook.
TEST(CheckE2E, ADoorOfTheKitGetsTheDryRunWithItsOwnLines) {
    Node node;
    fixture::write_file(node.dir / "DOOR32.SYS", door32(5));
    e2e::RunOptions options;
    options.fds.push_back({5, node.caller[1]});
    e2e::ProgramRun run = e2e::run_program(EXAMPLES_DIR "/oneliner", {"-CHECK"}, node.dir.path, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("One-liners: dry run (-CHECK)"));
    EXPECT_THAT(run.out, HasSubstr("ok      Line: descriptor 5, a connected socket"));
    EXPECT_THAT(run.out, HasSubstr("ok      " + node.dir.path + "/ONELINER.DAT: missing: made empty at its first use\n"));
}
