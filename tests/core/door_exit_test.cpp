// door_exit: time settlement, hooks, write-back order, hang-up, release of
// the port and queue, the process exit, nested calls and the exit handler.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/start/door_exit.h"
#include "kit/start/startup.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/kernel/sig.h"
#include "kit/line/com_port.h"
#include "kit/platform/file_worker.h"
#include "kit/platform/host.h"
#include "kit/screen/screen.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_process.h"
#include "tests/support/fake_wait.h"
#include "tests/support/fakes.h"
#include "tests/support/power_loss.h"

namespace {

// What the hooks saw, in order.
struct Trace {
    // Each hook adds one token that ends in a space, which is why the expected strings below end
    // in a space too. The order of the tokens is the order in which the hooks ran.
    std::string events;
    // A value of zero or more makes before_exit call door_exit again with that errorlevel; -1
    // means no nested call.
    int nested_exit_errorlevel = -1;
} trace;

// The token is added before the nested call, so a second run of the hook from inside door_exit
// would show as a second "before".
void before_exit() {
    trace.events += "before ";
    if (trace.nested_exit_errorlevel >= 0) door_exit(trace.nested_exit_errorlevel, true);
}
// Takes the DTR history at the moment the log closes, not at the end of the exit. "dtr=1"
// therefore proves that the line was still up when the log was closed.
void log_close(int errorlevel) {
    trace.events += "log(" + std::to_string(errorlevel) + ") dtr=" + fake::link_dtr_log() + " ";
}

// Base fixture for the exit tests. With exit_returns set, door_exit comes back to the test, which
// can then look at what is left of the kit's state; tests that need the process to end switch it
// off and run the call in a death test.
class DoorExitTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // trace is shared by the whole file, and some tests call SetUp again for each case, so it
        // has to be emptied here and not just once.
        trace = Trace{};
        door_control.exit_returns = true;
        door_control.before_exit_hook = before_exit;
        kit_state.log_close = log_close;
    }
    // A started session as door_init leaves it: `baud` from the drop file.
    void start(uint32_t baud, int16_t time_left) {
        // Baud and time must be in place before startup_complete, which lowers time_left to the
        // door's maximum, applies a locked speed and opens the port. A baud of 0 is a local
        // session, for which no port is opened.
        door_control.baud = baud;
        door_control.time_left = time_left;
        kit_state.door_start_time = host.clock->now();
        kit_state.kit_initialised = true;
        startup_complete();
    }
    // Moves the clock and leaves time_left alone, so a test that wants the minutes charged lowers
    // time_left itself. The cast comes first so that the product is worked out in 64 bits.
    void minutes_pass(int minutes) { fake::clock_advance_ms(uint64_t(minutes) * 60000); }
};

// Of the 90 minutes given, 60 may be used, so start withholds 30. After ten minutes 50 are left,
// and the exit adds the 30 back: 80. Nobody gave extra time, so the 15 minutes already used today
// are not changed.
TEST_F(DoorExitTest, WithheldTimeReturnsAndTodaysUseStays) {
    door_control.max_door_time = 60;
    door_control.time_used_today = 15;
    start(2400, 90);
    EXPECT_EQ(door_control.time_left, 60);
    minutes_pass(10);
    door_control.time_left = 50;  // the kernel charged ten minutes
    door_exit(0, false);
    EXPECT_EQ(door_control.time_left, 80);
    EXPECT_EQ(door_control.time_used_today, 15);
}

// Three of 60 minutes have passed, so 57 should be left; 62 are. The five extra minutes count as a
// gift and come off today's use: 20 - 5 = 15.
TEST_F(DoorExitTest, TimeGivenBySysopLowersTodaysUse) {
    door_control.time_used_today = 20;
    start(0, 60);
    minutes_pass(3);
    door_control.time_left = 60 - 3 + 5;  // three minutes charged, five added
    door_exit(0, false);
    EXPECT_EQ(door_control.time_used_today, 15);
}

// No time passes, yet 70 minutes are left of 60. Taking the ten extra from a use of 2 would give
// -8, so the result is held at 0.
TEST_F(DoorExitTest, TodaysUseNeverFallsBelowZero) {
    door_control.time_used_today = 2;
    start(0, 60);
    door_control.time_left = 70;
    door_exit(0, false);
    EXPECT_EQ(door_control.time_used_today, 0);
}

// The locked speed replaces the caller's 2400 in door_control.baud while the door runs. The exit
// must put 2400 back, or the BBS would be handed a speed that the caller does not have.
TEST_F(DoorExitTest, LockedSpeedIsNotWrittenBack) {
    kit_state.locked_baud = 19200;
    start(2400, 60);
    EXPECT_EQ(door_control.baud, 19200u);
    door_exit(0, false);
    EXPECT_EQ(door_control.baud, 2400u);
}

// Here carrier falls as soon as DTR does, so the hang-up succeeds at once. The log closes while
// the history is still "1", which puts the drop after the log.
TEST_F(DoorExitTest, HangUpDropsDtrAfterTheLogAndRaisesItAgain) {
    fake::link_carrier_follows_dtr(true);
    start(2400, 60);
    door_exit(2, true);
    EXPECT_EQ(trace.events, "before log(2) dtr=1 ");
    EXPECT_EQ(fake::link_dtr_log(), "101");  // raised at open, dropped, raised for the BBS
    EXPECT_EQ(kit_state.port, nullptr);
}

