// The activity log: header and entry formats, standard messages, closing
// lines, switches, and whole lines from several processes.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/config/warnings.h"
#include "kit/log/log.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"
#include "tests/support/run_program.h"

namespace {

// 9531 days of 86400 seconds plus 32703 seconds. The one-digit hour and day are useful here:
// entries must pad the hour with a space, while the header writes the day as 05.
constexpr int64_t MON_5_FEB_1996_090503 = 823511103;  // 9:05:03 UTC

std::string read_file(const char* name) {
    // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
    // comparison in the test.
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test runs in a scratch directory of its own with a fixed clock, user and program name, so
// whole log files can be compared byte for byte. The log's state is process-wide, so a test calls
// log_reset or log_close_file before it reads the file back.
class LogTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The expected times are written in UTC; tzset makes the C library take up the changed TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and
        // dir_ is set only afterwards.
        char pattern[] = "/tmp/quib-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Log names in the tests are relative, so the working directory decides where the files
        // land.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        kit_state.kit_initialised = true;  // no start-up in these tests
        str_copy(door_control.program_name, "Quib");
        str_copy(door_control.user_name, "Jane Caller");
        str_copy(door_control.log_file_name, "QUIB.LOG");
        fake::clock_set_now(MON_5_FEB_1996_090503);
    }
    void TearDown() override {
        // Runs again after tests that already called it and after tests that never opened a log,
        // so it must tolerate both.
        log_reset();
        // If SetUp failed before dir_ was set, the command names no path and removes nothing.
        std::string cmd = "rm -rf " + dir_;
        (void)system(cmd.c_str());
    }
    std::string dir_;
};

TEST_F(LogTest, HeaderAndEntriesKeepTheTimeColumn) {
    ASSERT_TRUE(log_open());
    EXPECT_EQ(kit_state.log_event, &log_event_msg);
    EXPECT_EQ(kit_state.log_close, &log_close_file);
    // log_open has already written the entering line at 9:05:03; only the next entry gets the
    // later time, whose two-digit hour fills the padded column.
    fake::clock_set_now(MON_5_FEB_1996_090503 + 5 * 3600);  // 14:05:03
    EXPECT_TRUE(door_log_write("User has voted on 3 question(s)"));
    // Unlike log_close_file, this adds no closing line, so the text below is the whole file.
    log_reset();
    EXPECT_EQ(read_file("QUIB.LOG"),
              "\n----------  Mon 05 Feb 96, Quib\n"
              ">  9:05:03  Jane Caller entering door\n"
              "> 14:05:03  User has voted on 3 question(s)\n");
}

TEST_F(LogTest, YearsSince1900AfterTheCentury) {
    fake::clock_set_now(1797897600);  // Tue 22 Dec 2026 00:00:00 UTC
    ASSERT_TRUE(log_open());
    log_reset();
    // The year is printed as years since 1900, so 2026 gives 126 and the header grows by one
    // character; 33 characters reach exactly to the end of the program name.
    EXPECT_EQ(read_file("QUIB.LOG").substr(0, 33), "\n----------  Tue 22 Dec 126, Quib");
}

TEST_F(LogTest, PagingWritesTheReasonCutTo67Characters) {
    ASSERT_TRUE(log_open());
    str_copy(door_control.chat_reason, std::string(70, 'r').c_str());
    EXPECT_TRUE(log_event_msg(LOG_PAGING));
    log_reset();
    std::string log = read_file("QUIB.LOG");
    // The limit of 67 covers the whole message: the prefix takes 17 characters, leaving 50 of the
    // 70 r's. The newline in the searched text proves the cut falls exactly there.
    EXPECT_NE(log.find(">  9:05:03  User paging system operator\n"
                       ">  9:05:03  Reason for chat: " + std::string(50, 'r') + "\n"),
              std::string::npos);
}

TEST_F(LogTest, EventNumbersOutsideTheStandardRangeAreRefused) {
    ASSERT_TRUE(log_open());
    // The event number selects a message text, so both ends of the range need checking.
    EXPECT_FALSE(log_event_msg(12));
    EXPECT_FALSE(log_event_msg(-1));
    EXPECT_TRUE(log_event_msg(LOG_CHAT_START));
}

