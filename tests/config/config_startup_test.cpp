// The configuration reader inside start-up: the nested door_init, the values
// held back until start-up has run, the file name rules, custom drop-file
// formats, and the fatal end for a named file that cannot be opened.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "kit/config/config.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"

namespace {

constexpr int64_t TUESDAY_NOON_UTC = 1797940800;  // 2026-12-22 12:00 UTC
constexpr int64_t DAY = 86400;

// Each test works in its own scratch directory, in UTC, on a Tuesday.
class ConfigStartup : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        fake::clock_set_now(TUESDAY_NOON_UTC);
        for (const char* name : {"RA", "QUICK", "PCB", "BBS", "TASK"}) unsetenv(name);
        old_dir_ = std::filesystem::current_path();
        char name[] = "/tmp/quib-config-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = std::filesystem::canonical(name);
        std::filesystem::current_path(dir_);
        door_control.disable_flags = 0x0100;  // no local login box
        str_copy(door_control.user_name, "Test Caller");
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    // Writes a file in the scratch directory.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Starts the kit with the reader linked in, as the application does.
    void start(const std::string& config) {
        write("door.cfg", config);
        door_control.config_reader_hook = config_reader;
        door_init();
    }

    std::filesystem::path dir_;
    std::filesystem::path old_dir_;
};

const char paging_lines[] =
    "LocalMode\nMondayPagingHours 9:00 17:30\nTuesdayPagingHours 10:00 18:00\n";

TEST_F(ConfigStartup, TodaysPagingHoursOutliveStartUp) {
    start(paging_lines);
    EXPECT_TRUE(kit_state.kit_initialised);
    EXPECT_EQ(door_control.page_start, 600);
    EXPECT_EQ(door_control.page_end, 1080);
}

TEST_F(ConfigStartup, OtherDaysKeepTheDefaultPagingHours) {
    fake::clock_set_now(TUESDAY_NOON_UTC + DAY);  // Wednesday
    start(paging_lines);
    EXPECT_EQ(door_control.page_start, 480);
    EXPECT_EQ(door_control.page_end, 1320);
}

TEST_F(ConfigStartup, InactivityTimeoutOfZeroKeepsTheDefault) {
    start("LocalMode\nInactivityTimeout 0\n");
    EXPECT_EQ(door_control.inactivity_timeout, 200);
}

TEST_F(ConfigStartup, HeldBackValuesReplaceTheStartUpDefaults) {
    start("LocalMode\nInactivityTimeout 300\nPageDuration 30\nSysopName Jane Operator\n"
          "SystemName The Quiet Board\n");
    EXPECT_EQ(door_control.inactivity_timeout, 300);
    EXPECT_EQ(door_control.page_duration, 30);
    EXPECT_STREQ(door_control.sysop_name, "Jane Operator");
    EXPECT_STREQ(door_control.system_name, "The Quiet Board");
    EXPECT_STREQ(kit_state.config_system_name, "The Quiet Board");
}

TEST_F(ConfigStartup, LocalModeTakesTheConfiguredSystemNameAsLocation) {
    start("LocalMode\nSystemName The Quiet Board\n");
    EXPECT_STREQ(door_control.location, "The Quiet Board");
}

TEST_F(ConfigStartup, LocalModeNamesTheCallerAfterTheConfiguredSysop) {
    door_control.user_name[0] = '\0';  // no name given: the sysop is the caller
    start("LocalMode\nSysopName Jane Operator\n");
    EXPECT_STREQ(door_control.user_name, "Jane Operator");
}

TEST_F(ConfigStartup, TooLargeInactivityTimeoutCountsAsZero) {
    start("LocalMode\nInactivityTimeout 40000\n");
    EXPECT_EQ(door_control.inactivity_timeout, 200);
}

TEST_F(ConfigStartup, ColoursSurviveStartUpDefaults) {
    start("LocalMode\nChatSysopColour bright yellow on blue\n");
    EXPECT_EQ(door_control.colour_chat_sysop, 0x1E);
    EXPECT_EQ(door_control.colour_chat_user, 0x0F);  // default of an unset colour
}

TEST_F(ConfigStartup, DoorDirBecomesCurrentAfterStartUp) {
    std::filesystem::create_directory(dir_ / "doors");
    start("LocalMode\nDoorDir " + (dir_ / "doors").string() + "/\n");
    EXPECT_EQ(std::filesystem::current_path(), dir_ / "doors");
    ASSERT_NE(kit_state.saved_directory, nullptr);
    EXPECT_EQ(std::filesystem::path(kit_state.saved_directory), dir_);
}

// The kit's state as the application's hook sees it while the file is read.
bool reading_seen = false;
bool queue_seen = true;
void hook_starting_the_kit(char*, char*) {
    door_init();  // a nested kit call must not start anything now
    reading_seen = kit_state.config_reading;
    queue_seen = kit_state.input_queue != nullptr;
}

TEST_F(ConfigStartup, NestedKitCallsWaitWhileTheFileIsRead) {
    door_control.config_line_hook = hook_starting_the_kit;
    start("LocalMode\nViewUnanswered Yes\n");
    EXPECT_TRUE(reading_seen);
    EXPECT_FALSE(queue_seen);
    EXPECT_FALSE(kit_state.config_reading);
    EXPECT_FALSE(kit_state.config_reentry);
    EXPECT_NE(kit_state.input_queue, nullptr);  // start-up went on afterwards
}

TEST_F(ConfigStartup, DefaultFileMissingMeansNoConfiguration) {
    door_control.force_local = true;
    door_control.config_reader_hook = config_reader;
    door_init();
    EXPECT_TRUE(kit_state.kit_initialised);
    EXPECT_EQ(door_control.inactivity_timeout, 200);
}

TEST_F(ConfigStartup, NamedFileFallsBackToItsBareName) {
    write("quib.cfg", "LocalMode\nNode 4\n");
    door_control.config_file_name = "C:\\NOWHERE\\AT\\ALL\\quib.cfg";
    door_control.config_reader_hook = config_reader;
    door_init();
    EXPECT_EQ(door_control.node, 4);
}

using ConfigStartupDeathTest = ConfigStartup;

TEST_F(ConfigStartupDeathTest, NamedFileMissingIsFatal) {
    str_copy(door_control.program_name, "Quib");
    door_control.custom_errorlevels[1] = 9;
    door_control.config_file_name = "missing.cfg";
    door_control.config_reader_hook = config_reader;
    EXPECT_EXIT((fflush(stdout), dup2(2, 1), door_init()), ::testing::ExitedWithCode(9),
                ::testing::StartsWith("Quib: Unable to access configuration file.\n"));
}

// A custom format read inside start-up: door_init keeps its values and gives
// 60 minutes when its lines gave none.
TEST_F(ConfigStartup, CustomFormatSurvivesStartUp) {
    write("CUSTOM.DAT", "Y\nmary SMITH\n");
    door_control.user_name[0] = '\0';
    start("CustomFileName CUSTOM.DAT\nCustomFileLine LocalMode\nCustomFileLine UserName\n");
    EXPECT_EQ(door_control.info_type, INFO_CUSTOM);
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_EQ(door_control.time_left, 60);
    EXPECT_STREQ(door_control.user_name, "Mary Smith");
    EXPECT_STREQ(door_control.location, "Unknown Location");
}

}  // namespace