// The carrier stays up whatever DTR does, so the hang-up has to give up by itself. It waits five
// seconds by the kit's clock; the 200 ms above that leave room for the last poll step. The port is
// still raised again and released.
TEST_F(DoorExitTest, ModemKeepingCarrierDoesNotStopTheExit) {
    start(2400, 60);
    uint64_t before = host.clock->millis();
    uint64_t waits = fake::wait_count();
    door_exit(2, true);
    uint64_t waited = host.clock->millis() - before;
    EXPECT_GE(waited, 5000u);
    EXPECT_LT(waited, 5200u);
    EXPECT_GT(fake::wait_count(), waits);  // waited in the kit's poll
    EXPECT_EQ(fake::link_dtr_log(), "101");
    EXPECT_EQ(kit_state.port, nullptr);
}

// The history stays at "1": DTR was raised at the open and not dropped, so the caller stays
// connected for the BBS although the kit has let go of its port.
TEST_F(DoorExitTest, NoHangUpWithoutTheFlag) {
    start(2400, 60);
    door_exit(0, false);
    EXPECT_EQ(fake::link_dtr_log(), "1");
    EXPECT_EQ(kit_state.port, nullptr);
}

// The hang-up flag is set but baud is 0, so there is no port to act on. The empty DTR history
// shows that the flag alone causes no port call.
TEST_F(DoorExitTest, LocalHangUpMakesNoPortCalls) {
    start(0, 60);
    door_exit(0, true);
    EXPECT_EQ(fake::link_dtr_log(), "");
    EXPECT_EQ(trace.events, "before log(0) dtr= ");
}

TEST_F(DoorExitTest, ScreenHandedBackClearedOrAsItWas) {
    for (bool clear : {true, false}) {
        // Called by hand so that the second pass starts from a fresh kit and screen, not from the
        // state the first exit left.
        SetUp();
        start(0, 60);
        door_control.clear_on_exit = clear;
        scr_gotoxy(5, 3);
        scr_puts("Quib");
        door_exit(0, false);
        const uint8_t* cells = scr_image();
        // The image holds two bytes a cell, the character first, in rows of 80. Column 5 of row 3
        // is cell 2 * 80 + 4 = 164, so its character is at byte 328, where the Q of "Quib" was
        // put.
        size_t at = (2 * 80 + 4) * 2;
        EXPECT_EQ(cells[at], clear ? ' ' : 'Q') << clear;
        ScrTextInfo info{};
        scr_get_text_info(&info);
        // The full window, the attribute 0x07 and the cursor at the top left are expected in both
        // passes: clear_on_exit decides about the text alone.
        EXPECT_EQ(info.top, 1);
        EXPECT_EQ(info.bottom, 25);
        EXPECT_EQ(info.attribute, 0x07);
        EXPECT_EQ(info.cursor_x, 1);
        EXPECT_EQ(info.cursor_y, 1);
    }
}

namespace popup {
// Filled from inside the exit by the log hook. The notice has to be read at that moment, because
// the exit hands the screen back afterwards.
std::string row12;
void capture(int) { row12 = fake::screen_rows(scr_image(), 12, 12); }
}  // namespace popup

TEST_F(DoorExitTest, NoticeShownWhileTheDropFileIsWrittenBack) {
    struct {
        bool hang_up;
        bool no_text;
        std::string row12;
    } cases[] = {
        {true, false, std::string(30, ' ') + ". Ending call... ."},
        {false, false, std::string(27, ' ') + ". Program is exiting... ."},
        {false, true, ""},
    };
    // Each case takes one path: hanging up, leaving without hanging up, and leaving with no text
    // set, where row 12 must stay blank.
    for (auto& c : cases) {
        SetUp();
        start(0, 60);
        // Has to follow SetUp, which installs the tracing log_close and would otherwise replace
        // this one.
        kit_state.log_close = popup::capture;
        if (c.no_text) door_control.exiting_text = nullptr;
        door_exit(0, c.hang_up);
        EXPECT_EQ(popup::row12, c.row12 + "\n");
    }
}

// before_exit calls door_exit(4, true) while door_exit(1, false) is running. The inner call
// returns without running the hooks again, and its errorlevel and hang-up flag have no effect: one
// "before", then a log closed with 1.
TEST_F(DoorExitTest, NestedExitReturnsAndTheFirstGoesOn) {
    trace.nested_exit_errorlevel = 4;
    start(0, 60);
    door_exit(1, false);
    EXPECT_EQ(trace.events, "before log(1) dtr= ");
    EXPECT_FALSE(kit_state.kit_initialised);
}

TEST_F(DoorExitTest, ReturnsStoppedWithExitReturns) {
    start(2400, 60);
    door_exit(0, false);
    EXPECT_FALSE(kit_state.kit_initialised);
    EXPECT_EQ(kit_state.port, nullptr);
    EXPECT_EQ(kit_state.input_queue, nullptr);
}

