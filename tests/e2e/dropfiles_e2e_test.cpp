// The real program started in a node directory holding the drop files of
// different BBS packages (names in any case, LF or CR LF line ends,
// EXITINFO.BBS with its DORINFO1.DEF), the caller returning to the BBS at
// once: the door must find the file, greet the caller and write back what
// the BBS wrote, with its own line ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

class DropFilesE2E : public ::testing::Test, protected e2e::SocketDoor {
protected:
    fixture::TempDir dir;

    void TearDown() override { stop(); }

    // Starts quib in the node directory with the caller on stdin/stdout.
    void start() { ASSERT_TRUE(SocketDoor::start(dir.path, {}, dir / "stderr.txt")); }

    // The caller enters the door and goes straight back to the BBS.
    void visit() {
        start();
        ASSERT_TRUE(wait_for("option of your choice")) << received;
        ASSERT_EQ(write(caller, "E", 1), 1);
        EXPECT_EQ(finish(), 0) << received;
    }
};

// The text with line n (1-based) replaced, written with the line end.
std::string with_line(const std::string& bytes, int n, const std::string& text, const std::string& end) {
    std::vector<std::string> v = split_lines(bytes);
    v.at(static_cast<size_t>(n - 1)) = text;
    return lines(v, end);
}

}  // namespace

TEST_F(DropFilesE2E, MixedCaseDoorSysWithLfLineEnds) {
    std::string original = sample("maximus-ng/Door.Sys");
    fixture::write_file(dir / "Door.Sys", original);
    visit();
    EXPECT_EQ(fixture::read_file(dir / "Door.Sys"), with_line(original, 10, "JANE Q. TESTER", "\n"));
}

TEST_F(DropFilesE2E, LowerCaseDoorSysWithLongDates) {
    std::string original = sample("magicka/door.sys");
    fixture::write_file(dir / "door.sys", original);
    visit();
    std::string expected = with_line(with_line(original, 10, "JANE Q. TESTER", "\r\n"), 36, "JANEQ", "\r\n");
    EXPECT_EQ(fixture::read_file(dir / "door.sys"), expected);
}

TEST_F(DropFilesE2E, ExitinfoWithItsDorinfoComesBackUnchanged) {
    std::string exitinfo = sample("synchronet-dos/EXITINFO.BBS");
    std::string dorinfo = sample("synchronet-dos/DORINFO1.DEF");
    fixture::write_file(dir / "EXITINFO.BBS", exitinfo);
    fixture::write_file(dir / "DORINFO1.DEF", dorinfo);
    visit();
    EXPECT_EQ(fixture::read_file(dir / "EXITINFO.BBS"), exitinfo);
    EXPECT_EQ(fixture::read_file(dir / "DORINFO1.DEF"), dorinfo);
}

TEST_F(DropFilesE2E, NoDropFileEndsWithTheFatalMessageOffTheCallersLine) {
    start();
    EXPECT_EQ(finish(), 0);
    // The caller is on standard output: the message goes to standard error.
    EXPECT_EQ(received, "");
    EXPECT_EQ(fixture::read_file(dir / "stderr.txt"),
              "Quib: Unable to read door information (drop) file.\n"
              "Use the -HELP command line option for help, or -LOCAL for local mode.\n"
              "Quib: searched ./ for EXITINFO.BBS, DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
              "CALLINFO.BBS, SFMAIN.DAT, SFFILE.DAT, SFMESS.DAT, SFSYSOP.DAT, DOOR32.SYS\n");
}
