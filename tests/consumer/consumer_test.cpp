// A door author's view of the kit: the build is installed into a temporary
// prefix, the example doors are built from the installed sources, once
// through the CMake package and once through pkg-config (the C one with
// gcc as C11, warnings as errors), the Python one runs on the installed
// module and shared library, and each runs end to end the way a BBS runs it (the
// installed sample DOOR.SYS, the caller on a socket pair). The installed
// documentation holds the README, the samples and a manual page for every
// call.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/socket_door.h"

namespace {

namespace fs = std::filesystem;

// The first line a command prints.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[4096];
        if (fgets(line, sizeof line, p)) out = line;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// An environment variable set for a scope (given "": left as it is), then
// put back.
struct ScopedEnv {
    std::string name;
    bool had = false;
    std::string old;
    ScopedEnv(const char* n, const std::string& value) {
        if (value.empty()) return;
        const char* before = getenv(n);
        had = before != nullptr;
        if (had) old = before;
        setenv(n, value.c_str(), 1);
        name = n;
    }
    ~ScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else if (!name.empty()) unsetenv(name.c_str());
    }
};

class ConsumerE2E : public ::testing::Test {
protected:
    fixture::TempDir temp;
    std::string prefix = temp / "prefix";
    std::string log = temp / "build.log";

    // Runs a shell command, its output going to the log; true on success.
    bool run(const std::string& command) {
        std::string line = "(" + command + ") >>'" + log + "' 2>&1";
        return std::system(line.c_str()) == 0;
    }
    std::string build_log() { return fixture::read_file(log); }

    void SetUp() override {
        ASSERT_TRUE(run(std::string("'") + CMAKE_PROGRAM + "' --install '" + BUILD_DIR + "' --prefix '" + prefix + "'"))
            << build_log();
    }

    std::string doc(const std::string& name) { return prefix + "/share/doc/tessaline/" + name; }
    std::string example_source(const std::string& name) { return doc("examples/" + name); }

    // Configures and builds an installed example with find_package(Tessaline).
    std::string build_with_cmake(const std::string& name) {
        std::string build = temp / ("cmake-" + name);
        bool ok = run(std::string("'") + CMAKE_PROGRAM + "' -S '" + example_source(name) + "' -B '" + build +
                      "' -G Ninja -DCMAKE_PREFIX_PATH='" + prefix + "' -DCMAKE_CXX_COMPILER='" + CXX_COMPILER +
                      "' -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_FLAGS='" + CONSUMER_FLAGS + "' -DCMAKE_C_FLAGS='" +
                      CONSUMER_FLAGS + " -Werror' -DCMAKE_EXE_LINKER_FLAGS='" + CONSUMER_FLAGS + "'") &&
                  run(std::string("'") + CMAKE_PROGRAM + "' --build '" + build + "'");
        EXPECT_TRUE(ok) << build_log();
        return build + "/" + name;
    }

    // Compiles an installed example in one command line with pkg-config.
    std::string build_with_pkg_config(const std::string& name) {
        std::string program = temp / ("pc-" + name);
        bool ok = run("PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' && export PKG_CONFIG_PATH && '" +
                      CXX_COMPILER + "' " + CONSUMER_FLAGS + " '" + example_source(name) + "/" + name +
                      ".cpp' -o '" + program + "' $(pkg-config --cflags --libs tessaline)");
        EXPECT_TRUE(ok) << build_log();
        return program;
    }

    // Compiles the installed C example with gcc as C11, every warning an
    // error, in one command line with pkg-config.
    std::string build_c_with_pkg_config() {
        std::string program = temp / "pc-hello-c";
        bool ok = run("PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' && export PKG_CONFIG_PATH && gcc -std=c11 " +
                      "-Wall -Wextra -pedantic -Werror " + CONSUMER_FLAGS + " '" + example_source("hello-c") +
                      "/hello.c' -o '" + program + "' $(pkg-config --cflags --libs tessaline)");
        EXPECT_TRUE(ok) << build_log();
        return program;
    }

    // A node directory holding a copy of an installed sample drop file and
    // the given door.cfg.
    std::string node(const std::string& name, const std::string& config, const std::string& drop = "DOOR.SYS") {
        std::string dir = temp / name;
        fs::create_directories(dir);
        fs::copy_file(doc("samples/" + drop), dir + "/" + drop);
        fs::permissions(dir + "/" + drop, fs::perms::owner_read | fs::perms::owner_write);
        fixture::write_file(dir + "/door.cfg", config);
        return dir;
    }