// EXPECT_EXIT runs its statement in a child process, so the parent's session is still started for
// the second check. The system keeps the low eight bits of an exit status, so 256 + 5 = 261
// arrives as 5.
TEST_F(DoorExitTest, EndsTheProcessWithTheErrorlevel) {
    door_control.exit_returns = false;
    start(0, 60);
    EXPECT_EXIT(door_exit(3, false), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(door_exit(256 + 5, false), testing::ExitedWithCode(5), "");
}

// There is no start() here: door_exit has to bring the kit up itself before it can run the steps.
// That start registers the exit handler once.
TEST_F(DoorExitTest, StartsTheKitFirstWhenNotStarted) {
    door_exit(0, false);
    EXPECT_EQ(trace.events, "before log(0) dtr= ");
    EXPECT_FALSE(kit_state.kit_initialised);
    EXPECT_EQ(fake::exit_handlers_registered(), 1);
}

// exit_returns is off, yet the handler must come back, since the process is already ending when it
// runs. It clears kit_initialised, and that makes a second call do nothing, so hooks and
// write-back cannot run twice.
TEST_F(DoorExitTest, ExitHandlerRunsTheStepsWithErrorlevelSix) {
    door_control.exit_returns = false;
    start(0, 60);
    kit_exit_handler();  // as at the process end: does not end the process itself
    EXPECT_TRUE(kit_state.exit_from_atexit);
    EXPECT_EQ(trace.events, "before log(6) dtr= ");
    EXPECT_FALSE(kit_state.kit_initialised);
    trace.events.clear();
    kit_exit_handler();  // nothing more to do
    EXPECT_EQ(trace.events, "");
}

// The reason and the errorlevel can still be asked for after the kit has stopped.
TEST_F(DoorExitTest, ExitHandlerReportsAnUnexpectedEnd) {
    start(0, 60);
    kit_exit_handler();
    EXPECT_EQ(door_exit_reason(), EXIT_UNEXPECTED);
    EXPECT_EQ(door_exit_errorlevel(), 6);
}

// With entry 0 non-zero and entry 7 holding 42, the end that otherwise reports 6 reports 42. The
// log hook is given the translated value.
TEST_F(DoorExitTest, ExitHandlerUsesTheErrorlevelTable) {
    door_control.custom_errorlevels[0] = 1;
    door_control.custom_errorlevels[7] = 42;
    start(0, 60);
    kit_exit_handler();
    EXPECT_EQ(trace.events, "before log(42) dtr= ");
}

// With kit_initialised false the handler leaves at once, before it marks the exit as its own, so a
// program that did not start the kit sees no hook run.
TEST_F(DoorExitTest, ExitHandlerDoesNothingBeforeTheKitStarted) {
    kit_exit_handler();
    EXPECT_EQ(trace.events, "");
    EXPECT_FALSE(kit_state.exit_from_atexit);
}

// The signal itself ends nothing; the next door_kernel call does. exit_returns is still true from
// SetUp, yet the process ends with 6: after a terminating signal control is not given back to the
// door.
TEST_F(DoorExitTest, TerminatingSignalEndsAtTheNextKernelPass) {
    start(0, 60);
    door_kernel();
    fake::signal_terminate(15);
    EXPECT_EXIT(door_kernel(), testing::ExitedWithCode(6), "");
}

// The session needs a baud above 0, since a local one has no carrier to lose. exit_returns is
// switched off so that the errorlevel can be read from the child's exit status.
TEST_F(DoorExitTest, HangUpSignalIsACarrierLoss) {
    start(2400, 60);
    door_control.exit_returns = false;
    door_kernel();
    fake::signal_hangup();
    EXPECT_EXIT(door_kernel(), testing::ExitedWithCode(1), "");  // carrier lost: errorlevel 1
}

// A temporary directory for drop files.
class WriteBackTest : public DoorExitTest {
protected:
    std::string dir;
    void SetUp() override {
        DoorExitTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/writeback-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const std::string& name) { return dir + "/" + name; }
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next call looks at it. Binary mode keeps line ends as given.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a test that cares about the
    // difference also asks exists().
    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name) { return access(path(name).c_str(), F_OK) == 0; }
};

