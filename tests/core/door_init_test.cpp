// door_init: first-run defaults, the configuration reader's re-entry, the
// node number, drop-file discovery (direct path, search order, the
// newest-file rule), EXITINFO.BBS with its DORINFO1.DEF, local mode and the
// failure path.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/base/field_path.h"
#include "kit/config/warnings.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/exitinfo.h"
#include "kit/kernel/notice.h"
#include "kit/platform/host.h"
#include "kit/term/queue.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fakes.h"

using fixture::sample;

namespace {

// SetUp removes these before every test, so that the shell running the tests cannot choose a node
// or a directory. A test that sets one does not take it back itself; the next SetUp does that.
const char* const bbs_variables[] = {"TASK", "RA", "QUICK", "PCB", "BBS"};

// door_init looks for drop files in the current directory, so each test is moved into an empty
// temporary one. The second directory, bbs, comes into play only when a test names it through the
// info path or an environment variable.
class DoorInitTest : public KitTest {
protected:
    fixture::TempDir cwd;   // the door's current directory
    fixture::TempDir bbs;   // a BBS node directory
    // Where the process stood before SetUp. TearDown goes back there while cwd still exists,
    // because the fixture's members are destroyed only after TearDown.
    char old_cwd[4096]{};

    // The base SetUp comes first, so that the door_control settings made here have the last word.
    // A failed ASSERT keeps the test body from running, so no test puts its files into the wrong
    // directory.
    void SetUp() override {
        KitTest::SetUp();
        for (const char* v : bbs_variables) unsetenv(v);
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(cwd.path.c_str()), 0);
        door_control.exit_returns = true;
        door_control.disable_flags = 0x0100;  // no local login box to wait in
    }
    void TearDown() override {
        if (chdir(old_cwd) != 0) ADD_FAILURE() << "chdir back failed";
    }
    // Puts a file into a directory, with its last-write time.
    static void put(const std::string& path, const std::string& bytes, int64_t mtime = 1700000000) {
        fixture::write_file(path, bytes);
        // The time is set after the write, since writing stamps the file with the present moment.
        // With one fixed default time no file is newer than another unless a test passes its own
        // mtime.
        fixture::set_mtime(path, mtime);
    }
    // Call this before door_init. The ASSERT keeps room for the terminating NUL, as a temporary
    // path cut short would name a directory that does not exist and the test would fail for a
    // misleading reason. A failed ASSERT leaves only this helper, not the test that called it.
    void info_path(const std::string& p) {
        ASSERT_LT(p.size(), sizeof door_control.info_path);
        str_copy(door_control.info_path, p.c_str());
    }
};

// A DORINFO whose caller's first name tells the files apart.
std::string dorinfo(const std::string& first_name, const char* port = "COM1") {
    // The twelve lines are system name, sysop's first and last name, port, speed, a line kept as
    // it is, caller's first and last name, location, ANSI flag, security level and minutes left.
    // The caller's last name is empty, so user_name becomes exactly the first name passed in, such
    // as "Jane".
    return fixture::lines({"Test BBS", "Bob", "Sysop", port, "38400 BAUD,N,8,1", "0", first_name, "", "Here",
                           "1", "50", "45"});
}