struct ClosingCase {
    // Becomes the test's name suffix, so it must be unique and made of letters and digits.
    const char* name;
    uint8_t last_exit_reason;
    // Takes precedence over the reason: with reason 1 and this set, the line is the plain "Exiting
    // door", not the carrier message.
    bool from_atexit;
    // Appears in the line only when the reason is 0; reason 5 and errorlevel 5 therefore give
    // different texts.
    int errorlevel;
    const char* line;
};

class LogClosingTest : public LogTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(LogClosingTest, ClosingLineFollowsTheExitReason) {
    const ClosingCase& c = GetParam();
    ASSERT_TRUE(log_open());
    kit_state.last_exit_reason = c.last_exit_reason;
    kit_state.exit_from_atexit = c.from_atexit;
    log_close_file(c.errorlevel);
    EXPECT_EQ(kit_state.log_event, nullptr);
    EXPECT_EQ(kit_state.log_close, nullptr);
    std::string log = read_file("QUIB.LOG");
    // Every entry starts with '>' and no closing text contains one, so the last '>' begins the
    // closing line.
    std::string last = log.substr(log.rfind('>'));
    EXPECT_EQ(last, std::string(">  9:05:03  ") + c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, LogClosingTest,
    ::testing::Values(ClosingCase{"CarrierLost", 1, false, 1, "Carrier lost, exiting door"},
                      ClosingCase{"SysopHangup", 2, false, 2, "System operator terminating call, exiting door"},
                      ClosingCase{"ToBbs", 5, false, 5, "System operator returning user to BBS, exiting door"},
                      ClosingCase{"ApplicationErrorlevel", 0, false, 5, "Exiting door with errorlevel 5"},
                      ClosingCase{"CriticalError", 0, false, 0, "Exiting door with errorlevel 0"},
                      ClosingCase{"WithoutDoorExit", 1, true, 0, "Exiting door"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, DisabledLoggingCreatesNoFile) {
    // Switched-off logging counts as success: both calls return true, yet no file appears and no
    // hook is installed.
    door_control.logging_disabled = true;
    EXPECT_TRUE(log_open());
    EXPECT_TRUE(door_log_write("anything"));
    EXPECT_NE(access("QUIB.LOG", F_OK), 0);
    EXPECT_EQ(kit_state.log_event, nullptr);
}

TEST_F(LogTest, EmptyNameMeansDoorLog) {
    door_control.log_file_name[0] = '\0';
    ASSERT_TRUE(log_open());
    EXPECT_EQ(access("DOOR.LOG", F_OK), 0);
}

TEST_F(LogTest, UnopenableLogLosesTheEventAndRetriesLater) {
    str_copy(door_control.log_file_name, "missing-dir/QUIB.LOG");
    EXPECT_FALSE(log_open());
    // With no log open, a write tries to open it first. The failed line is not kept for later, so
    // only "kept" is in the file once the directory exists.
    EXPECT_FALSE(door_log_write("lost"));
    EXPECT_EQ(kit_state.log_event, nullptr);
    ASSERT_EQ(mkdir("missing-dir", 0755), 0);
    EXPECT_TRUE(door_log_write("kept"));
    log_reset();
    std::string log = read_file("missing-dir/QUIB.LOG");
    EXPECT_EQ(log.find("lost"), std::string::npos);
    EXPECT_NE(log.find("kept"), std::string::npos);
}

// A log file planted in a shared directory is never appended to: another
// user's (unless that user owns the directory) or one with a second name
// is set aside and named; the directory's owner's own log is used.
TEST_F(LogTest, ALogThisRunMayNotActOnIsSetAside) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        bool needs_root;
        void (*plant)();
        bool used;
        const char* told;
    } cases[] = {
        {"a second name", false, [] { ASSERT_EQ(link("QUIB.LOG", "elsewhere"), 0); }, false,
         "Not logging: the log file has a second name (a hard link); set aside: QUIB.LOG"},
        {"another user's", true, [] { ASSERT_EQ(chown("QUIB.LOG", 65534, 65534), 0); }, false,
         "Not logging: the log file belongs to user 65534"},
        {"the directory owner's", true,
         [] {
             // File and directory get the same owner, which is what makes another user's log
             // acceptable.
             ASSERT_EQ(chown("QUIB.LOG", 65534, 65534), 0);
             ASSERT_EQ(chown(".", 65534, 65534), 0);
         },
         true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) continue;
        ASSERT_EQ(system("rm -f QUIB.LOG elsewhere"), 0);
        // An earlier case may have given the directory away; ownership must match this run again
        // before the next plant.
        ASSERT_EQ(chown(".", geteuid(), getegid()), 0);
        {
            std::ofstream("QUIB.LOG") << "planted\n";
        }
        c.plant();
        // With the log refused, the reason is reported on standard error.
        testing::internal::CaptureStderr();
        EXPECT_EQ(log_open(), c.used);
        const std::string err = testing::internal::GetCapturedStderr();
        log_reset();
        if (c.used) {
            EXPECT_NE(read_file("QUIB.LOG").find("Jane Caller entering door"), std::string::npos);
        } else {
            EXPECT_EQ(read_file("QUIB.LOG"), "planted\n");
            EXPECT_NE(err.find(c.told), std::string::npos) << err;
        }
    }
    // Skipping only after the loop lets the hard-link case run without root too.
    if (!root) GTEST_SKIP() << "another user's file needs root to make (the second name was checked)";
}

// Warnings of start-up are written once the log opens, each once; one the
// door gives later (door_warn_config_line outside the configuration file)
// is written then, and the earlier ones are not written again.
TEST_F(LogTest, EachWarningIsLoggedOnceAlsoAfterStartUp) {
    testing::internal::CaptureStderr();
    warnings_add("door.cfg", 3, "Frobnicate \"7\": unknown keyword; the line is ignored");
    // A note is logged without the "Warning:" prefix that the other entries carry.
    warnings_note("the drop file was found in ./");
    ASSERT_TRUE(log_open());
    warnings_log();  // as start-up completion does
    door_warn_config_line("the door's own setting is out of range");
    // A second late warning shows that writing one does not bring back the one before it.
    door_warn_config_line("and another one");
    testing::internal::GetCapturedStderr();
    log_reset();
    EXPECT_EQ(read_file("QUIB.LOG"),
              "\n----------  Mon 05 Feb 96, Quib\n"
              ">  9:05:03  Jane Caller entering door\n"
              ">  9:05:03  Warning: door.cfg:3: Frobnicate \"7\": unknown keyword; the line is ignored\n"
              ">  9:05:03  the drop file was found in ./\n"
              ">  9:05:03  Warning: the door's own setting is out of range\n"
              ">  9:05:03  Warning: and another one\n");
}

TEST_F(LogTest, ReplacedMessageTextsAreUsed) {
    // Set before log_open, because opening writes this message; %s receives the user name.
    door_control.log_messages[LOG_ENTERING] = "%s kommt herein";
    ASSERT_TRUE(log_open());
    log_reset();
    EXPECT_NE(read_file("QUIB.LOG").find("Jane Caller kommt herein"), std::string::npos);
}

TEST_F(LogTest, SeveralNodesAppendWholeLines) {
    constexpr int nodes = 6;
    constexpr int lines = 300;
    const std::string body(180, 'x');
    std::vector<e2e::Child> children;
    for (int n = 0; n < nodes; ++n) {
        // Each child opens the log for itself, so the appends compete between processes, not
        // within one.
        children.push_back(e2e::start_child(
            [&, n] {
                if (!log_open()) return 1;
                for (int i = 0; i < lines; ++i) door_log_write((std::to_string(n) + ":" + body).c_str());
                log_reset();
                return 0;
            },
            ""));
        ASSERT_GE(children.back().pid, 0);
    }
    for (e2e::Child& child : children) {
        e2e::ProgramRun run = e2e::finish_child(child);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    std::istringstream in(read_file("QUIB.LOG"));
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        // Headers, blank lines and entering lines are left out, so only the children's own entries
        // are measured.
        if (line.empty() || line.rfind("----------", 0) == 0 || line.find("entering door") != std::string::npos)
            continue;
        // 14 characters of prefix plus 180 of body make 194; a torn or merged line has another
        // length. The node number must stay one digit for this to hold.
        ASSERT_EQ(line.size(), std::string(">  9:05:03  0:").size() + body.size()) << line;
        ++entries;
    }
    // Catches entries lost or overwritten, which the length check cannot see: 6 times 300 is 1800.
    EXPECT_EQ(entries, nodes * lines);
}

}  // namespace