// The temporary file gets its mode from the umask when it is written. The 0640 found at the end
// can therefore only come from commit, which carries the old file's mode over to the new one.
TEST_F(WriteBackTest, ReplaceCommitsWholeWithTheOriginalsMode) {
    write("DOOR.SYS", "old\r\n");
    chmod(path("DOOR.SYS").c_str(), 0640);
    write("DOOR.SYS.tmp", "new\r\n");
    ASSERT_TRUE(host.replace_file->commit(path("DOOR.SYS.tmp").c_str(), path("DOOR.SYS").c_str()));
    EXPECT_EQ(read("DOOR.SYS"), "new\r\n");
    EXPECT_FALSE(exists("DOOR.SYS.tmp"));
    struct stat st {};
    ASSERT_EQ(stat(path("DOOR.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(WriteBackTest, ReplaceCopiesEveryByteIntoANewFile) {
    std::string bytes(3000, '\0');
    // 7 has no factor in common with 256, so every 256 bytes in a row hold each byte value once,
    // zero and the line-end characters included. A copy that stopped at a zero or translated line
    // ends would differ.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write("EXITINFO.BBS", bytes);
    char temp[256];
    ASSERT_TRUE(host.replace_file->copy(path("EXITINFO.BBS").c_str(), temp, sizeof temp));
    // rfind with position 0 tests for a prefix. The temporary name begins with the full path of
    // the original, so both are in one directory and a rename between them stays on one file
    // system.
    EXPECT_EQ(std::string(temp).rfind(path("EXITINFO.BBS."), 0), 0u) << temp;
    EXPECT_EQ(fixture::read_file(temp), bytes);
    char second[256];
    ASSERT_TRUE(host.replace_file->make_temp(path("EXITINFO.BBS").c_str(), second, sizeof second));
    EXPECT_STRNE(second, temp);  // every temporary file gets a name of its own
    host.replace_file->discard(second);
    EXPECT_FALSE(host.replace_file->copy(path("MISSING").c_str(), temp, sizeof temp));
    host.replace_file->discard(path("EXITINFO.BBS.tmp").c_str());
    // A path of 300 characters cannot fit the 256-byte buffer. The call must fail, as a shortened
    // name would point to some other file.
    EXPECT_FALSE(host.replace_file->make_temp(std::string(300, 'x').c_str(), temp, sizeof temp));
}

// A replacement that cannot be renamed over its target (a directory stands
// there) fails and leaves no temporary file behind.
TEST_F(WriteBackTest, AFailedReplaceLeavesNoTemporaryFile) {
    std::filesystem::create_directory(path("DOOR.SYS"));
    // The file inside keeps the directory from being empty, and its presence at the end shows that
    // the failed commit did not clear the way by deleting things.
    write("DOOR.SYS/kept", "x");
    char temp[256];
    ASSERT_TRUE(host.replace_file->make_temp(path("DOOR.SYS").c_str(), temp, sizeof temp));
    // commit removes its temporary file itself when the rename fails; the test makes no discard
    // call, and the listing still has to show DOOR.SYS alone.
    EXPECT_FALSE(host.replace_file->commit(temp, path("DOOR.SYS").c_str()));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"DOOR.SYS"});
    EXPECT_TRUE(exists("DOOR.SYS/kept"));
}

// Files the door writes are never reached through a symbolic link or a
// second name planted in their place, whatever the mode.
TEST_F(WriteBackTest, OpenRefusesLinksAndSecondNames) {
    write("victim", "precious\n");
    ASSERT_EQ(symlink(path("victim").c_str(), path("link").c_str()), 0);
    // A hard link is a second name for the same file, so nothing about the name gives it away; the
    // file's link count does. Reading through it is allowed in the table below, writing is not.
    ASSERT_EQ(::link(path("victim").c_str(), path("hard").c_str()), 0);
    std::filesystem::create_directory(path("dir"));
    struct {
        const char* name;
        const char* mode;
        bool opens;
    } cases[] = {
        {"link", "wb", false}, {"link", "r+b", false}, {"link", "rb", false},
        {"hard", "wb", false}, {"hard", "r+b", false}, {"hard", "rb", true},
        {"dir", "rb", false},  {"new", "wb", true},    {"victim", "ab", false},
    };
    for (auto& c : cases) {
        FILE* f = host.replace_file->open(path(c.name).c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens) << c.name << " " << c.mode;
        if (f != nullptr) fclose(f);
    }
    // Mode "wb" empties a file as it opens it, so a refusal that came after the open would already
    // have destroyed the contents. Checking the pointer alone would miss that.
    EXPECT_EQ(read("victim"), "precious\n");
    FILE* f = host.replace_file->open(path("link").c_str(), "wb");
    EXPECT_EQ(f, nullptr);
    // The reason has to be left in errno for the caller, as the clean-up inside open could
    // otherwise overwrite it.
    EXPECT_EQ(errno, ELOOP);
}

// The shared data files and the log refuse a link in their place too.
TEST_F(WriteBackTest, DataFilesAndTheLogRefuseALink) {
    write("victim", "precious\n");
    ASSERT_EQ(symlink(path("victim").c_str(), path("QUIB.QST").c_str()), 0);
    ASSERT_EQ(symlink(path("victim").c_str(), path("QUIB.LOG").c_str()), 0);
    EXPECT_EQ(filelock_posix_ops.open_locked(path("QUIB.QST").c_str(), true), FILE_LOCK_FAILED);
    EXPECT_EQ(append_file_posix_ops.open(path("QUIB.LOG").c_str()), -1);
    EXPECT_EQ(read("victim"), "precious\n");
}

// A session started from a drop file read by the kit's readers.
class DropFileExitTest : public DoorExitTest {
protected:
    fixture::TempDir dir;
    // A changed inode number tells that a new file was renamed into place, an unchanged one that
    // the file was not replaced. Compare it with a number taken before start-up. A missing file
    // gives 0.
    ino_t inode(const std::string& name) {
        struct stat st {};
        stat((dir / name).c_str(), &st);
        return st.st_ino;
    }
    // Reads the text drop file `name` with `reader` and completes start-up.
    void start_from(const std::string& name, bool (*reader)(FILE*), uint8_t info_type) {
        start_from_path(dir / name, reader, info_type);
    }
    // The same with the drop file at `path`.
    void start_from_path(const std::string& path, bool (*reader)(FILE*), uint8_t info_type) {
        // The lines are allocated first because the readers store the file's text there for the
        // write-back. The ASSERTs here leave this helper and not the calling test, which then runs
        // on.
        ASSERT_TRUE(dropfile_alloc_lines());
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Set before the reader runs, since the reader may refine it: read_door_sys turns 0 into
        // INFO_DOOR_SYS_FULL.
        door_control.info_type = info_type;
        ASSERT_TRUE(reader(f));
        fclose(f);
        str_copy(dropfile.drop_file_path, path.c_str());
        dropfile_note_owner(dropfile.drop_file_path, &dropfile.drop_file_owner);  // as door_init's read does
        kit_state.door_start_time = host.clock->now();
        kit_state.kit_initialised = true;
        startup_complete();
    }
};

TEST_F(DropFileExitTest, DoorSysWrittenBackWithTheTimeUsed) {
    const std::string original = fixture::sample("synchronet-dos/DOOR.SYS");
    fixture::write_file(dir / "DOOR.SYS", original);
    ino_t before = inode("DOOR.SYS");
    start_from("DOOR.SYS", read_door_sys, 0);
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_FULL);
    minutes_pass(10);
    door_control.time_left -= 10;  // charged by the kernel
    door_exit(0, false);
    std::vector<std::string> was = fixture::split_lines(original);
    std::vector<std::string> now = fixture::split_lines(fixture::read_file(dir / "DOOR.SYS"));
    ASSERT_EQ(now.size(), was.size());
    for (size_t i = 0; i < was.size(); ++i) {
        if (i == 17) {
            EXPECT_EQ(now[i], "2100");  // seconds left
        } else if (i == 18) {
            EXPECT_EQ(now[i], "35");    // minutes left
        } else if (i == 9 || i == 35) {
            EXPECT_EQ(now[i], "JANEQ");  // names are written in upper case
        } else {
            EXPECT_EQ(now[i], was[i]) << "line " << i + 1;
        }
    }
    EXPECT_NE(inode("DOOR.SYS"), before);  // a new file renamed over the old one
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no temporary file left
}