// Runs door_init in a child process with standard output captured; the
// child's output, and its exit code through EXPECT_EXIT.
#define EXPECT_FATAL(code, text)                                                             \
    do {                                                                                     \
        std::string out_path = cwd / "stdout.txt";                                           \
        EXPECT_EXIT(                                                                         \
            {                                                                                \
                if (freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(99);           \
                door_init();                                                                 \
                _exit(98);                                                                   \
            },                                                                               \
            ::testing::ExitedWithCode(code), "");                                           \
        EXPECT_EQ(fixture::read_file(out_path), text);                                       \
    } while (0)

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

TEST(PathJoin, JoinsWithOneSeparatorAndRefusesWhatDoesNotFit) {
    // Room for 19 characters and the NUL, which puts the limit exactly between the two
    // ten-character directories below.
    char out[20];
    EXPECT_TRUE(path_join(out, "dir", "NAME", sizeof out));
    EXPECT_STREQ(out, "dir/NAME");
    // A directory that already ends in a backslash gets no second separator.
    EXPECT_TRUE(path_join(out, "C:\\BBS\\", "X", sizeof out));
    EXPECT_STREQ(out, "C:\\BBS\\X");
    // An empty directory must not leave a separator in front, since "/NAME" would point at the
    // root directory.
    EXPECT_TRUE(path_join(out, "", "NAME", sizeof out));
    EXPECT_STREQ(out, "NAME");
    // The marker shows that a refused join leaves the output as it was instead of half written.
    strcpy(out, "keep");
    EXPECT_FALSE(path_join(out, "0123456789", "012345678", sizeof out));  // 10 + 9 + 1 > 19
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(path_join(out, "0123456789", "01234567", sizeof out));    // 10 + 8 + 1 = 19
    EXPECT_STREQ(out, "0123456789/01234567");
    char self[32] = "a/b";
    // The output may be the same buffer as the directory, so a caller can extend a path in place.
    // path_join therefore has to finish with the directory before it overwrites anything there.
    EXPECT_TRUE(path_join(self, self, "c", sizeof self));
    EXPECT_STREQ(self, "a/b/c");
}

TEST(EndsWith, ComparesWithoutCase) {
    EXPECT_TRUE(ends_with("/bbs/door.sys", "DOOR.SYS"));
    EXPECT_TRUE(ends_with("DOOR.SYS", "door.sys"));
    // Here the text (6 characters) is shorter than the ending (8), so the comparison must not step
    // back to before the start of the text.
    EXPECT_FALSE(ends_with("OR.SYS", "DOOR.SYS"));
    EXPECT_TRUE(ends_with("x", ""));
}

// One character carries the node: 0 to 9 are digits, and 10 to 35 are letters, so 12 gives the
// third letter, C. From 36 on no character is left and the name falls back to DORINFO1.DEF, up to
// the largest 16-bit number.
TEST(DorinfoName, ByNode) {
    // Eight characters, the dot, the three of the extension and the NUL.
    char name[13];
    const std::pair<unsigned, const char*> cases[] = {
        {0, "DORINFO0.DEF"}, {1, "DORINFO1.DEF"}, {9, "DORINFO9.DEF"}, {10, "DORINFOA.DEF"},
        {12, "DORINFOC.DEF"}, {35, "DORINFOZ.DEF"}, {36, "DORINFO1.DEF"}, {40, "DORINFO1.DEF"},
        {65535, "DORINFO1.DEF"},
    };
    for (const auto& [node, text] : cases) {
        dropfile_node_name(name, sizeof name, node);
        EXPECT_STREQ(name, text) << node;
    }
}

// ---------------------------------------------------------------------------
// First run

TEST_F(DoorInitTest, FirstRunFillsWhatIsEmpty) {
    // Two entries that the application filled in beforehand. Defaults go only into empty entries:
    // BLAU stays at index 1 while its neighbour at index 0 becomes BLACK.
    str_copy(door_control.colour_names[1], "BLAU");
    str_copy(door_control.config_keywords[0], "KNOTEN");
    // Local mode needs no drop file; without it the empty directory would lead to the failure
    // path.
    door_control.force_local = true;
    door_init();
    EXPECT_TRUE(kit_state.kit_initialised);
    EXPECT_STREQ(door_control.program_name, "Tessaline");
    EXPECT_STREQ(door_control.colour_names[0], "BLACK");
    EXPECT_STREQ(door_control.colour_names[1], "BLAU");
    EXPECT_STREQ(door_control.colour_names[11], "FLASHING");
    EXPECT_STREQ(door_control.config_keywords[0], "KNOTEN");
    // The index follows CONFIG_KEYWORD_COUNT, so a keyword added at the end makes this line fail
    // until the expected text is changed with it.
    EXPECT_STREQ(door_control.config_keywords[CONFIG_KEYWORD_COUNT - 1], "NoDTRDisable");
    EXPECT_STREQ(door_control.custom_line_keywords[0], "Ignore");
    EXPECT_EQ(door_control.user_attribute, 6);
    EXPECT_EQ(door_control.screen_length, 23);
    EXPECT_EQ(door_control.page_duration, 15);
    EXPECT_TRUE(door_control.page_pausing);
    EXPECT_TRUE(door_control.user_keyboard_on);
    // Neither TASK nor the configuration gives a number here, so the node is the default 1.
    EXPECT_EQ(door_control.node, 1);
    EXPECT_NE(kit_state.input_queue, nullptr);
    EXPECT_NE(dropfile.preserved_lines[24], nullptr);
    // The equality needs a clock that gives door_init and this line the same value.
    EXPECT_EQ(kit_state.door_start_time, host.clock->now());
}

namespace {
// Counts the runs of the hook. The hook takes no argument, so the count has to live outside it,
// and the test sets it to zero before use.
int personality_calls;
// A personality installer that makes a kit call: door_init must not start again.
void personality_calling_the_kit() {
    ++personality_calls;
    door_init();
}
}  // namespace

// If the nested call started over, it would run the hook again and recurse without end. A count of
// one shows that it returned, and the input queue shows that the outer call still finished its
// work.
TEST_F(DoorInitTest, CallFromThePersonalityHookReturnsAtOnce) {
    personality_calls = 0;
    door_control.personality_hook = personality_calling_the_kit;
    door_control.force_local = true;
    door_init();
    EXPECT_EQ(personality_calls, 1);
    EXPECT_NE(kit_state.input_queue, nullptr);
}

// The locked copies in kit_state are checked, not door_control.baud, because local mode sets that
// one to 0.
TEST_F(DoorInitTest, ApplicationSpeedAndPortAreLocked) {
    door_control.baud = 19200;
    door_control.port_number = 2;
    door_control.force_local = true;
    door_init();
    EXPECT_EQ(kit_state.locked_baud, 19200u);
    EXPECT_EQ(kit_state.locked_port, 2);
}

namespace {
int reader_calls;
// Recorded inside the reader and asserted by the test later, since the half-started state can be
// seen only during the nested call.
bool nested_returned_at_once;

// A configuration reader: reads with `config_reading` set, then lets
// door_init go on.
void fake_config_reader() {
    ++reader_calls;
    kit_state.config_reading = true;
    door_init();  // must return at once
    // No info type and no input queue yet: the call made while config_reading was set has started
    // nothing.
    nested_returned_at_once = door_control.info_type == 0 && kit_state.input_queue == nullptr;
    // What a configuration file might supply: a node number and local mode.
    kit_state.config_node = 12;
    door_control.force_local = true;
    // The flag has to go off before the next call, which would otherwise return at once like the
    // first one.
    kit_state.config_reading = false;
    // Marks the next call as coming from a reader that is done, so that door_init goes on instead
    // of running the hook again. The test's count of one depends on it.
    kit_state.config_reentry = true;
    door_init();
    kit_state.config_reentry = false;
}
}  // namespace

// Node 12 and local mode are set by the reader alone, so finding them in the result shows that the
// configuration is read before the node and the kind of start are decided.
TEST_F(DoorInitTest, ConfigurationReaderRunsNestedAndDoorInitGoesOn) {
    reader_calls = 0;
    door_control.config_reader_hook = fake_config_reader;
    door_init();
    EXPECT_EQ(reader_calls, 1);
    EXPECT_TRUE(nested_returned_at_once);
    EXPECT_EQ(door_control.node, 12);
    EXPECT_EQ(door_control.info_type, INFO_NONE);
    EXPECT_NE(kit_state.input_queue, nullptr);
    door_init();  // started: nothing more
    EXPECT_EQ(reader_calls, 1);
}

// With INFO_CUSTOM the application brings the caller's data itself, so the DORINFO1.DEF lying
// ready is not read and the name stays empty. What the application gave is kept, such as 40 screen
// lines instead of the default 23; the time left, which it did not give, becomes 60. Port -1 means
// local, which turns the speed of 2400 into 0.
TEST_F(DoorInitTest, CustomDropFileKeepsItsValues) {
    put(cwd / "DORINFO1.DEF", dorinfo("Jane"));
    door_control.info_type = INFO_CUSTOM;
    door_control.port_number = -1;
    door_control.baud = 2400;
    door_control.screen_length = 40;
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_CUSTOM);
    EXPECT_EQ(door_control.time_left, 60);
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_EQ(door_control.screen_length, 40);
    EXPECT_STREQ(door_control.user_name, "");
}

