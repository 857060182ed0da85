// The files a sysop names when starting the real door: a node directory and
// a log whose paths are longer than the control-block fields that hold them
// (the whole paths are used, and a drop file in the directory the cut path
// would name is never touched), and a configuration file with lines the
// door warns of on standard error and in the log.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/socket_door.h"

using fixture::lines;
using fixture::sample;
using fixture::split_lines;

namespace {

// The text with line n (1-based) replaced, written with the line end.
std::string with_line(const std::string& bytes, int n, const std::string& text, const std::string& end) {
    std::vector<std::string> v = split_lines(bytes);
    v.at(static_cast<size_t>(n - 1)) = text;
    return lines(v, end);
}

// The inode of a file (0 when there is none): a write-back replaces it.
ino_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class StartupFilesE2E : public ::testing::Test, protected e2e::SocketDoor {
protected:
    fixture::TempDir root;
    std::string run_dir;    // the door's working directory
    std::string short_dir;  // the node directory's first 59 characters: another directory
    std::string node_dir;   // the node directory, 200 characters
    std::string log_path;   // the log, 200 characters
    std::string original = sample("maximus-ng/Door.Sys");
    std::string decoy = with_line(original, 10, "Wrong Caller", "\n");
    ino_t decoy_inode = 0;

    void SetUp() override {
        run_dir = root / "run";
        std::filesystem::create_directory(run_dir);
        short_dir = root.path + "/" + std::string(59 - root.path.size() - 1, 'n');
        ASSERT_EQ(short_dir.size(), 59u);
        node_dir = short_dir + std::string(200 - short_dir.size() - 7, 'y') + "/node12";
        ASSERT_EQ(node_dir.size(), 200u);
        std::filesystem::create_directories(node_dir);
        std::filesystem::create_directory(short_dir);
        fixture::write_file(node_dir + "/DOOR.SYS", original);
        fixture::write_file(short_dir + "/DOOR.SYS", decoy);
        decoy_inode = inode_of(short_dir + "/DOOR.SYS");
        std::string log_dir = root.path + "/" + std::string(200 - root.path.size() - 10, 'l');
        std::filesystem::create_directory(log_dir);
        log_path = log_dir + "/QUIB.LOG";
        ASSERT_EQ(log_path.size(), 200u);
    }
    void TearDown() override { stop(); }

    // The caller enters the door and goes straight back to the BBS; the
    // node's drop file is written back, the one the cut path names is not,
    // and standard error holds `warnings`.
    void visit(const std::vector<std::string>& args, const std::string& warnings = "") {
        ASSERT_TRUE(start(run_dir, args, root / "stderr.txt"));
        ASSERT_TRUE(wait_for("option of your choice")) << received;
        ASSERT_EQ(write(caller, "E", 1), 1);
        EXPECT_EQ(finish(), 0) << received << fixture::read_file(root / "stderr.txt");
        EXPECT_EQ(fixture::read_file(node_dir + "/DOOR.SYS"), with_line(original, 10, "JANE Q. TESTER", "\n"));
        EXPECT_EQ(fixture::read_file(short_dir + "/DOOR.SYS"), decoy);
        EXPECT_EQ(inode_of(short_dir + "/DOOR.SYS"), decoy_inode);
        EXPECT_EQ(fixture::read_file(root / "stderr.txt"), warnings);
    }
};

}  // namespace

TEST_F(StartupFilesE2E, NodeDirectoryGivenWithDashD) {
    fixture::write_file(run_dir + "/door.cfg", "LogFileName " + log_path + "\n");
    visit({"-D", node_dir});
    EXPECT_NE(fixture::read_file(log_path).find("Jane Q. Tester entering door"), std::string::npos);
}

TEST_F(StartupFilesE2E, NodeDirectoryAndLogGivenInTheConfigurationFile) {
    fixture::write_file(run_dir + "/door.cfg", "BBSDir " + node_dir + "\nLogFileName " + log_path + "\n");
    visit({});
    const std::string log = fixture::read_file(log_path);
    EXPECT_NE(log.find("Jane Q. Tester entering door"), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting door with errorlevel 0"), std::string::npos) << log;
    // Nothing was written under the log name cut to its field's 79 characters.
    EXPECT_FALSE(std::filesystem::exists(log_path.substr(0, 79)));
}

// Each line the door cannot take is warned of once on standard error and,
// once the log is open, in the log; the door runs as before.
TEST_F(StartupFilesE2E, ConfigurationWarningsGoToStandardErrorAndTheLog) {
    fixture::write_file(run_dir + "/door.cfg",
                        "Node three\nLogFileName " + log_path + "\nViewUnanswered Maybe\nFrobnicate 7\n");
    const std::string warnings[] = {
        "door.cfg:1: Node \"three\": not a number from 0 to 32767; 0 is used",
        "door.cfg:3: ViewUnanswered \"Maybe\": not Yes or No; No is used",
        "door.cfg:4: Frobnicate \"7\": unknown keyword; the line is ignored",
    };
    visit({"-D", node_dir}, "Warning: " + warnings[0] + "\nWarning: " + warnings[1] + "\nWarning: " + warnings[2] + "\n");
    const std::string log = fixture::read_file(log_path);
    size_t at = log.find("Jane Q. Tester entering door");
    ASSERT_NE(at, std::string::npos) << log;
    for (const std::string& w : warnings) {
        size_t next = log.find("  Warning: " + w + "\n", at);
        EXPECT_NE(next, std::string::npos) << w << "\n" << log;  // in order, after the log's first line
        at = next == std::string::npos ? at : next;
    }
}
