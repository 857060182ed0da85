// The real program's command line and configuration file, as a sysop uses
// them: help, a missing value, a configuration file that is not there.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/run_program.h"

namespace {

using QuibRun = e2e::ProgramRun;

// Runs quib with the arguments in `dir`, standard input from /dev/null,
// collecting standard output and standard error.
QuibRun run_quib(const std::vector<std::string>& args, const std::string& dir) {
    return e2e::run_program(QUIB_PATH, args, dir);
}

// Each test runs the program in a fresh scratch directory.
class ConfigE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quib-config-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string scratch_dir() const { return dir_; }

private:
    std::string dir_;
};

// -HELP and the spellings Linux users try first: the help alone, with no
// warning and no word of a drop file.
TEST_F(ConfigE2E, HelpPrintsTheOptionsAndEndsWithErrorlevelOne) {
    for (const char* option : {"-HELP", "--help", "-h"}) {
        QuibRun run = run_quib({option}, scratch_dir());
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_THAT(run.out, ::testing::StartsWith(
                                 "AVALIABLE COMMAND LINE OPTIONS (Some can be overriden by config/drop file)\n"
                                 " -C or -CONFIG    - Specfies configuration filename.\n"));
        EXPECT_THAT(run.out, ::testing::HasSubstr(" -?, -H or -HELP  - Displays command-line help and exits.\n"
                                                  " -STDIO "));
        EXPECT_EQ(run.err, "") << option;
    }
}

// Every option -HELP lists is in the manual page (as "\-NAME" in roff).
TEST_F(ConfigE2E, TheManualPageNamesEveryOptionOfTheHelp) {
    QuibRun run = run_quib({"-HELP"}, scratch_dir());
    std::ifstream file(SOURCE_DIR "/man/quib.1");
    std::stringstream manual;
    manual << file.rdbuf();
    std::istringstream lines(run.out);
    const std::regex option("-[A-Z0-9?]+");
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(" -", 0) != 0) continue;
        std::string names = line.substr(0, line.find(" - "));
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it, ++found) {
            const std::regex in_manual("\\\\" + std::regex_replace(it->str(), std::regex("\\?"), "\\?") +
                                       "([^A-Za-z0-9]|$)");
            EXPECT_TRUE(std::regex_search(manual.str(), in_manual)) << it->str() << " is not in man/quib.1";
        }
    }
    EXPECT_GE(found, 30) << run.out;
}

TEST_F(ConfigE2E, HelpGoesToStandardErrorWhenTheCallerIsOnStandardOutput) {
    QuibRun run = run_quib({"-STDIO", "/?"}, scratch_dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, ::testing::StartsWith("AVALIABLE COMMAND LINE OPTIONS "));
}

TEST_F(ConfigE2E, MissingValueEndsWithErrorlevelOne) {
    QuibRun run = run_quib({"-L", "-B"}, scratch_dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Missing parameter for option: -B\n");
}

// Local mode without a terminal says so at once and ends (instead of
// waiting, unseen, for the inactivity time-out).
TEST_F(ConfigE2E, LocalModeWithoutATerminalSaysSoAndEnds) {
    QuibRun run = run_quib({"-L"}, scratch_dir());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Quib: Local mode needs a terminal: standard input and output are not one.\n");
}

// A named configuration file that is missing, or a directory, is fatal:
// the fixed message, then a line on standard error saying what was tried.
TEST_F(ConfigE2E, NamedConfigurationFileMissingOrADirectoryIsFatal) {
    std::filesystem::create_directory(scratch_dir() + "/cfgdir");
    struct {
        const char* name;
        const char* reason;
    } cases[] = {{"missing.cfg", "No such file or directory"}, {"cfgdir", "Is a directory"}};
    for (auto& c : cases) {
        QuibRun run = run_quib({"-C", c.name}, scratch_dir());
        EXPECT_EQ(run.status, 0);  // the fatal errorlevel: entry 1 of the table, 0 unless set
        EXPECT_EQ(run.out,
                  "Quib: Unable to access configuration file.\n"
                  "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
        EXPECT_EQ(run.err, std::string("Quib: configuration file ") + c.name + ": " + c.reason + "\n");
    }
}

// Every start-up failure keeps its fixed message and errorlevel, and adds
// one line on standard error naming what was tried and why it failed.
TEST_F(ConfigE2E, StartUpFailuresSayWhatWasTried) {
    const std::string dir = scratch_dir();
    std::filesystem::create_directory(dir + "/node");
    std::filesystem::copy_file(FIXTURE_DIR "/dropfiles/synchronet-dos/DOOR.SYS", dir + "/node/DOOR.SYS");
    const char drop_message[] = "Quib: Unable to read door information (drop) file.\n";
    const char port_message[] = "Quib: Unable to access serial port, cannot continue.\n";
    struct {
        std::vector<std::string> args;
        const char* message;
        std::string detail;
    } cases[] = {
        {{}, drop_message, "Quib: searched ./ for EXITINFO.BBS, DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS,"},
        {{"-D", dir + "/wrong"}, drop_message,
         "Quib: " + dir + "/wrong (given with -D) does not exist: No such file or directory\n"},
        {{"-D", "node/DOOR.SYS/x"}, drop_message,
         "Quib: node/DOOR.SYS/x (given with -D) does not exist: Not a directory\n"},
        {{"-D", "node", "-HANDLE", "77"}, port_message, "Quib: cannot open descriptor 77 (-HANDLE): Bad file descriptor\n"},
        {{"-D", "node", "-CONNECT", "1"}, port_message,
         "Quib: cannot open TCP port 1 on 127.0.0.1 (-CONNECT): Connection refused\n"},
        {{"-D", "node", "-CONNECT", dir + "/none.sock"}, port_message,
         "Quib: cannot open Unix-domain socket " + dir + "/none.sock (-CONNECT): No such file or directory\n"},
        {{"-D", "node", "-DEVICE", dir + "/ttyNone"}, port_message,
         "Quib: cannot open serial device " + dir + "/ttyNone: No such file or directory\n"},
    };
    for (auto& c : cases) {
        QuibRun run = run_quib(c.args, dir);
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.out, ::testing::StartsWith(c.message));
        EXPECT_THAT(run.err, ::testing::StartsWith(c.detail));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// A drop-file path the sysop gave that names nothing ends the door, naming
// it, even though a drop file lies in the current directory: that one is
// not this node's, and it is left alone.
TEST_F(ConfigE2E, DropFilePathNamingNothingEndsTheDoor) {
    const std::string dir = scratch_dir();
    const std::string door_sys = fixture::sample("synchronet-dos/DOOR.SYS");
    fixture::write_file(dir + "/DOOR.SYS", door_sys);
    struct {
        std::vector<std::string> args;
        std::string config;
        std::string detail;
    } cases[] = {
        {{"-D", dir + "/node12"}, "", "Quib: " + dir + "/node12 (given with -D) does not exist: No such file or directory\n"},
        {{}, "; the node\nBBSDir /bbs/missing/node12\n",
         "Quib: /bbs/missing/node12 (given with BBSDir in door.cfg line 2) does not exist: No such file or directory\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.detail);
        fixture::write_file(dir + "/door.cfg", c.config);
        QuibRun run = run_quib(c.args, dir);
        EXPECT_EQ(run.status, 0);  // the fatal errorlevel
        EXPECT_EQ(run.out,
                  "Quib: Unable to read door information (drop) file.\n"
                  "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
        EXPECT_EQ(run.err, c.detail);
        EXPECT_EQ(fixture::read_file(dir + "/DOOR.SYS"), door_sys);
    }
}

}  // namespace