TEST_F(DoorInitTest, NoDropFileWhenTheApplicationSuppliesTheCaller) {
    put(cwd / "DORINFO1.DEF", dorinfo("Jane"));
    // Added with |= so that the 0x0100 from SetUp stays set. The file on disk would give "Jane",
    // and the empty name below shows that it was left alone.
    door_control.disable_flags |= 0x0001;
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_NONE);
    EXPECT_STREQ(door_control.user_name, "");
}

// ---------------------------------------------------------------------------
// Node and DORINFO name

TEST_F(DoorInitTest, NodeFromTaskChoosesItsDorinfo) {
    // Both files lie ready, so the name that comes back tells which number was used. Node 12 leads
    // to DORINFOC.DEF; the configuration's 3 has no file of its own and would end at DORINFO1.DEF.
    put(cwd / "DORINFO1.DEF", dorinfo("One"));
    put(cwd / "DORINFOC.DEF", dorinfo("Twelve"));
    setenv("TASK", "12", 1);
    kit_state.config_node = 3;  // TASK comes first
    door_init();
    EXPECT_EQ(door_control.node, 12);
    EXPECT_EQ(door_control.info_type, INFO_DORINFO);
    EXPECT_STREQ(door_control.user_name, "Twelve");
}

// Only the file name falls back to 1 for a node above 35; the node itself stays 40.
TEST_F(DoorInitTest, NodeBeyondTheLettersReadsDorinfo1) {
    put(cwd / "DORINFO1.DEF", dorinfo("One"));
    setenv("TASK", "40", 1);
    door_init();
    EXPECT_EQ(door_control.node, 40);
    EXPECT_STREQ(door_control.user_name, "One");
}