namespace {
// The production calls, with every rename and directory sync noted.
std::vector<std::string> file_calls;
// Notes the bare file name and then does the real rename. The call is noted before its result is
// known, so a failed rename would be listed as well.
int noted_rename(const char* from, const char* to) {
    file_calls.push_back("rename " + std::filesystem::path(to).filename().string());
    return file_io_posix_calls.rename(from, to);
}
int noted_sync_directory(const char* dir) {
    file_calls.push_back(std::string("sync directory ") + dir);
    return file_io_posix_calls.sync_directory(dir);
}
// The initialisers go by position: write, write_at, sync, rename, remove, sync_directory. If the
// order of the members in FileIoCalls changes, this list has to change with it.
const FileIoCalls noting_calls{file_io_posix_calls.write,  file_io_posix_calls.write_at, file_io_posix_calls.sync,
                               noted_rename,               file_io_posix_calls.remove,   noted_sync_directory};
}  // namespace

// The write-back lasts as a whole: the directory is synced after the
// rename, so a crash right after the door ends cannot bring the old file back.
TEST_F(DropFileExitTest, TheWriteBacksRenameIsFollowedByTheDirectorysSync) {
    fixture::write_file(dir / "DOOR.SYS", fixture::sample("synchronet-dos/DOOR.SYS"));
    start_from("DOOR.SYS", read_door_sys, 0);
    // Installed after start-up, so the list holds the exit's calls and nothing earlier. The whole
    // list is compared, which also rules out any further rename.
    host.file_io = &noting_calls;
    door_exit(0, false);
    EXPECT_EQ(file_calls, (std::vector<std::string>{"rename DOOR.SYS", "sync directory " + dir.path}));
}

// The share that holds the door's files stops answering (its worker
// stopped): the hook ends the call; the drop file is written back where it
// is on another file system, and left alone on that share.
void end_the_call() { door_exit(1, false); }

