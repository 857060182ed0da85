// The configuration file: line syntax, every keyword, held-back values,
// paging hours by weekday, colours, the application's hook, the file name
// rules and the fatal end for a named file that is missing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "app/quib.h"
#include "kit/base/field_path.h"
#include "kit/config/config.h"
#include "kit/config/keywords.h"
#include "kit/config/warnings.h"
#include "kit/term/format.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fakes.h"

namespace {

// Writes configuration text to a scratch directory, runs it through config_read_stream and checks
// the fields, hook calls and warnings that result. read() does this without door_init, so values
// meant to be held back until start-up can be seen not yet applied. Results land in globals
// (door_control, kit_state, connect_settings and quib), which is why tables of cases reset the kit
// before each row. Lines act in the order they stand: for a custom drop file, CustomFileName has
// to come first, and each CustomFileLine after it then uses up one line of that file. Keywords the
// kit does not know go to the application's hook, whose calls the tests collect in one string.
constexpr int64_t TUESDAY_NOON_UTC = 1797940800;  // 2026-12-22 12:00 UTC
constexpr int64_t DAY = 86400;

// Each test works in its own scratch directory, in UTC, on a Tuesday.
class ConfigFile : public KitTest {
protected:
    // Saves the current directory before anything that can fail, because googletest runs TearDown
    // even after a fatal failure here, and TearDown needs a place to return to.
    void SetUp() override {
        KitTest::SetUp();
        // Weekdays depend on the time zone. With UTC fixed, the faked noon is on a Tuesday
        // wherever the tests run; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        fake::clock_set_now(TUESDAY_NOON_UTC);
        // Removes variables that may be set in the shell running the tests, so they cannot
        // influence a result.
        for (const char* name : {"RA", "QUICK", "PCB", "BBS", "TASK"}) unsetenv(name);
        old_dir_ = std::filesystem::current_path();
        // A writable array and not a literal, since mkdtemp replaces the six X characters in
        // place.
        char name[] = "/tmp/quib-config-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leaves the scratch directory before deleting it. Otherwise the process would stand in a
        // directory that no longer exists, and the next test's call to current_path() would throw.
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    // Writes a file in the scratch directory.
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps "\r\n" as written, which some tests depend on. The temporary stream is
        // closed at the end of the statement, so the file is complete before anyone opens it. A
        // name may contain a subdirectory, which must exist already.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Reads configuration text the way the reader does, without starting
    // the kit: the keyword tables get their built-in names first, as
    // door_init gives them.
    void read(const std::string& text) {
        // Needed at each read, as a kit_reset in between empties the tables, and against empty
        // names no keyword would match.
        fill_tables();
        write("door.cfg", text);
        // The bare name works because SetUp made the scratch directory current.
        FILE* f = fopen("door.cfg", "r");
        // On failure this leaves read() but not the calling test, whose own checks still run.
        ASSERT_NE(f, nullptr);
        config_read_stream(f);
        fclose(f);
    }

    // Fills just the entries that are still empty, so a name that a test has put in a table
    // beforehand stays. The tests that rename a keyword rely on this.
    static void fill_tables() {
        for (int i = 0; i < COLOUR_NAME_COUNT; ++i)
            if (door_control.colour_names[i][0] == '\0')
                str_copy(door_control.colour_names[i], format_colour_words[i]);
        for (int i = 0; i < CONFIG_KEYWORD_COUNT; ++i)
            if (door_control.config_keywords[i][0] == '\0')
                str_copy(door_control.config_keywords[i], config_keyword_names[i]);
        for (int i = 0; i < CUSTOM_LINE_KEYWORD_COUNT; ++i)
            if (door_control.custom_line_keywords[i][0] == '\0')
                str_copy(door_control.custom_line_keywords[i], custom_line_type_names[i]);
    }

    // Starts the kit with the reader linked in, as the application does.
    void start() {
        door_control.config_reader_hook = config_reader;
        door_init();
    }

    std::filesystem::path dir_;
    std::filesystem::path old_dir_;
};

// What the application's hook has been given.
std::string hook_calls;
// Writes each call as KEYWORD=value|, so one comparison covers the number of calls, their order
// and their content. A keyword without a value shows as "BAREWORD=|". The string grows until a
// test clears it.
void record_hook(char* keyword, char* value) {
    hook_calls += std::string(keyword) + "=" + value + "|";
}

// Blanks before the keyword, between keyword and value, and between value and semicolon all go.
// Backslashes stay as they are.
TEST_F(ConfigFile, ValueIsCutAtTheCommentAndItsBlanks) {
    read("  LogFileName   C:\\LOGS\\DOOR.LOG   ; where the log goes\n");
    EXPECT_STREQ(door_control.log_file_name, "C:\\LOGS\\DOOR.LOG");
}

// LocalMode acts by being present, so even "No" turns it on. The reset in between makes the second
// read set the flag by itself, and its line also ends in "\r\n", which must not get into the way.
TEST_F(ConfigFile, KeywordsIgnoreCaseAndPresenceIgnoresTheValue) {
    read("localmode\n");
    EXPECT_TRUE(door_control.force_local);
    kit_reset();
    read("LocalMode No\r\n");
    EXPECT_TRUE(door_control.force_local);
}

// A semicolon needs no blank before it: "DisableLogging;x" is the keyword with a comment. The
// empty hook string shows that none of the skipped lines was passed on as an unknown keyword.
TEST_F(ConfigFile, CommentsEmptyLinesAndTabsAreSkipped) {
    hook_calls.clear();
    door_control.config_line_hook = record_hook;
    read("; a comment\n\n\t \n\tNode\t\t7\t\n;LocalMode\nDisableLogging;x\n");
    EXPECT_EQ(kit_state.config_node, 7);
    EXPECT_FALSE(door_control.force_local);
    EXPECT_TRUE(door_control.logging_disabled);
    EXPECT_EQ(hook_calls, "");
}

TEST_F(ConfigFile, EveryKeywordReachesItsField) {
    struct Case {
        const char* line;
        // Many of the checks capture a reference to the control block, so a plain function pointer
        // would not do.
        std::function<bool()> check;
    };
    const DoorControl& dc = door_control;
    // In a colour byte the low four bits are the foreground, the next three the background, and
    // 0x80 is flashing. Bright yellow on blue is 0x0E + 0x10 = 0x1E, grey on red 0x07 + 0x40 =
    // 0x47, flashing green 0x80 + 0x02 = 0x82. Plain yellow is 0x06, the same as brown; "bright"
    // adds the 0x08.
    const Case cases[] = {
        {"Node 12", [] { return kit_state.config_node == 12; }},
        {"BBSDir /bbs/node1", [&] { return std::string(dc.info_path) == "/bbs/node1"; }},
        {"LogFileName quib.log", [&] { return std::string(dc.log_file_name) == "quib.log"; }},
        {"DisableLogging", [&] { return dc.logging_disabled; }},
        {"MaximumDoorTime 45", [&] { return dc.max_door_time == 45; }},
        {"SwappingDisable", [&] { return dc.swapping_disabled; }},
        {"SwappingDir /tmp", [&] { return std::string(dc.swap_dir) == "/tmp"; }},
        {"SwappingNoEMS", [&] { return dc.swapping_no_ems; }},
        {"LockedBPS 115200", [] { return kit_state.locked_baud == 115200; }},
        {"SerialPort 1", [] { return kit_state.locked_port == 1; }},
        {"ChatUserColour bright white", [&] { return dc.colour_chat_user == 0x0F; }},
        {"ChatSysopColour bright yellow on blue", [&] { return dc.colour_chat_sysop == 0x1E; }},
        {"FileListTitleColour red", [&] { return dc.colour_list_title == 0x04; }},
        {"FileListNameColour green", [&] { return dc.colour_list_name == 0x02; }},
        {"FileListSizeColour cyan", [&] { return dc.colour_list_size == 0x03; }},
        {"FileListDescriptionColour magenta", [&] { return dc.colour_list_description == 0x05; }},
        {"FileListOfflineColour brown", [&] { return dc.colour_list_offline == 0x06; }},
        {"Personality PCBoard", [] { return std::string(kit_state.personality_name) == "PCBoard"; }},
        {"NoFossil", [&] { return dc.no_fossil; }},
        {"PortAddress 2F8", [&] { return dc.port_address == 0x2F8; }},
        {"PortAddress $3e8", [&] { return dc.port_address == 0x3E8; }},
        {"PortIRQ 5", [&] { return dc.port_irq == 5; }},
        {"ReceiveBuffer 4096", [&] { return dc.receive_buffer_size == 4096; }},
        {"TransmitBuffer 2048", [&] { return dc.transmit_buffer_size == 2048; }},
        {"PagePromptColour grey on red", [&] { return dc.colour_continue_prompt == 0x47; }},
        {"LocalMode", [&] { return dc.force_local; }},
        {"PopupMenuTitleColour blue on white", [&] { return dc.colour_menu_title == 0x71; }},
        {"PopupMenuBorderColour black on white", [&] { return dc.colour_menu_border == 0x70; }},
        {"PopupMenuTextColour yellow", [&] { return dc.colour_menu_text == 0x06; }},
        {"PopupMenuKeyColour bright red", [&] { return dc.colour_menu_key == 0x0C; }},
        {"PopupMenuHighlightColour flashing green", [&] { return dc.colour_menu_highlight == 0x82; }},
        {"PopupMenuHighKeyColour bright cyan on black", [&] { return dc.colour_menu_high_key == 0x0B; }},
        {"NoFIFO", [&] { return dc.no_fifo; }},
        {"FIFOTriggerSize 8", [&] { return dc.fifo_trigger_size == 8; }},
        {"DisableDTR ATZ|~~~ATH0", [&] { return std::string(dc.dtr_disable_string) == "ATZ|~~~ATH0"; }},
        {"NoDTRDisable", [&] { return dc.disable_flags == 0x0080; }},
        {"SerialDevice /dev/ttyUSB1", [] { return std::string(connect_settings.device_path) == "/dev/ttyUSB1"; }},
    };
    for (const Case& c : cases) {
        kit_reset();
        testing::internal::CaptureStderr();
        read(std::string(c.line) + "\n");
        EXPECT_TRUE(c.check()) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.line;  // a line as it should be
        EXPECT_EQ(warnings_count(), 0u) << c.line;
    }
}

// A line the door cannot take as written gets one warning naming the file,
// the line, the keyword and the value, then what the door uses instead; the
// door goes on as before.
TEST_F(ConfigFile, BadLinesAreWarnedOfOnceEach) {
    // Both are made longer than their limits: 45 characters against 39 for the name, and 5 + 110 =
    // 115 against 107 for the socket path.
    const std::string long_name(45, 'n'), long_socket = "/run/" + std::string(110, 's');
    // Out-of-range numbers are held at the limit and trailing words are dropped, so "45 minutes"
    // gives 45. "0x2F8" stops at the x and gives 0, although -ADDRESS on the command line accepts
    // that prefix. 9:75 is 9 * 60 + 75 = 615 minutes, shown as 10:15. "purple haze" has two
    // unknown words but causes one warning, naming the first.
    struct {
        std::string line;
        std::string warning;
    } cases[] = {
        {"Node three", "Node \"three\": not a number from 0 to 32767; 0 is used"},
        {"MaximumDoorTime -30", "MaximumDoorTime \"-30\": not a number from 0 to 65535; 30 is used"},
        {"MaximumDoorTime 45 minutes", "MaximumDoorTime \"45 minutes\": not a number from 0 to 65535; 45 is used"},
        {"MaximumDoorTime 99999999999999",
         "MaximumDoorTime \"99999999999999\": not a number from 0 to 65535; 65535 is used"},
        {"LockedBPS 4294967296", "LockedBPS \"4294967296\": not a number from 0 to 4294967295; 4294967295 is used"},
        {"PortIRQ 300", "PortIRQ \"300\": not a number from 0 to 255; 255 is used"},
        {"SerialPort", "SerialPort \"\": not a number from 0 to 32767; 0 is used"},
        {"InactivityTimeout 40000", "InactivityTimeout \"40000\": not a number from 0 to 32767; the default timeout is used"},
        {"FIFOTriggerSize 6", "FIFOTriggerSize \"6\": not 1, 4, 8 or 14; 4 is used"},
        {"PortAddress 0x2F8", "PortAddress \"0x2F8\": not a hexadecimal number from 0 to FFFF; 0 is used"},
        {"PortAddress 12345", "PortAddress \"12345\": not a hexadecimal number from 0 to FFFF; FFFF is used"},
        {"Telnet Maybe", "Telnet \"Maybe\": not Yes or No; No is used"},
        {"LocalMode No", "LocalMode \"No\": takes no value; the value is ignored and the setting is on"},
        {"ChatUserColour purple haze", "ChatUserColour \"purple haze\": \"PURPLE\" is not a colour word and is ignored"},
        {"MondayPagingHours 9:00", "MondayPagingHours \"9:00\": not two times of day such as 9:00 22:00; read as 9:00 to 0:00"},
        {"FridayPagingHours 25:00 9:75",
         "FridayPagingHours \"25:00 9:75\": not two times of day such as 9:00 22:00; read as 25:00 to 10:15"},
        {"SysopName " + long_name,
         "SysopName \"" + long_name + "\": longer than 39 characters; \"" + long_name.substr(0, 39) + "\" is used"},
        {"CustomFileLine Bogus", "CustomFileLine \"Bogus\": not a custom line type; the custom file's line is skipped"},
        {"ConsoleSocket " + long_socket,
         "ConsoleSocket \"" + long_socket + "\": longer than the 107 characters a socket path may have; no console is offered"},
        {"Frobnicate 7", "Frobnicate \"7\": unknown keyword; the line is ignored"},
    };
    for (auto& c : cases) {
        // Also empties the list of warnings; without it the count of 1 below would hold for the
        // first row only.
        kit_reset();
        testing::internal::CaptureStderr();
        read("; node 3\n" + c.line + "\nNode 3\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: door.cfg:2: " + c.warning + "\n");
        EXPECT_EQ(kit_state.config_node, 3) << c.line;  // reading went on
        // Must hold before the next checks, which look at the first warning.
        ASSERT_EQ(warnings_count(), 1u) << c.line;
        EXPECT_EQ(warnings_at(0).file, "door.cfg");
        EXPECT_EQ(warnings_at(0).line, 2u);
        // The stored text lacks the "Warning:" word, file and line of the printed form; file and
        // line are kept in fields of their own.
        EXPECT_EQ(warnings_at(0).text, c.warning);
    }
}

// The application's hook takes the lines it is given unless it says the
// keyword is not its own; the voting door warns of a value it cannot use.
TEST_F(ConfigFile, KeywordsTheApplicationDoesNotTakeAreWarnedOf) {
    door_control.config_line_hook = record_hook;  // takes every line
    testing::internal::CaptureStderr();
    // With this hook even a keyword nobody knows gives no warning, so tests that use record_hook
    // have to look for stray keywords in hook_calls.
    read("Frobnicate 7\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    kit_reset();
    // The voting door keeps its settings in quib, apart from the kit's state, and has its own
    // reset.
    quib_reset();
    door_control.config_line_hook = config_line_handler;
    testing::internal::CaptureStderr();
    read("ViewUnanswered Yes\nFrobnicate 7\nViewUnanswered Maybe\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: door.cfg:2: Frobnicate \"7\": unknown keyword; the line is ignored\n"
              "Warning: door.cfg:3: ViewUnanswered \"Maybe\": not Yes or No; Yes is used\n");
    // Still the 3 that "Yes" on the first line gave: the unusable value on the third line did not
    // change the mode.
    EXPECT_EQ(quib.view_mode, 3);
}

// LocalMode stands last on purpose: it can only take effect if none of the six lines before it
// stopped the reader. The capture keeps their warnings out of the test's output.
TEST_F(ConfigFile, BadValuesGiveZeroAndNeverStopReading) {
    testing::internal::CaptureStderr();
    read("Node none\nPortAddress xyz\nChatUserColour purple haze\nMaximumDoorTime 99999999999999\n"
         "PortIRQ 300\nSerialPort\nLocalMode\n");
    EXPECT_EQ(kit_state.config_node, 0);
    EXPECT_EQ(door_control.port_address, 0);
    EXPECT_EQ(door_control.colour_chat_user, 0x07);  // no colour word: grey
    EXPECT_EQ(door_control.max_door_time, 65535);
    EXPECT_EQ(door_control.port_irq, 255);
    EXPECT_EQ(kit_state.locked_port, 0);
    EXPECT_TRUE(door_control.force_local);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings_count(), 6u);  // one for each line but the last
}

TEST_F(ConfigFile, LongLinesAreReadWhole) {
    // Nothing of a long line is taken as a line of its own.
    const std::string dir = "/bbs/" + std::string(600, 'd');
    // If the line were read in pieces, its tail " LocalMode" could turn up as a line of its own
    // and switch local mode on. A value runs on to the end of the line, blanks included, so here
    // the word is part of the path.
    read("BBSDir " + dir + " LocalMode\nNode 3\n");
    EXPECT_FALSE(door_control.force_local);
    // The whole path is 605 + 10 = 615 characters and has to be asked for through field_path_get,
    // because info_path holds just the beginning.
    EXPECT_EQ(std::string(field_path_get(FIELD_INFO_PATH)), dir + " LocalMode");
    EXPECT_EQ(kit_state.config_node, 3);
}

// A keyword of 40 letters matches a table name of 32 because what lies beyond 32 is dropped. The
// second line has 26 letters, within the limit, so its extra XX counts: it is not taken for
// PopupMenuHighlightColour and goes to the hook.
TEST_F(ConfigFile, OnlyThirtyTwoCharactersOfAKeywordCount) {
    hook_calls.clear();
    door_control.config_line_hook = record_hook;
    str_copy(door_control.config_keywords[KW_LOCAL_MODE], std::string(32, 'L').c_str());
    read(std::string(40, 'l') + "\nPopupMenuHighlightColourXX red\n");
    EXPECT_TRUE(door_control.force_local);  // the first 32 characters matched
    EXPECT_EQ(door_control.colour_menu_highlight, 0);
    EXPECT_EQ(hook_calls, "POPUPMENUHIGHLIGHTCOLOURXX=red|");
}

// The keyword is passed in upper case, while the value keeps its case and its inner blanks.
// SerialDevice does not show up in the hook's string, because the kit takes the platform's
// keywords itself.
TEST_F(ConfigFile, UnknownKeywordsGoToTheApplicationUpperCased) {
    hook_calls.clear();
    door_control.config_line_hook = record_hook;
    read("ViewUnanswered Yes\nSomethingElse  a b c  \nBareWord\nSerialDevice /dev/ttyS1\n");
    EXPECT_EQ(hook_calls, "VIEWUNANSWERED=Yes|SOMETHINGELSE=a b c|BAREWORD=|");
    EXPECT_STREQ(connect_settings.device_path, "/dev/ttyS1");
}

TEST_F(ConfigFile, ViewUnansweredReachesTheVotingDoor) {
    quib_reset();
    door_control.config_line_hook = config_line_handler;
    read("viewunanswered   Yes  ; all questions\n");
    EXPECT_EQ(quib.view_mode, 3);
    // Read on top of the first file without a reset: "No" must set the mode back to 1 and not
    // merely leave it alone.
    read("ViewUnanswered No\n");
    EXPECT_EQ(quib.view_mode, 1);
}

TEST_F(ConfigFile, UnknownKeywordsWithoutAHookAreIgnored) {
    read("ViewUnanswered Yes\nLocalMode\n");
    EXPECT_TRUE(door_control.force_local);
}

// The new name replaces the built-in one and is not an extra alias: LocalMode is now unknown to
// the kit and goes to the hook.
TEST_F(ConfigFile, ApplicationMayRenameAKeyword) {
    hook_calls.clear();
    door_control.config_line_hook = record_hook;
    str_copy(door_control.config_keywords[KW_LOCAL_MODE], "Lokal");
    read("lokal\nLocalMode\n");
    EXPECT_TRUE(door_control.force_local);
    EXPECT_EQ(hook_calls, "LOCALMODE=|");
    // The table entry and the first line type stay independent.
    EXPECT_STREQ(door_control.config_keywords[KW_NO_DTR_DISABLE], "NODTRDISABLE");
    EXPECT_STREQ(door_control.custom_line_keywords[CL_IGNORE], "IGNORE");
}

TEST_F(ConfigFile, OnlyTodaysPagingHoursCount) {
    const std::string text = "MondayPagingHours 9:00 17:30\nTuesdayPagingHours 10:00 18:00\n";
    // The faked day is the Tuesday in this text, whose 10:00 would be 600 minutes.
    read(text);
    // Held back: not in the control block until start-up has run.
    EXPECT_EQ(door_control.page_start, 0);
}

TEST_F(ConfigFile, DoorDirIsHeldBackAndTheStartDirectorySaved) {
    std::filesystem::create_directory(dir_ / "doors");
    read("DoorDir " + (dir_ / "doors").string() + "/\n");
    // The reader stores an allocated copy of the directory it started in, so that the door can go
    // back there later.
    ASSERT_NE(kit_state.saved_directory, nullptr);
    EXPECT_EQ(std::filesystem::path(kit_state.saved_directory), std::filesystem::current_path());
    EXPECT_EQ(std::filesystem::current_path(), dir_);  // not yet changed
    // No start-up or exit follows in this test to use the copy, so it is freed here. The pointer
    // is cleared as well, so nothing later can use or free it again.
    free(kit_state.saved_directory);
    kit_state.saved_directory = nullptr;
}

// Custom drop-file formats.

const char custom_config[] =
    "CustomFileName CUSTOM.DAT\n"
    "CustomFileLine ComPort\n"
    "CustomFileLine ModemBPS\n"
    "CustomFileLine UserFirstName\n"
    "CustomFileLine UserLastName\n"
    "CustomFileLine MinutesLeft\n"
    "CustomFileLine SecondsLeft\n"
    "CustomFileLine City\n"
    "CustomFileLine SomethingElse\n"
    "CustomFileLine Security\n"
    "CustomFileLine ANSI\n";

// ComPort counts from one, so 2 is port 1. 115200 would be 49664 in 16 bits. Capitals follow a
// blank or hyphen but not an apostrophe. "1:30" for MinutesLeft is 1 hour 30 minutes, and 45
// seconds add no full minute, so 90 remain. The unknown type SomethingElse still uses up the line
// "skipped"; otherwise Security would read that word and not 20.
TEST_F(ConfigFile, CustomFormatFillsTheCallerAndTheTimeLinesAddUp) {
    write("custom.dat", "2\r\n115200\r\nJOHN\r\no'NEIL-SMITH\r\n1:30\r\n45\r\nSPRINGFIELD\r\nskipped\r\n20\r\nN\r\n");
    door_control.user_name[0] = '\0';
    read(custom_config);
    EXPECT_EQ(door_control.info_type, INFO_CUSTOM);
    EXPECT_EQ(door_control.port_number, 1);
    EXPECT_EQ(door_control.baud, 115200u);  // no 16-bit wrap
    EXPECT_STREQ(door_control.user_name, "John O'neil-Smith");
    EXPECT_EQ(door_control.time_left, 90);
    EXPECT_STREQ(door_control.location, "Springfield");
    EXPECT_EQ(door_control.security_level, 20);
    EXPECT_FALSE(door_control.user_ansi);
}

// One line for the port is enough to make the format count, and the other fields get defaults. The
// file is found although its name is written in another case.
TEST_F(ConfigFile, CustomFormatDefaults) {
    write("CUSTOM.DAT", "0\n");
    read("CustomFileName custom.dat\nCustomFileLine FossilPort\n");
    EXPECT_EQ(door_control.info_type, INFO_CUSTOM);
    EXPECT_STREQ(door_control.user_name, "Unknown User");
    EXPECT_STREQ(door_control.location, "Unknown Location");
    EXPECT_EQ(door_control.security_level, 1);
    EXPECT_EQ(door_control.time_left, 0);  // door_init gives 60 later
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_EQ(door_control.screen_length, 23);
    EXPECT_EQ(door_control.user_attribute, 0x06);
}

// No such file exists in the current directory, so it can only have been found through BBSDir,
// again with the case of its name ignored.
TEST_F(ConfigFile, CustomFileIsSearchedForInTheDropFileDirectory) {
    std::filesystem::create_directory(dir_ / "node1");
    write("node1/door.inf", "7\n");
    read("BBSDir " + (dir_ / "node1").string() + "\nCustomFileName DOOR.INF\nCustomFileLine Security\n");
    EXPECT_EQ(door_control.info_type, INFO_CUSTOM);
    EXPECT_EQ(door_control.security_level, 7);
}

// Security stays 0 and does not become 1, and the name stays empty: the defaults of a custom
// format are given only when its file is found.
TEST_F(ConfigFile, MissingCustomFileHasNoEffect) {
    read("CustomFileName NOWHERE.DAT\nCustomFileLine Security\n");
    EXPECT_NE(door_control.info_type, INFO_CUSTOM);
    EXPECT_EQ(door_control.security_level, 0);
    EXPECT_STREQ(door_control.user_name, "");
}

TEST_F(ConfigFile, CustomLineBeforeTheFileIsIgnored) {
    write("CUSTOM.DAT", "3\n");
    read("CustomFileLine FossilPort\nCustomFileName CUSTOM.DAT\nCustomFileLine FossilPort\n");
    EXPECT_EQ(door_control.port_number, 3);  // the first line was not used up
}

// After the single line is used up, the second FossilPort must leave 4 in place and not read an
// empty line as 0. HoursLeft likewise adds nothing.
TEST_F(ConfigFile, CustomFileEndChangesNothing) {
    write("CUSTOM.DAT", "4\n");
    read("CustomFileName CUSTOM.DAT\nCustomFileLine FossilPort\nCustomFileLine FossilPort\n"
          "CustomFileLine HoursLeft\n");
    EXPECT_EQ(door_control.port_number, 4);
    EXPECT_EQ(door_control.time_left, 0);
}

// The port stays 0 although the file offers 4: once LocalMode has been read, the custom file is
// not used.
TEST_F(ConfigFile, CustomFormatWithLocalModeIsSkipped) {
    write("CUSTOM.DAT", "4\n");
    read("LocalMode\nCustomFileName CUSTOM.DAT\nCustomFileLine FossilPort\n");
    EXPECT_NE(door_control.info_type, INFO_CUSTOM);
    EXPECT_EQ(door_control.port_number, 0);
}

TEST_F(ConfigFile, CustomLineTypes) {
    struct Case {
        const char* type;
        const char* line;
        std::function<bool()> check;
    };
    const DoorControl& dc = door_control;
    // Time parts between colons count from the right in the type's own unit: "1:2:59" is 62
    // minutes and 59 seconds, kept as 62, and "3:150" is 180 + 150 = 330 seconds, kept as 5.
    // ScreenClearing N takes 0x02 from the default attribute 0x06 and leaves 0x04. SystemName
    // keeps its case, unlike the names of persons. Ignore leaves the default security of 1.
    const Case cases[] = {
        {"HoursLeft", "2", [&] { return dc.time_left == 120; }},
        {"MinutesLeft", "45", [&] { return dc.time_left == 45; }},
        {"SecondsLeft", "1:2:59", [&] { return dc.time_left == 62; }},
        {"SecondsLeft", "3:150", [&] { return dc.time_left == 5; }},
        {"UserName", "mary ann o'hara", [&] { return std::string(dc.user_name) == "Mary Ann O'hara"; }},
        {"Alias", "the GHOST", [&] { return std::string(dc.user_alias) == "The Ghost"; }},
        {"AVATAR", "yes", [&] { return dc.user_avatar; }},
        {"RIP", "1", [&] { return dc.user_rip; }},
        {"PagePausing", "no", [&] { return !dc.page_pausing; }},
        {"ScreenLength", "50", [&] { return dc.screen_length == 50; }},
        {"ScreenClearing", "N", [&] { return dc.user_attribute == 0x04; }},
        {"Node", "7", [] { return kit_state.config_node == 7; }},
        {"SysopName", "JANE DOE", [&] { return std::string(dc.sysop_name) == "Jane Doe"; }},
        {"SystemName", "the BOARD", [&] { return std::string(dc.system_name) == "the BOARD"; }},
        {"LocalMode", "TRUE", [&] { return dc.baud == 0; }},
        {"Ignore", "17", [&] { return dc.security_level == 1; }},
    };
    for (const Case& c : cases) {
        kit_reset();
        write("CUSTOM.DAT", std::string(c.line) + "\n");
        read(std::string("CustomFileName CUSTOM.DAT\nCustomFileLine ") + c.type + "\n");
        EXPECT_TRUE(c.check()) << c.type << " " << c.line;
    }
}

// "Anna " takes 5 characters and leaves 30 of the 35 for the last name, which is cut after
// "Oblonskaya-". The sysop's field holds 39, so that name ends in "By T". A long alias is cut in
// the same way and, being one word, has one capital.
TEST_F(ConfigFile, CustomLastNamesAppendWithinTheField) {
    write("CUSTOM.DAT", "ANNA\nKARENINA-VRONSKAYA-OBLONSKAYA-TOLSTAYA\nSYSOP\nOF THE VERY LONG NAMED BOARD BY THE SEA\n"
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    read("CustomFileName CUSTOM.DAT\nCustomFileLine UserFirstName\nCustomFileLine UserLastName\n"
         "CustomFileLine SysopFirstName\nCustomFileLine SysopLastName\nCustomFileLine Alias\n");
    EXPECT_EQ(std::string(door_control.user_name), std::string("Anna Karenina-Vronskaya-Oblonskaya-Tolstaya").substr(0, 35));
    EXPECT_EQ(std::string(door_control.sysop_name), std::string("Sysop Of The Very Long Named Board By The Sea").substr(0, 39));
    EXPECT_EQ(std::string(door_control.user_alias), std::string("Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz").substr(0, 35));
}

// True when `text` holds `word` with no letter or digit on either side
// (with `line_start`, only as the first word of a line).
bool holds_word(const std::string& text, const std::string& word, bool line_start = false) {
    // The cast matters for bytes above 127, which may be negative as plain char, and isalnum is
    // undefined for those.
    auto alnum = [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; };
    // Goes on after a rejected hit, since a proper one may follow: "Node" is found first inside
    // "NodePool" and later as a word.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        // Position 0 is tested first in both forms, so the character before the start of the text
        // is not read.
        bool starts = line_start ? at == 0 || text[at - 1] == '\n' : at == 0 || !alnum(text[at - 1]);
        if (starts && (end == text.size() || !alnum(text[end]))) return true;
    }
    return false;
}

// The sample door.cfg installed with the kit and Quib's manual page name
// every keyword the door reads (the kit's table, the platform's own and
// Quib's), and every line of the sample, the settings it leaves off
// (";Keyword") taken in too, is a keyword the kit reads or Quib's own. As
// shipped it sets nothing (copied beside any node it changes nothing), and
// each setting it leaves off reads without a warning once taken in.
TEST_F(ConfigFile, TheSampleAndTheManualPageNameEveryKeywordAndNoOther) {
    const std::string sample = fixture::read_file(SOURCE_DIR "/docs/samples/door.cfg");
    const std::string manual = fixture::read_file(SOURCE_DIR "/man/quib.1");
    std::string all_on;
    std::istringstream lines(sample);
    for (std::string line; std::getline(lines, line);) {
        // A setting left off has a letter directly after the semicolon, while ordinary comments
        // have a blank or something else there. The sample has to keep to this, or a comment would
        // be read as a setting.
        bool left_off = line.size() > 1 && line[0] == ';' && isalpha(static_cast<unsigned char>(line[1]));
        // Lines that are not settings are copied as they are, so line numbers in a warning match
        // those of the sample.
        all_on += (left_off ? line.substr(1) : line) + "\n";
        EXPECT_TRUE(line.empty() || line[0] == ';') << "a setting on in the sample: " << line;
    }
    hook_calls.clear();
    door_control.config_line_hook = record_hook;
    read(sample);
    EXPECT_EQ(hook_calls, "");
    EXPECT_EQ(warnings_count(), 0u);
    read(all_on);
    // This is also the check for unknown keywords: record_hook takes every line it gets, so a
    // misspelt keyword gives no warning but appears here as an extra entry. The two expected
    // entries are Quib's own, in the order of the sample.
    EXPECT_EQ(hook_calls, "VIEWUNANSWERED=No|SYNCVOTES=No|");
    // Reports each warning as a failure with its own text, so the log shows which line of the
    // sample is at fault, not just a wrong count.
    for (size_t i = 0; i < warnings_count(); ++i) ADD_FAILURE() << warnings_line(warnings_at(i));

    std::vector<std::string> keywords(config_keyword_names, config_keyword_names + CONFIG_KEYWORD_COUNT);
    // These are not in the kit's table, so the list is kept by hand: a new keyword of the platform
    // or of Quib has to be added here to be checked.
    for (const char* own : {"SerialDevice", "Telnet", "UTF8", "Door32Seconds", "ConsoleSocket", "RLogin", "RLoginName",
                            "RLoginBoard", "NodePool", "ViewUnanswered", "SyncVotes"})
        keywords.push_back(own);
    for (const std::string& keyword : keywords) {
        // In the sample the keyword must be the first word of a line, so a mention inside a
        // comment does not count. In the manual page it may stand anywhere as a whole word.
        EXPECT_TRUE(holds_word(all_on, keyword, true)) << keyword << " is not in the sample door.cfg";
        EXPECT_TRUE(holds_word(manual, keyword)) << keyword << " is not in man/quib.1";
    }
    for (const char* type : custom_line_type_names)
        EXPECT_TRUE(holds_word(manual, type)) << "the custom line type " << type << " is not in man/quib.1";
}

}  // namespace