// TASK is unset, so the configuration's number counts. The node's own file is missing, and taking
// DORINFO1.DEF in its place does not change the node.
TEST_F(DoorInitTest, NodeFromConfigurationOrOne) {
    put(cwd / "DORINFO1.DEF", dorinfo("One"));
    kit_state.config_node = 7;
    door_init();
    EXPECT_EQ(door_control.node, 7);
    EXPECT_STREQ(door_control.user_name, "One");  // DORINFO7.DEF absent
}

// Reading the number stops at the first character that is no digit, so the 1 after the x is not
// seen. The resulting 0 is used as a node with its own DORINFO0.DEF and is not replaced by the
// default 1.
TEST_F(DoorInitTest, TaskWithoutDigitsIsNodeZero) {
    put(cwd / "DORINFO0.DEF", dorinfo("Zero"));
    setenv("TASK", "x1", 1);
    door_init();
    EXPECT_EQ(door_control.node, 0);
    EXPECT_STREQ(door_control.user_name, "Zero");
}

// ---------------------------------------------------------------------------
// Search

TEST_F(DoorInitTest, NewestFileRuleWithItsTenSecondMargin) {
    struct Case {
        // Seconds by which DOOR.SYS is newer than CHAIN.TXT; negative when it is older.
        int64_t door_sys_newer_by;
        uint8_t info_type;
    };
    // CHAIN.TXT has precedence, and DOOR.SYS displaces it only when it is more than ten seconds
    // newer: differences of 0 and 10 keep CHAIN.TXT, 11 switches. At -20 CHAIN.TXT is the newer
    // file as well.
    const Case cases[] = {{0, INFO_CHAIN_TXT}, {10, INFO_CHAIN_TXT}, {11, INFO_DOOR_SYS_FULL}, {-20, INFO_CHAIN_TXT}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.door_sys_newer_by);
        // Only the base SetUp runs again, so each round stays in the same directory and overwrites
        // the two files of the round before.
        KitTest::SetUp();
        put(cwd / "CHAIN.TXT", sample("synchronet-dos/CHAIN.TXT"), 1700000000);
        put(cwd / "DOOR.SYS", sample("synchronet-dos/DOOR.SYS"), 1700000000 + k.door_sys_newer_by);
        EXPECT_EQ(dropfile_search(), k.info_type == INFO_CHAIN_TXT ? DROP_CHAIN_TXT : DROP_DOOR_SYS);
    }
    // Works on the files of the last case, where CHAIN.TXT wins, and follows the search through to
    // the reading.
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_CHAIN_TXT);
}