// The hook ends the call from inside the failing read: door_exit runs there, comes back because
// exit_returns is set, and the read then returns -1 to the test.
TEST_F(DropFileExitTest, AShareThatStopsAnsweringEndsTheCallAndTheDropFileIsWrittenBackElsewhere) {
    char other[] = "/dev/shm/quib-dropfile-XXXXXX";
    if (mkdtemp(other) == nullptr) GTEST_SKIP() << "no second file system (/dev/shm) here";
    const std::string original = fixture::sample("synchronet-dos/DOOR.SYS");
    for (bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "drop file on another file system" : "drop file on the share");
        const std::string drop_dir = elsewhere ? std::string(other) : dir.path;
        fixture::write_file(drop_dir + "/DOOR.SYS", original);
        fixture::TempDir data;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // QUIB.QST is opened by a relative name, so the working directory decides which file
        // system is taken as hung. In the first pass that is the drop file's own directory, in the
        // second a separate one.
        ASSERT_EQ(chdir((elsewhere ? data.path : dir.path).c_str()), 0);
        fixture::write_file("QUIB.QST", "x");
        fworker_reset();
        fworker_test_mode(true, 300);
        door_set_unreachable_hook(end_the_call);
        start_from_path(drop_dir + "/DOOR.SYS", read_door_sys, 0);
        int h = door_shared_open("QUIB.QST", false);
        ASSERT_GE(h, 0);
        // SIGSTOP freezes the worker without ending it. Its process still exists but gives no
        // answer, just like a share that hangs, so the read has to run into its time limit.
        ASSERT_EQ(kill(fworker_pid(), SIGSTOP), 0);
        // Changes a value the write-back stores, so that a file written back can be told from the
        // original.
        door_control.time_left -= 5;
        char byte;
        EXPECT_EQ(door_shared_read_at(h, 0, &byte, 1), -1);
        EXPECT_EQ(door_control.last_error, DOOR_ERROR_FILE_HUNG);
        EXPECT_EQ(door_exit_errorlevel(), 1);
        std::string now = fixture::read_file(drop_dir + "/DOOR.SYS");
        if (elsewhere) EXPECT_NE(now, original);
        else EXPECT_EQ(now, original);
        fworker_reset();
        ASSERT_EQ(chdir(here), 0);
        unlink((drop_dir + "/DOOR.SYS").c_str());
        kit_state.kit_initialised = false;
    }
    rmdir(other);
}

// Power lost at every sync point of the write-back: the BBS finds the drop
// file it wrote or the whole new one, and the new one once the door has
// ended.
TEST_F(DropFileExitTest, APowerLossLeavesTheOldDropFileOrTheNewOne) {
    const std::string original = fixture::sample("synchronet-dos/DOOR.SYS");
    fixture::write_file(dir / "DOOR.SYS", original);
    start_from("DOOR.SYS", read_door_sys, 0);
    std::vector<power_loss::Point> points;
    std::string written;
    {
        power_loss::Disk disk(dir.path);
        door_exit(0, false);
        // From here on the BBS may rely on the new file. Points recorded later carry told, and for
        // them the old contents no longer pass.
        disk.told();  // the door has ended: the BBS reads the drop file
        disk.end();
        // Taken out before the block ends, because disk is gone after it.
        points = disk.points();
        written = fixture::read_file(dir / "DOOR.SYS");
    }
    // If both texts were equal, every image below would pass whatever the write-back did.
    ASSERT_NE(written, original);
    ASSERT_GE(points.size(), 3u);  // the new file's sync, the directory's, the end
    size_t images = 0;
    for (const power_loss::Point& p : points)
        for (const power_loss::Image& image : p.images) {
            ++images;
            // A missing drop file fails at every point, before or after told: there must be no
            // moment at which the name leads to nothing.
            auto found = image.files.find("DOOR.SYS");
            ASSERT_NE(found, image.files.end()) << image.label;
            if (p.told) EXPECT_EQ(found->second, written) << image.label;
            else EXPECT_TRUE(found->second == original || found->second == written) << image.label;
        }
    // More images than points means that some point could leave more than one state on the disk,
    // so the old-or-new choice was really tried.
    EXPECT_GT(images, points.size());
}

namespace {
// The production replacement, on a file system that refuses every write.
FILE* refusing_open(const char* path, const char* mode) {
    // Lets "rb" through, so existing files can still be read, and refuses the rest with EROFS.
    // "r+b" has a plus as its second character and is refused as well.
    if (mode[0] == 'r' && mode[1] == 'b') return replace_file_posix_ops.open(path, mode);
    errno = EROFS;
    return nullptr;
}
// make_temp and discard stay real, so a temporary file can exist by the time the open is refused.
// The exit then has to remove it, which the count of one directory entry checks.
const ReplaceFileOps read_only_disk{replace_file_posix_ops.make_temp, replace_file_posix_ops.copy,
                                    replace_file_posix_ops.commit, replace_file_posix_ops.discard, refusing_open};
}  // namespace

