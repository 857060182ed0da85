// The real door's dry run (quib -CHECK) on a node directory: what it finds
// and would do, its exit status, and that it leaves every file as it was
// and the caller's line untouched.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/run_program.h"

using ::testing::HasSubstr;

namespace {

// DOOR32.SYS of a socket BBS naming descriptor `handle`.
std::string door32(int handle) {
    std::string text = fixture::sample("maximus-ng/door32.sys");
    return text.replace(text.find("\n5\n"), 3, "\n" + std::to_string(handle) + "\n");
}

// A node directory with a door.cfg (one line warned of) and both data
// files, and the caller's socket a BBS would hand over.
struct Node {
    fixture::TempDir dir;
    int caller[2] = {-1, -1};  // [0] the BBS's end, [1] the door's

    Node() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
        fixture::write_file(dir / "door.cfg", "Node 3\nMaximumDoorTime -30\n");
        fixture::write_file(dir / "QUIB.QST", std::string(2 * 664, '\0'));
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
             "warning door.cfg:2: MaximumDoorTime \"-30\": not a number from 0 to 65535; 30 is used\n",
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
    // Nothing went to the caller: the BBS's end has nothing to read.
    char byte;
    EXPECT_EQ(recv(node.caller[0], &byte, 1, MSG_DONTWAIT), -1);
}

// Each of these makes a real start fail: the dry run says why and ends with 1.
TEST(CheckE2E, WhatWouldStopARealStartEndsTheCheckWithOne) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& dir, e2e::RunOptions* options);
        const char* line;
    } cases[] = {
        {"no drop file", [](const std::string&, e2e::RunOptions*) {}, "FAILS   Drop file: none: searched "},
        {"a DOOR32.SYS naming a closed socket",
         [](const std::string& dir, e2e::RunOptions*) { fixture::write_file(dir + "/DOOR32.SYS", door32(47)); },
         "FAILS   Line: DOOR32.SYS line 2 names descriptor 47, which is not open"},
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
        EXPECT_THAT(run.out, HasSubstr(c.line));
        EXPECT_THAT(run.out, HasSubstr("A real start would fail: see the line marked FAILS.\n"));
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