// The file in the current directory is 100,000,900 seconds newer, about three years, so going by
// age would pick it.
TEST_F(DoorInitTest, InfoPathDirectoryWinsWhateverItsAge) {
    put(cwd / "DORINFO1.DEF", dorinfo("Current"), 1700000900);
    put(bbs / "DORINFO1.DEF", dorinfo("Bbs"), 1600000000);
    info_path(bbs.path);
    door_init();
    EXPECT_STREQ(door_control.user_name, "Bbs");
    EXPECT_EQ(std::string(dropfile.drop_file_dir), bbs.path);
}

// The current directory is empty and RA names a directory that does not exist. The missing one
// must be passed over without ending the search, or the file in PCB's directory would never be
// found.
TEST_F(DoorInitTest, EnvironmentDirectoriesAfterTheCurrentOne) {
    put(bbs / "door.sys", sample("maximus-ng/Door.Sys"));  // lower-case name
    setenv("PCB", bbs.path.c_str(), 1);
    setenv("RA", (bbs.path + "/missing").c_str(), 1);
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_LONG);
    // The recorded path has the spelling found on disk. On a file system that tells case apart,
    // opening the file again as DOOR.SYS would fail.
    EXPECT_EQ(std::string(dropfile.drop_file_path), bbs / "door.sys");
}

// A drop-file path that exists but holds no drop file leads to the search;
// the log is told where the drop file was found.
TEST_F(DoorInitTest, DropFileFoundAwayFromTheGivenPathIsNoted) {
    put(cwd / "DORINFO1.DEF", dorinfo("Current", "COM0"));  // local: no port to open and free per round
    put(bbs / "NOTES.TXT", "whatever\r\n");
    // Both paths exist: the first is a directory without a drop file, the second a file that is
    // not one. The note words the two cases differently.
    for (const std::string& given : {bbs.path, bbs / "NOTES.TXT"}) {
        SCOPED_TRACE(given);
        SetUp();
        // Set through field_path_set and not the info_path helper, because the note also quotes
        // where the path came from, here the -D option.
        field_path_set(FIELD_INFO_PATH, given.c_str(), "-D");
        door_init();
        EXPECT_STREQ(door_control.user_name, "Current");
        // An ASSERT, because warnings_at(0) below needs an entry to refer to.
        ASSERT_EQ(warnings_count(), 1u);
        const Warning& note = warnings_at(0);
        EXPECT_FALSE(note.shown);  // for the log only
        EXPECT_EQ(note.text, given + " (given with -D) " +
                                 (given == bbs.path ? "holds no drop file" : "is not a drop file this door reads") +
                                 "; the search found ./DORINFO1.DEF");
    }
    SetUp();
    info_path(bbs.path);  // where the drop file is found: nothing to say
    put(bbs / "DORINFO1.DEF", dorinfo("Bbs", "COM0"));
    door_init();
    EXPECT_STREQ(door_control.user_name, "Bbs");
    EXPECT_EQ(warnings_count(), 0u);
}

// A path that names the file itself skips the search, so the far newer CHAIN.TXT in the current
// directory does not count, nor does the node, which is 1 here. As no directory was searched,
// drop_file_dir stays empty.
TEST_F(DoorInitTest, InfoPathNamingADorinfoIsReadDirectly) {
    put(bbs / "DORINFO3.DEF", dorinfo("Three"));
    put(cwd / "CHAIN.TXT", sample("synchronet-dos/CHAIN.TXT"), 1800000000);
    info_path(bbs / "DORINFO3.DEF");
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_DORINFO);
    EXPECT_STREQ(door_control.user_name, "Three");
    EXPECT_STREQ(dropfile.drop_file_dir, "");
}

TEST_F(DoorInitTest, InfoPathNamingAnUnknownFileSearchesInstead) {
    put(bbs / "MYFILE.TXT", "whatever\r\n");
    put(bbs / "DORINFO1.DEF", dorinfo("Beside"));
    put(cwd / "DORINFO1.DEF", dorinfo("Current"));
    info_path(bbs / "MYFILE.TXT");
    door_init();
    EXPECT_STREQ(door_control.user_name, "Current");
}