    // Hello greets the caller, tells the time left, waits for a key and
    // returns to the BBS; the configuration names the log it writes.
    void run_hello(const std::string& program, const std::string& drop = "DOOR.SYS") {
        std::string dir = node("hello-node-" + drop, "LogFileName HELLO.LOG\r\n", drop);
        e2e::SocketDoor door;
        door.program = program;
        ASSERT_TRUE(door.start(dir));
        ASSERT_TRUE(door.wait_for("Press any key")) << door.received;
        EXPECT_NE(door.received.find("Hello, Jane"), std::string::npos) << door.received;
        EXPECT_NE(door.received.find("You have 45 minutes left."), std::string::npos) << door.received;
        ASSERT_EQ(write(door.caller, " ", 1), 1);
        EXPECT_EQ(door.finish(), 0) << door.received;
        EXPECT_NE(fixture::read_file(dir + "/HELLO.LOG").find("entering door"), std::string::npos);
        EXPECT_TRUE(fs::exists(dir + "/" + drop));
    }

    // A caller writes a line full of colour names and codes; the next caller
    // sees it character for character (an escape sequence the caller's
    // terminal sends is no text: it is dropped whole).
    void run_oneliner(const std::string& program) {
        std::string dir = node("oneliner-node", "");
        const std::string typed = "`bright red`hi @X0F \x1b[31mthere\x16\x01\x0c";
        const std::string stored = "`bright red`hi @X0F there";
        {
            e2e::SocketDoor door;
            door.program = program;
            ASSERT_TRUE(door.start(dir));
            ASSERT_TRUE(door.wait_for("(Y/N)")) << door.received;
            EXPECT_NE(door.received.find("Nobody has written here yet."), std::string::npos);
            ASSERT_EQ(write(door.caller, "Y", 1), 1);
            ASSERT_TRUE(door.wait_for("> ")) << door.received;
            std::string keys = typed + "\r";
            ASSERT_EQ(write(door.caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
            ASSERT_TRUE(door.wait_for("Returning to the BBS")) << door.received;
            EXPECT_EQ(door.finish(), 0) << door.received;
        }
        EXPECT_EQ(fs::file_size(dir + "/ONELINER.DAT"), 108u);
        e2e::SocketDoor door;
        door.program = program;
        ASSERT_TRUE(door.start(dir));
        ASSERT_TRUE(door.wait_for("(Y/N)")) << door.received;
        EXPECT_NE(door.received.find(": " + stored + "\r\n"), std::string::npos) << door.received;
        ASSERT_EQ(write(door.caller, "N", 1), 1);
        EXPECT_EQ(door.finish(), 0) << door.received;
        EXPECT_NE(fixture::read_file(dir + "/DOOR.LOG").find("Wrote on the one-liner wall"), std::string::npos);
    }
};

TEST_F(ConsumerE2E, ExamplesBuiltThroughTheCMakePackageRunUnderABbs) {
    std::string hello = build_with_cmake("hello");
    std::string oneliner = build_with_cmake("oneliner");
    ASSERT_FALSE(HasFailure());
    run_hello(hello);
    run_oneliner(oneliner);
}

// The C door greets the caller, and with no key within its thirty seconds
// (the caller here presses one) returns to the BBS all the same.
TEST_F(ConsumerE2E, TheCDoorBuiltWithGccRunsUnderABbs) {
    std::string with_cmake = build_with_cmake("hello-c");
    std::string with_pkg_config = build_c_with_pkg_config();
    ASSERT_FALSE(HasFailure());
    for (const std::string& program : {with_cmake, with_pkg_config}) {
        SCOPED_TRACE(program);
        std::string dir = node("c-node-" + std::to_string(program.size()), "LogFileName HELLO.LOG\r\n");
        e2e::SocketDoor door;
        door.program = program;
        ASSERT_TRUE(door.start(dir));
        ASSERT_TRUE(door.wait_for("within 30 seconds")) << door.received;
        EXPECT_NE(door.received.find("Hello, Jane"), std::string::npos) << door.received;
        EXPECT_NE(door.received.find("You have 45 minutes left."), std::string::npos) << door.received;
        ASSERT_EQ(write(door.caller, " ", 1), 1);
        EXPECT_EQ(door.finish(), 0) << door.received;
        EXPECT_NE(fixture::read_file(dir + "/HELLO.LOG").find("entering door"), std::string::npos);
    }
}

// The Python door runs on the installed module and shared library: the
// caller picks a colour, and a second caller hangs up in the middle, which
// ends the door with the kit's errorlevel 1.
TEST_F(ConsumerE2E, ThePythonDoorRunsOnTheSharedLibrary) {
    if (!run("test -x /usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(run(std::string("'") + CMAKE_PROGRAM + "' --install '" + BUILD_DIR + "' --prefix '" + prefix +
                    "' --component shared-library"))
        << build_log();
    if (!fs::exists(prefix + "/lib/python3/dist-packages/tessaline/__init__.py"))
        GTEST_SKIP() << "the build has no Python module";
    std::string script = temp / "hello.py";
    fs::copy_file(example_source("python") + "/hello.py", script);
    fs::permissions(script, fs::perms::owner_all);
    // A library built with the sanitizers needs their run-time loaded first.
    std::string preload;
    if (std::string(CONSUMER_FLAGS).find("address") != std::string::npos)
        preload = command_output(std::string(CXX_COMPILER) + " -print-file-name=libasan.so") + ":" +
                  command_output(std::string(CXX_COMPILER) + " -print-file-name=libubsan.so");
    ScopedEnv library("TESSALINE_LIBRARY", prefix + "/lib/libtessaline.so.7");
    ScopedEnv module("PYTHONPATH", prefix + "/lib/python3/dist-packages");
    ScopedEnv loader("LD_PRELOAD", preload);
    ScopedEnv leaks("ASAN_OPTIONS", preload.empty() ? "" : "detect_leaks=0");

    std::string dir = node("python-node", "LogFileName HELLO.LOG\r\n");
    {
        e2e::SocketDoor door;
        door.program = script;
        ASSERT_TRUE(door.start(dir, {}, temp / "python.err"));
        ASSERT_TRUE(door.wait_for("20 seconds")) << door.received << fixture::read_file(temp / "python.err");
        EXPECT_NE(door.received.find("Hello from Python, Jane"), std::string::npos) << door.received;
        EXPECT_NE(door.received.find("You have 45 minutes left."), std::string::npos) << door.received;
        ASSERT_EQ(write(door.caller, "\x1b[6~xg", 6), 6);  // a cursor key's bytes and x are no colour
        ASSERT_TRUE(door.wait_for("a fine choice")) << door.received;
        EXPECT_EQ(door.finish(), 0) << door.received << fixture::read_file(temp / "python.err");
        EXPECT_NE(fixture::read_file(dir + "/HELLO.LOG").find("Chose G"), std::string::npos);
    }
    e2e::SocketDoor door;
    door.program = script;
    ASSERT_TRUE(door.start(dir, {}, temp / "python.err"));
    ASSERT_TRUE(door.wait_for("20 seconds")) << door.received << fixture::read_file(temp / "python.err");
    close(door.caller);
    door.caller = -1;
    EXPECT_EQ(door.finish(), 1) << fixture::read_file(temp / "python.err");
    EXPECT_NE(fixture::read_file(dir + "/HELLO.LOG").find("Carrier lost"), std::string::npos);
    EXPECT_EQ(fixture::read_file(temp / "python.err").find("Traceback"), std::string::npos)
        << fixture::read_file(temp / "python.err");
}

TEST_F(ConsumerE2E, ExamplesBuiltThroughPkgConfigRunUnderABbs) {
    std::string hello = build_with_pkg_config("hello");
    std::string oneliner = build_with_pkg_config("oneliner");
    ASSERT_FALSE(HasFailure());
    run_hello(hello);
    run_oneliner(oneliner);
}

// The installed documentation: the README with the set-up recipes, the
// samples a door is tried with (hello runs on the DOOR32.SYS one too), and
// `man 3 door_init` answered from the installed pages.
TEST_F(ConsumerE2E, InstalledDocsHoldTheReadmeTheSamplesAndTheManualPages) {
    EXPECT_NE(fixture::read_file(doc("README.md")).find("Set-up recipes"), std::string::npos);
    EXPECT_NE(fixture::read_file(doc("samples/door.cfg")).find("ConsoleSocket"), std::string::npos);
    EXPECT_NE(fixture::read_file(doc("docs/getting-started.md")).find("samples/"), std::string::npos);
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man3/tessaline.3.gz"));
    ASSERT_TRUE(run("MANWIDTH=80 MANPATH='' man -M '" + prefix + "/share/man' 3 door_init | grep -q '^SYNOPSIS'"))
        << build_log();
    std::string hello = build_with_pkg_config("hello");
    ASSERT_FALSE(HasFailure());
    run_hello(hello, "DOOR32.SYS");
}

// A door whose own globals have the names of the kit's internals (`host`,
// `dropfile`, `ends_with`) links, and each side keeps its own.
TEST_F(ConsumerE2E, ADoorWithTheKitsInternalNamesBuildsAndRuns) {
    std::string program = temp / "colliding";
    ASSERT_TRUE(run("PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' && export PKG_CONFIG_PATH && '" +
                    CXX_COMPILER + "' " + CONSUMER_FLAGS + " '" + FIXTURE_DIR +
                    "/consumer/colliding_door.cpp' -o '" + program + "' $(pkg-config --cflags --libs tessaline)"))
        << build_log();
    std::string dir = node("colliding-node", "");
    e2e::SocketDoor door;
    door.program = program;
    ASSERT_TRUE(door.start(dir));
    ASSERT_TRUE(door.wait_for("Press any key.")) << door.received;
    EXPECT_NE(door.received.find("host=1 dropfile=mine ends_with=1"), std::string::npos) << door.received;
    ASSERT_EQ(write(door.caller, " ", 1), 1);
    EXPECT_EQ(door.finish(), 0) << door.received;
}

// A door with a function of its own named str_copy, linked against the
// shared library: the kit's start-up (which copies every text it reads)
// calls the kit's own, never the door's.
TEST_F(ConsumerE2E, ADoorsOwnStrCopyDoesNotReplaceTheSharedKitsOwn) {
    ASSERT_TRUE(run(std::string("'") + CMAKE_PROGRAM + "' --install '" + BUILD_DIR + "' --prefix '" + prefix +
                    "' --component shared-library"))
        << build_log();
    std::string program = temp / "own-str-copy";
    ASSERT_TRUE(run("'" + std::string(CXX_COMPILER) + "' " + CONSUMER_FLAGS + " '" + FIXTURE_DIR +
                    "/consumer/own_str_copy_door.cpp' -o '" + program + "' -I'" + prefix + "/include' '" + prefix +
                    "/lib/libtessaline.so.7' -Wl,-rpath,'" + prefix + "/lib'"))
        << build_log();
    std::string dir = node("own-str-copy-node", "");
    e2e::SocketDoor door;
    door.program = program;
    ASSERT_TRUE(door.start(dir));
    ASSERT_TRUE(door.wait_for("Press any key.")) << door.received;
    EXPECT_NE(door.received.find("own str_copy called 0 times; caller Jane"), std::string::npos) << door.received;
    ASSERT_EQ(write(door.caller, " ", 1), 1);
    EXPECT_EQ(door.finish(), 0) << door.received;
}

// While another node holds the wall, the door waits (the caller sees
// nothing yet) and goes on as soon as the wall is free.
TEST_F(ConsumerE2E, OnelinerWaitsForTheWallAnotherNodeHolds) {
    std::string program = build_with_pkg_config("oneliner");
    ASSERT_FALSE(HasFailure());
    std::string dir = node("held-node", "");
    int held = open((dir + "/ONELINER.DAT").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
    e2e::SocketDoor door;
    door.program = program;
    ASSERT_TRUE(door.start(dir));
    EXPECT_FALSE(door.wait_for("one-liner wall", 2)) << door.received;
    close(held);
    ASSERT_TRUE(door.wait_for("(Y/N)")) << door.received;
    ASSERT_EQ(write(door.caller, "N", 1), 1);
    EXPECT_EQ(door.finish(), 0) << door.received;
}

// A wall file someone edited by hand: control bytes (an ANSI colour
// sequence, an AVATAR code) are shown as dots, colour names as they stand,
// and the half record at the end is left out.
TEST_F(ConsumerE2E, OnelinerShowsADamagedWallAsPlainText) {
    std::string program = build_with_pkg_config("oneliner");
    ASSERT_FALSE(HasFailure());
    std::string dir = node("damaged-node", "");
    std::string record(108, '\0');
    record.replace(0, 4, "Eve\x1b");
    std::string text = "\x1b[31m`bright red`X\x16\x01\x0cY";
    record.replace(36, text.size(), text);
    fixture::write_file(dir + "/ONELINER.DAT", record + std::string(50, 'Z'));
    e2e::SocketDoor door;
    door.program = program;
    ASSERT_TRUE(door.start(dir));
    ASSERT_TRUE(door.wait_for("(Y/N)")) << door.received;
    EXPECT_NE(door.received.find("Eve."), std::string::npos) << door.received;
    EXPECT_NE(door.received.find(": .[31m`bright red`X...Y\r\n"), std::string::npos) << door.received;
    EXPECT_EQ(door.received.find("ZZZ"), std::string::npos) << door.received;
    ASSERT_EQ(write(door.caller, "N", 1), 1);
    EXPECT_EQ(door.finish(), 0) << door.received;
}

}  // namespace