// A drop file that cannot be written back is named with the reason (the
// BBS will read the old one); nothing is left behind.
TEST_F(DropFileExitTest, AFailedWriteBackIsNamedWithTheReason) {
    const std::string original = fixture::sample("synchronet-dos/DOOR.SYS");
    fixture::write_file(dir / "DOOR.SYS", original);
    fake::console_install(false);  // headless: warnings go to standard error
    start_from("DOOR.SYS", read_door_sys, 0);
    host.replace_file = &read_only_disk;
    testing::internal::CaptureStderr();
    door_exit(0, false);
    const std::string err = testing::internal::GetCapturedStderr();
    // The reason is the system's text for EROFS, so the errno set by refusing_open has to survive
    // the clean-up until the message is made.
    EXPECT_NE(err.find("Cannot write back " + (dir / "DOOR.SYS") + ": Read-only file system\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(fixture::read_file(dir / "DOOR.SYS"), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no temporary file left
}

// A link planted where the old fixed temporary name was leads the
// write-back to no other file; one planted in place of the drop file itself
// is left alone (not followed, not replaced) and named.
TEST_F(DropFileExitTest, PlantedLinksAreNeverFollowed) {
    for (bool link_is_drop_file : {false, true}) {
        SCOPED_TRACE(link_is_drop_file);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        fixture::write_file(dir / "victim", "precious\n");
        // The modes differ on purpose: 0604 here and 0600 on the drop file. A mode picked up
        // through the link would show in the check for 0600 below.
        chmod((dir / "victim").c_str(), 0604);
        fixture::write_file(dir / "DOOR.SYS", fixture::sample("synchronet-dos/DOOR.SYS"));
        chmod((dir / "DOOR.SYS").c_str(), 0600);
        fake::console_install(false);  // headless: warnings go to standard error
        start_from("DOOR.SYS", read_door_sys, 0);
        // Removed after start_from has read it, so the link appears between the read and the
        // write-back.
        if (link_is_drop_file) std::filesystem::remove(dir / "DOOR.SYS");
        const std::string link = link_is_drop_file ? "DOOR.SYS" : "DOOR.SYS.tmp";
        ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / link).c_str()), 0);
        testing::internal::CaptureStderr();
        door_exit(0, false);
        const std::string err = testing::internal::GetCapturedStderr();
        // The next pass allocates the lines again through start_from, so this pass has to give its
        // own back.
        dropfile_free_lines();
        EXPECT_EQ(fixture::read_file(dir / "victim"), "precious\n");
        struct stat st {};
        // lstat looks at the name itself; stat would follow the link and report the victim as a
        // plain file.
        ASSERT_EQ(lstat((dir / "DOOR.SYS").c_str(), &st), 0);
        if (link_is_drop_file) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_NE(err.find("Will not write back " + (dir / "DOOR.SYS") +
                               ": it is a symbolic link (never followed); set aside"),
                      std::string::npos)
                << err;
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));  // a plain file renamed over the old one
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(fixture::split_lines(fixture::read_file(dir / "DOOR.SYS")).size(), 52u);
        }
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"DOOR.SYS", "victim"};
        // The planted link stays where it was, since the write-back uses another temporary name.
        // Inserting at position 1 keeps the list sorted, as names is.
        if (!link_is_drop_file) expected.insert(expected.begin() + 1, "DOOR.SYS.tmp");
        EXPECT_EQ(names, expected);  // no temporary file left behind
    }
}

// A drop file that another user put in place of the BBS's between the read
// and the write-back (or that gained a second name) is neither written nor
// replaced: it keeps its contents and owner, and the sysop is told whose it is.
TEST_F(DropFileExitTest, ADropFileNoLongerTheBbssIsLeftAlone) {
    const bool root = geteuid() == 0;
    for (const char* change : {"second name", "another user's"}) {
        SCOPED_TRACE(change);
        const bool foreign = std::string(change) == "another user's";
        // Giving a file to another user takes root, so without it this pass is left out and the
        // test reports itself as skipped at the end, after the second-name pass has run.
        if (foreign && !root) continue;
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        fixture::write_file(dir / "DOOR.SYS", fixture::sample("synchronet-dos/DOOR.SYS"));
        fake::console_install(false);  // headless: warnings go to standard error
        start_from("DOOR.SYS", read_door_sys, 0);
        const std::string planted = "planted\r\n";
        // The file is removed and made again instead of being overwritten, so the name now leads
        // to a different file from the one whose owner was noted at the read.
        std::filesystem::remove(dir / "DOOR.SYS");
        fixture::write_file(dir / "DOOR.SYS", planted);
        if (foreign) ASSERT_EQ(chown((dir / "DOOR.SYS").c_str(), 65534, 65534), 0);
        else ASSERT_EQ(::link((dir / "DOOR.SYS").c_str(), (dir / "elsewhere").c_str()), 0);
        testing::internal::CaptureStderr();
        door_exit(0, false);
        const std::string err = testing::internal::GetCapturedStderr();
        dropfile_free_lines();
        EXPECT_EQ(fixture::read_file(dir / "DOOR.SYS"), planted);
        struct stat st {};
        ASSERT_EQ(stat((dir / "DOOR.SYS").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, foreign ? 65534u : geteuid());
        const std::string why = foreign ? "it is owned by user 65534" : "it is a file with 2 names";
        EXPECT_NE(err.find("Will not write back " + (dir / "DOOR.SYS") + ": " + why), std::string::npos) << err;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), foreign ? 1 : 2);  // no temporary
    }
    if (!root) GTEST_SKIP() << "another user's file needs root to make (the second name was checked)";
}

TEST_F(DropFileExitTest, LockedSpeedRunsThePortButTheDropFileKeepsItsOwn) {
    fixture::write_file(dir / "DOOR.SYS", fixture::sample("synchronet-dos/DOOR.SYS"));
    kit_state.locked_baud = 19200;
    start_from("DOOR.SYS", read_door_sys, 0);
    ASSERT_NE(kit_state.port, nullptr);
    EXPECT_EQ(kit_state.port->speed, 19200u);
    door_exit(0, false);
    EXPECT_EQ(fixture::split_lines(fixture::read_file(dir / "DOOR.SYS"))[1], "38400");
}