// The name is matched without regard to case even for a directly given path, and the path that is
// kept is the real one on disk.
TEST_F(DoorInitTest, InfoPathNamingDoorSysInAnyCase) {
    put(bbs / "Door.Sys", sample("maximus-ng/Door.Sys"));
    info_path(bbs / "DOOR.SYS");
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_LONG);
    EXPECT_EQ(std::string(dropfile.drop_file_path), bbs / "Door.Sys");
}

// ---------------------------------------------------------------------------
// EXITINFO.BBS

TEST_F(DoorInitTest, ExitinfoWithItsDorinfo) {
    // EXITINFO.BBS decides the info type, while the caller's name comes from the DORINFO1.DEF read
    // after it. The companion is found under its lower-case name too.
    put(cwd / "EXITINFO.BBS", sample("synchronet-dos/EXITINFO.BBS"));
    put(cwd / "dorinfo1.def", dorinfo("Jane"));
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_EXITINFO_MID);
    EXPECT_TRUE(door_control.user_attribute_known);
    EXPECT_STREQ(door_control.user_name, "Jane");  // DORINFO1.DEF read after it
    EXPECT_EQ(door_control.time_left, 45);
    char path[120];
    exit_info_path(path, sizeof path);
    // Searched for as a part, since the directory in front of the name does not matter here.
    EXPECT_NE(std::string(path).find("EXITINFO.BBS"), std::string::npos);
}

// The two files give the same name and place apart from case, so the mixed-case spelling of
// EXITINFO.BBS stays. A name that really differs, like Jane in the test above, replaces it. The
// system name is taken from DORINFO1.DEF.
TEST_F(DoorInitTest, ExitinfoKeepsItsSpellingOfTheSameName) {
    put(cwd / "EXITINFO.BBS", sample("synchronet-dos/EXITINFO.BBS"));
    put(cwd / "DORINFO1.DEF", sample("synchronet-dos/DORINFO1.DEF"));  // JANEQ, SPRINGFIELD, IL
    door_init();
    EXPECT_STREQ(door_control.user_name, "JaneQ");
    EXPECT_STREQ(door_control.location, "Springfield, IL");
    EXPECT_STREQ(door_control.system_name, "TEST POINT BBS");
}

// Each directory has a DORINFO1.DEF, and only the one beside the named EXITINFO.BBS belongs to the
// same call.
TEST_F(DoorInitTest, InfoPathNamingExitinfoTakesItsCompanionFromTheSameDirectory) {
    put(bbs / "EXITINFO.BBS", sample("synchronet-dos/EXITINFO.BBS"));
    put(bbs / "DORINFO1.DEF", dorinfo("Beside"));
    put(cwd / "DORINFO1.DEF", dorinfo("Current"));
    info_path(bbs / "EXITINFO.BBS");
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_EXITINFO_MID);
    EXPECT_STREQ(door_control.user_name, "Beside");
}

namespace {
void hook_goes_local() {
    // Answers the missing file by asking for local mode, so door_init has to look at force_local
    // again once the hook has returned.
    door_control.force_local = true;
}
}  // namespace

// EXITINFO.BBS alone does not make a usable drop file, and nothing of it may show afterwards: the
// result is the same as for a local start without files.
TEST_F(DoorInitTest, ExitinfoWithoutDorinfoTakesTheFailurePath) {
    put(cwd / "EXITINFO.BBS", sample("synchronet-dos/EXITINFO.BBS"));
    door_control.drop_file_missing_hook = hook_goes_local;
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_NONE);
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_FALSE(door_control.user_attribute_known);  // nothing to write back
}

TEST_F(DoorInitTest, ExitinfoWithoutDorinfoIsFatalOtherwise) {
    put(cwd / "EXITINFO.BBS", sample("synchronet-dos/EXITINFO.BBS"));
    // No hook and no error level of its own, so the exit code is 0. A door_init that came back
    // would show as 98, and a failed redirection of the output as 99.
    EXPECT_FATAL(0, "Tessaline: Unable to read door information (drop) file.\n");
}

// ---------------------------------------------------------------------------
// No drop file

TEST_F(DoorInitTest, MissingDropFileIsFatalWithTheHint) {
    str_copy(door_control.program_name, "Quib");
    // Entry 1 is the exit code for this failure.
    door_control.custom_errorlevels[1] = 5;
    // The second line of the message names command-line options, so it appears only when the
    // command line is handled by the kit.
    kit_state.command_line_handled = true;
    EXPECT_FATAL(5,
                 "Quib: Unable to read door information (drop) file.\n"
                 "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
}

// The search finds this file by its name, but its reader needs far more than two lines. A file
// that cannot be read ends the same way as a missing one.
TEST_F(DoorInitTest, TruncatedDropFileIsFatal) {
    put(cwd / "DOOR.SYS", "COM1:\r\n38400\r\n");
    EXPECT_FATAL(0, "Tessaline: Unable to read door information (drop) file.\n");
}

TEST_F(DoorInitTest, MissingDropFileWithSpeedAndPortOnTheCommandLine) {
    // Both bits together say that speed and port came from the command line. That is enough to go
    // on without a drop file, with a caller who has no name yet and the speed left at 2400.
    kit_state.command_line_flags = 0x0003;
    door_control.baud = 2400;
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_NONE);
    EXPECT_STREQ(door_control.user_name, "");
    EXPECT_EQ(door_control.baud, 2400u);
}

namespace {
void hook_supplies_caller() {
    str_copy(door_control.user_name, "From Hook");
    door_control.info_type = INFO_CUSTOM;
}
}  // namespace

// The third way out of a missing file, besides local mode and ending the program: the hook fills
// in the caller, and door_init keeps both the name and the info type.
TEST_F(DoorInitTest, MissingDropFileHookMaySupplyTheCaller) {
    door_control.drop_file_missing_hook = hook_supplies_caller;
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_CUSTOM);
    EXPECT_STREQ(door_control.user_name, "From Hook");
}

TEST_F(DoorInitTest, LocalModeLocation) {
    struct Case {
        const char* config_name;  // null: not in the configuration
        const char* system_name;
        const char* location;
    };
    // The configured name comes first, then the system name, then the fixed text. The location
    // field holds 25 characters, so the long name is cut right after "That " with its blank kept.
    const Case cases[] = {
        {nullptr, "", "Unknown Location"},
        {nullptr, "The Drop Zone", "The Drop Zone"},
        {"Configured BBS Name That Is Long", "The Drop Zone", "Configured BBS Name That "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.location);
        // KitTest::SetUp frees the queue the previous case made.
        KitTest::SetUp();
        // DoorInitTest's SetUp made these settings once; they are made again after every run of
        // the base SetUp.
        door_control.exit_returns = true;
        door_control.disable_flags = 0x0100;
        door_control.force_local = true;
        str_copy(door_control.system_name, k.system_name);
        if (k.config_name != nullptr) {
            kit_state.config_system_name_set = true;
            str_copy(kit_state.config_system_name, k.config_name);
        }
        door_init();
        EXPECT_EQ(door_control.info_type, INFO_NONE);
        EXPECT_EQ(door_control.baud, 0u);
        EXPECT_TRUE(door_control.user_ansi);
        EXPECT_EQ(door_control.time_left, 60);
        EXPECT_STREQ(door_control.location, k.location);
    }
}

// With the command line handled, local mode no longer fills in its own 60 minutes and ANSI: the 25
// minutes stay, and ANSI stays off because nothing turned it on.
TEST_F(DoorInitTest, LocalModeLeavesTimeAndAnsiToTheCommandLine) {
    kit_state.command_line_handled = true;
    door_control.force_local = true;
    door_control.time_left = 25;
    door_init();
    EXPECT_EQ(door_control.time_left, 25);
    EXPECT_FALSE(door_control.user_ansi);
}

// Asking for local mode outranks a drop file that could be read; otherwise a sysop trying the door
// would come in as Jane.
TEST_F(DoorInitTest, ForceLocalIgnoresAPresentDropFile) {
    put(cwd / "DORINFO1.DEF", dorinfo("Jane"));
    door_control.force_local = true;
    door_init();
    EXPECT_EQ(door_control.info_type, INFO_NONE);
    EXPECT_EQ(door_control.baud, 0u);
}