TEST_F(DropFileExitTest, ReturnsToTheSavedDirectoryBeforeTheWriteBack) {
    std::filesystem::path start_dir = std::filesystem::current_path();
    std::filesystem::create_directory(dir / "door");
    // Allocated with malloc because the kit takes the buffer over: door_exit leaves the pointer
    // null. The size given to str_copy has to match the allocation.
    kit_state.saved_directory = static_cast<char*>(malloc(256));
    str_copy(kit_state.saved_directory, dir.path.c_str(), 256);
    ASSERT_EQ(chdir((dir / "door").c_str()), 0);
    start(0, 60);
    door_exit(0, false);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path));
    EXPECT_EQ(kit_state.saved_directory, nullptr);
    // The working directory belongs to the whole process, so the test puts it back for those that
    // run after it.
    std::filesystem::current_path(start_dir);
}

namespace ending {
std::string marker;
// Runs in the death test's child, whose variables the parent cannot see, so what it saw is left in
// a file.
void log_close_marker(int errorlevel) {
    fixture::write_file(marker, std::to_string(errorlevel) + (kit_state.exit_from_atexit ? " atexit" : ""));
}
}  // namespace ending

TEST_F(DropFileExitTest, ProgramEndingWithoutDoorExitWritesBackAndKeepsItsCode) {
    fixture::write_file(dir / "DOOR.SYS", fixture::sample("synchronet-dos/DOOR.SYS"));
    ino_t before = inode("DOOR.SYS");
    ending::marker = dir / "closed";
    EXPECT_EXIT(
        {
            host.process = &process_posix_ops;  // the real atexit
            door_control.exit_returns = false;
            start_from("DOOR.SYS", read_door_sys, 0);
            kit_state.log_close = ending::log_close_marker;
            exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(fixture::read_file(dir / "closed"), "6 atexit");
    EXPECT_NE(inode("DOOR.SYS"), before);
    EXPECT_EQ(fixture::split_lines(fixture::read_file(dir / "DOOR.SYS")).size(), 52u);
}

TEST_F(DropFileExitTest, UnwrittenKindsStayAsTheBbsWroteThem) {
    struct {
        const char* sample;
        const char* name;
        bool (*reader)(FILE*);
        uint8_t info_type;
    } cases[] = {
        {"synchronet-dos/DORINFO1.DEF", "DORINFO1.DEF", read_dorinfo, INFO_DORINFO},
        {"synchronet-dos/CALLINFO.BBS", "CALLINFO.BBS", read_callinfo, INFO_CALLINFO},
        {"synchronet-dos/DORINFO1.DEF", "DORINFO1.DEF", read_dorinfo, INFO_CUSTOM},
    };
    // The third case reads the same sample as the first but is marked INFO_CUSTOM: the kind, not
    // the contents, decides whether anything is written.
    for (auto& c : cases) {
        SetUp();
        const std::string original = fixture::sample(c.sample);
        fixture::write_file(dir / c.name, original);
        ino_t before = inode(c.name);
        start_from(c.name, c.reader, c.info_type);
        // Set again because the reader may have changed it during start_from, and door_exit has to
        // see the kind under test.
        door_control.info_type = c.info_type;
        door_exit(0, false);
        EXPECT_EQ(fixture::read_file(dir / c.name), original) << c.name;
        // Equal contents are not enough: a replacement by an identical copy would change the
        // inode.
        EXPECT_EQ(inode(c.name), before) << c.name;
        dropfile_free_lines();
    }
}

TEST_F(DropFileExitTest, ExitInfoCopiedWholePatchedAndRenamed) {
    std::string original = fixture::sample("synchronet-dos/EXITINFO.BBS");
    original += std::string("tail kept");  // bytes beyond every record form
    fixture::write_file(dir / "EXITINFO.BBS", original);
    ino_t before = inode("EXITINFO.BBS");
    // read_exit_info is given no path; it finds EXITINFO.BBS through this directory, so the
    // directory has to be set before the call.
    str_copy(dropfile.drop_file_dir, dir.path.c_str());
    door_control.info_type = INFO_NONE;
    read_exit_info();
    ASSERT_TRUE(door_control.user_attribute_known);
    ASSERT_TRUE(dropfile_alloc_lines());
    kit_state.door_start_time = host.clock->now();
    kit_state.kit_initialised = true;
    startup_complete();
    door_exit(0, false);
    std::string now = fixture::read_file(dir / "EXITINFO.BBS");
    ASSERT_EQ(now.size(), original.size());
    // "tail kept" is nine characters long. Finding them at the end of a file of unchanged size
    // shows that the record was patched inside a full copy and not written out anew at its own
    // length.
    EXPECT_EQ(now.substr(now.size() - 9), "tail kept");
    EXPECT_NE(inode("EXITINFO.BBS"), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no copy left
    EXPECT_STREQ(exitinfo.path, (dir / "EXITINFO.BBS").c_str());
}

}  // namespace
