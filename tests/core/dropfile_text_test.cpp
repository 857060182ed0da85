// The text drop files: readers against the real samples and small
// fixtures, the line rules that matter, write-back round trips, line ends,
// and malformed files.
#include <cstring>
#include <string>
#include <vector>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/dropfile_text.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fakes.h"

using fixture::lines;
using fixture::sample;
using fixture::split_lines;

namespace {

using Reader = bool (*)(FILE*);

// Runs a reader over the bytes.
bool read_bytes(Reader reader, const std::string& bytes) {
    // The reader puts its results into door_control and the preserved lines of dropfile. The tests
    // look there, and so do the writers when they build the file again.
    FILE* f = fixture::memory_file(bytes);
    bool ok = reader(f);
    fclose(f);
    return ok;
}

// Writes the file back with the writer into a scratch file; its bytes.
std::string written(bool (*writer)(const char*)) {
    // The directory lasts only for this call, so the bytes are read before returning. What is
    // written comes from the state the last reader left plus whatever the test changed since; read
    // a file first.
    fixture::TempDir dir;
    std::string path = dir / "out";
    EXPECT_TRUE(writer(path.c_str()));
    return fixture::read_file(path);
}

// The text with line `n` (1-based) replaced.
std::string with_line(const std::string& bytes, int n, const std::string& text, const std::string& end = "\r\n") {
    // The text is taken apart and joined again, so all its lines get the line end passed in, not
    // just the new one. Pass "\n" for a file with LF ends, or a comparison with it will fail.
    std::vector<std::string> v = split_lines(bytes);
    // at() throws for a line the file does not have, so a wrong number fails the test instead of
    // writing outside the vector.
    v.at(static_cast<size_t>(n - 1)) = text;
    return lines(v, end);
}

// A DOOR.SYS of the long form with all 52 lines, CR LF; tests change lines.
std::vector<std::string> door_sys_52() {
    return split_lines(sample("synchronet-dos/DOOR.SYS"));
}

}  // namespace

using DropFileTextTest = KitTest;

// ---------------------------------------------------------------------------
// DORINFO

TEST_F(DropFileTextTest, DorinfoSampleWithEmptyLastName) {
    ASSERT_TRUE(read_bytes(read_dorinfo, sample("synchronet-dos/DORINFO1.DEF")));
    EXPECT_STREQ(door_control.system_name, "TEST POINT BBS");
    EXPECT_STREQ(door_control.sysop_name, "Bob Sysop");
    EXPECT_EQ(door_control.port_number, 0);
    EXPECT_EQ(door_control.baud, 38400u);
    EXPECT_STREQ(door_control.user_name, "Janeq");  // no trailing blank
    // Every word gets one capital and small letters after it, so the state comes out as "Il".
    EXPECT_STREQ(door_control.location, "Springfield, Il");
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_EQ(door_control.security_level, 50);
    EXPECT_EQ(door_control.time_left, 45);
    // The speed line is kept as text with its line end as a single "\n", whichever line ends the
    // file uses.
    EXPECT_STREQ(dropfile.preserved_lines[0], "38400 BAUD,N,8,1\n");
}

// The thirteenth line is more than the reader needs and does no harm.
TEST_F(DropFileTextTest, DorinfoLfOnlyWithThirteenLines) {
    ASSERT_TRUE(read_bytes(read_dorinfo, sample("maximus-ng/Dorinfo1.Def")));
    EXPECT_EQ(door_control.port_number, 4);  // COM5
    EXPECT_STREQ(door_control.user_name, "Jane Q.");
    // The blank in front stays, since preserved lines are not trimmed.
    EXPECT_STREQ(dropfile.preserved_lines[1], " 0\n");
    EXPECT_EQ(door_control.time_left, 45);
}

TEST_F(DropFileTextTest, DorinfoCom0IsLocalWhateverTheSpeedLine) {
    std::string file = with_line(sample("magicka/dorinfo1.def"), 4, "COM0");
    ASSERT_TRUE(read_bytes(read_dorinfo, file));
    EXPECT_EQ(door_control.port_number, -1);
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_STREQ(door_control.user_name, "Jane Q. Tester");
}

TEST_F(DropFileTextTest, DorinfoEndingEarlyFailsKeepingWhatWasRead) {
    std::vector<std::string> v = split_lines(sample("synchronet-dos/DORINFO1.DEF"));
    v.resize(11);
    EXPECT_FALSE(read_bytes(read_dorinfo, lines(v)));
    EXPECT_EQ(door_control.security_level, 50);
    EXPECT_STREQ(door_control.user_name, "Janeq");
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

TEST_F(DropFileTextTest, ChainSampleReadsAndWritesBack) {
    std::string original = sample("synchronet-dos/CHAIN.TXT");
    ASSERT_TRUE(read_bytes(read_chain_txt, original));
    EXPECT_EQ(door_control.user_record_number, 42);
    EXPECT_STREQ(door_control.user_alias, "Janeq");
    EXPECT_STREQ(door_control.user_name, "Jane Q. Tester");
    EXPECT_EQ(door_control.user_sex, 'F');
    EXPECT_STREQ(door_control.last_call_date, "03/10/25");
    EXPECT_EQ(door_control.screen_width, 80);
    EXPECT_EQ(door_control.screen_length, 25);
    EXPECT_EQ(door_control.security_level, 50);
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_EQ(door_control.time_left, 45);
    EXPECT_EQ(door_control.baud, 38400u);
    EXPECT_EQ(door_control.port_number, 0);

    // Unchanged apart from what the kit normalises: proper-cased names and
    // the seconds written as "    2700.00".
    std::string expected = original;
    expected = with_line(expected, 2, "Janeq");
    expected = with_line(expected, 3, "Jane Q. Tester");
    expected = with_line(expected, 16, "    2700.00");
    EXPECT_EQ(written(write_chain_txt), expected);
}

// A kept line holds 79 characters with its line end: one of 78 goes back
// whole, one of 79 leaves its line end to be read as the next line.
TEST_F(DropFileTextTest, KeptLineAtItsLengthLimit) {
    const std::string original = sample("synchronet-dos/CHAIN.TXT");
    struct {
        size_t length;
        const char* kept_end;  // what P0 holds after the characters
        char sex;              // line 6 as read: the real one, or the line end left over
    } cases[] = {{78, "\n", 'F'}, {79, "", '\0'}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string line5(c.length, 'x');
        ASSERT_TRUE(read_bytes(read_chain_txt, with_line(original, 5, line5)));
        EXPECT_EQ(std::string(dropfile.preserved_lines[0]), line5 + c.kept_end);
        EXPECT_EQ(door_control.user_sex, c.sex);
    }
}

TEST_F(DropFileTextTest, ChainSecondsAndLocalSpeed) {
    std::string file = with_line(with_line(sample("synchronet-dos/CHAIN.TXT"), 16, "3600"), 20, "KB");
    ASSERT_TRUE(read_bytes(read_chain_txt, file));
    EXPECT_EQ(door_control.time_left, 60);
    EXPECT_EQ(door_control.baud, 0u);
    // As if the door had used up a quarter of an hour; the writer must take the new value, 45 * 60
    // = 2700 seconds, and not the 3600 it read.
    door_control.time_left = 45;
    std::vector<std::string> out = split_lines(written(write_chain_txt));
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[14], "0");  // line 15: local
    // The seconds are written right-aligned in eleven characters with two decimals.
    EXPECT_EQ(out[15], "    2700.00");
    EXPECT_EQ(out[19], "KB");
}

TEST_F(DropFileTextTest, ChainInAnotherLineOrderIsSurvived) {
    // 29 lines in an order of its own: the reader reads odd values and fails
    // at the missing 30th line without harm.
    EXPECT_FALSE(read_bytes(read_chain_txt, sample("maximus-ng/Chain.Txt")));
}

// ---------------------------------------------------------------------------
// DOOR.SYS

TEST_F(DropFileTextTest, DoorSysFullSampleReadsAndWritesBack) {
    std::string original = sample("synchronet-dos/DOOR.SYS");
    ASSERT_TRUE(read_bytes(read_door_sys, original));
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_FULL);
    EXPECT_EQ(door_control.port_number, 0);
    EXPECT_EQ(door_control.connect_speed, 38400u);
    EXPECT_EQ(door_control.baud, 38400u);
    EXPECT_EQ(door_control.node, 3);
    EXPECT_STREQ(door_control.user_name, "Janeq");
    EXPECT_STREQ(door_control.location, "Springfield, IL");
    EXPECT_STREQ(door_control.voice_phone, "217-555-0142");
    EXPECT_STREQ(door_control.user_password, "SECRET");
    EXPECT_EQ(door_control.times_called, 17u);
    EXPECT_EQ(door_control.time_left, 45);
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_FALSE(door_control.user_rip);
    EXPECT_EQ(door_control.screen_length, 25);
    EXPECT_STREQ(door_control.expiry_date, "12/31/69");
    EXPECT_EQ(door_control.user_record_number, 42);
    EXPECT_EQ(door_control.uploads, 3u);
    EXPECT_EQ(door_control.downloads, 5u);
    EXPECT_STREQ(door_control.birth_date, "07/04/70");
    EXPECT_STREQ(door_control.sysop_name, "Bob Sysop");
    EXPECT_STREQ(door_control.user_alias, "Janeq");
    EXPECT_STREQ(door_control.event_time, "18:00");
    EXPECT_TRUE(door_control.error_free_connect);
    EXPECT_STREQ(door_control.login_time, "19:40");
    EXPECT_STREQ(door_control.last_call_time, "21:15");
    EXPECT_EQ(door_control.upload_kb, 1024u);
    EXPECT_EQ(door_control.download_kb, 2048u);
    EXPECT_EQ(door_control.msgs_posted, 4);

    std::string expected = with_line(with_line(original, 10, "JANEQ"), 36, "JANEQ");
    EXPECT_EQ(written(write_door_sys), expected);
}

TEST_F(DropFileTextTest, DoorSysLfOnlyWithSpeedN) {
    std::string original = sample("maximus-ng/Door.Sys");
    ASSERT_TRUE(read_bytes(read_door_sys, original));
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_LONG);
    EXPECT_EQ(door_control.port_number, 4);
    EXPECT_EQ(door_control.baud, 38400u);  // the connect speed of line 2
    // The way the speed was given is kept beside the speed itself. Without it the writer would
    // know only 38400 and could not put the N back.
    EXPECT_EQ(dropfile_text.doorsys_speed_mode, DOORSYS_SPEED_N);
    EXPECT_STREQ(door_control.user_name, "Jane Q. Tester");
    // 31 lines back, LF line ends as read, "N" on line 5 again.
    EXPECT_EQ(written(write_door_sys), with_line(original, 10, "JANE Q. TESTER", "\n"));
}

// Lines that are there but empty still count, so this file passes as the full form: an empty birth
// date is not taken for the end of the file, and all 52 lines go back.
TEST_F(DropFileTextTest, DoorSysThirtyOneLinesAndEmptyOnes) {
    ASSERT_TRUE(read_bytes(read_door_sys, sample("synchronet-dos/DOOR.SYS-31line/DOOR.SYS")));
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_FULL);
    EXPECT_STREQ(door_control.birth_date, "");
    EXPECT_EQ(split_lines(written(write_door_sys)).size(), 52u);
}

// The date fields hold eight characters, so a ten-character date loses its last two on reading.
// The writer has to tell an untouched field, for which the original line goes back, from one the
// door has changed.
TEST_F(DropFileTextTest, DoorSysLongDatesAreCutButGoBackWhole) {
    std::string original = sample("magicka/door.sys");
    ASSERT_TRUE(read_bytes(read_door_sys, original));
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_FULL);
    EXPECT_STREQ(door_control.last_call_date, "01-01-19");
    EXPECT_STREQ(door_control.birth_date, "01-01-19");
    EXPECT_STREQ(door_control.event_time, "none");
    EXPECT_STREQ(door_control.user_comment, "None.");
    // The BBS gets its own ten-character dates back, not "01-01-19".
    std::string expected = with_line(with_line(original, 10, "JANE Q. TESTER"), 36, "JANEQ");
    EXPECT_EQ(written(write_door_sys), expected);
    // A date the door changed is written as the door holds it.
    str_copy(door_control.birth_date, "02-02-72");
    EXPECT_EQ(split_lines(written(write_door_sys))[31], "02-02-72");
}

TEST_F(DropFileTextTest, DoorSysSpeedLineForms) {
    struct Case {
        const char* line5;
        uint32_t baud;
        const char* written;
    };
    const Case cases[] = {
        {"N", 38400, "N"},        // speed of line 2
        {"y", 19200, "Y"},        // fixed 19200
        {"9600", 9600, "9600"},  // the number itself
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line5);
        std::vector<std::string> v = door_sys_52();
        v[4] = k.line5;
        ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
        EXPECT_EQ(door_control.baud, k.baud);
        EXPECT_EQ(split_lines(written(write_door_sys))[4], k.written);
    }
}

TEST_F(DropFileTextTest, DoorSysCom0IsLocal) {
    std::vector<std::string> v = door_sys_52();
    v[0] = "COM0:";
    ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
    EXPECT_EQ(door_control.port_number, -1);
    EXPECT_EQ(door_control.baud, 0u);
    // The writer adds 1 to the stored port, and -1 gives COM0 again.
    EXPECT_EQ(split_lines(written(write_door_sys))[0], "COM0:");
}

TEST_F(DropFileTextTest, DoorSysFortyLinesWritesThirtyOne) {
    std::vector<std::string> v = door_sys_52();
    v.resize(40);
    ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_LONG);
    std::vector<std::string> out = split_lines(written(write_door_sys));
    EXPECT_EQ(out.size(), 31u);
}

// One line short of the long form. The reader must refuse the file and not take it for the
// five-line form.
TEST_F(DropFileTextTest, DoorSysThirtyLinesFails) {
    std::vector<std::string> v = door_sys_52();
    v.resize(30);
    EXPECT_FALSE(read_bytes(read_door_sys, lines(v)));
}

TEST_F(DropFileTextTest, DoorSysLongLine23SkipsItsRest) {
    std::vector<std::string> v = door_sys_52();
    v[22] = std::string(120, 'x');
    ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
    EXPECT_EQ(std::string(dropfile.preserved_lines[9]), std::string(78, 'x') + "\n");
    EXPECT_STREQ(dropfile.preserved_lines[10], "0\n");  // line 24 is the next physical line
    EXPECT_STREQ(door_control.expiry_date, "12/31/69");
    EXPECT_EQ(split_lines(written(write_door_sys))[22], std::string(78, 'x'));
}

TEST_F(DropFileTextTest, DoorSysCommaLinesAt24AreDropped) {
    std::vector<std::string> v = door_sys_52();
    v[23] = "1,2,3";
    v[24] = "4";
    v[25] = "01/02/03";  // read as the expiry date
    v.resize(31);        // the file keeps its 31 required lines
    // There are now 32 physical lines. With the comma line dropped, 31 count, just enough for the
    // reader.
    v.push_back("07/04/70");
    ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
    EXPECT_STREQ(dropfile.preserved_lines[10], "4\n");
    EXPECT_STREQ(door_control.expiry_date, "01/02/03");
    std::vector<std::string> out = split_lines(written(write_door_sys));
    EXPECT_EQ(out[23], "4");
    EXPECT_EQ(out[24], "01/02/03");
}

// RIP includes ANSI, and a lone g counts like GR. The writer does not repeat the text it read but
// derives it from the two flags, so an empty line comes back as NG.
TEST_F(DropFileTextTest, DoorSysGraphicsLine) {
    struct Case {
        const char* line20;
        bool rip, ansi;
        const char* written;
    };
    const Case cases[] = {
        {"rip", true, true, "RIP"},
        {"GR", false, true, "GR"},
        {"g", false, true, "GR"},
        {"NG", false, false, "NG"},
        {"", false, false, "NG"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line20);
        std::vector<std::string> v = door_sys_52();
        v[19] = k.line20;
        ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
        EXPECT_EQ(door_control.user_rip, k.rip);
        EXPECT_EQ(door_control.user_ansi, k.ansi);
        EXPECT_EQ(split_lines(written(write_door_sys))[19], k.written);
    }
}

// Reading and writing change the case in opposite directions: door_control holds the name as it
// should be shown, and the file gets it in capitals whatever the original looked like.
TEST_F(DropFileTextTest, DoorSysNameProperCasedAndWrittenUpperCase) {
    std::vector<std::string> v = door_sys_52();
    v[9] = "john SMITH";
    ASSERT_TRUE(read_bytes(read_door_sys, lines(v)));
    EXPECT_STREQ(door_control.user_name, "John Smith");
    EXPECT_EQ(split_lines(written(write_door_sys))[9], "JOHN SMITH");
}

TEST_F(DropFileTextTest, DoorSysShortForm) {
    // Name, port, speed, minutes left and graphics make up the five-line form. Its ports count
    // from 1, so "2" is stored as 1.
    std::string original = lines({"JOHN SMITH", "2", "2400", "30", "G"});
    ASSERT_TRUE(read_bytes(read_door_sys, original));
    EXPECT_EQ(door_control.info_type, INFO_DOOR_SYS_SHORT);
    EXPECT_STREQ(door_control.user_name, "John Smith");
    EXPECT_EQ(door_control.port_number, 1);
    EXPECT_EQ(door_control.baud, 2400u);
    EXPECT_EQ(door_control.time_left, 30);
    EXPECT_TRUE(door_control.user_ansi);
    // The short form gets the name back as the kit holds it, not in the capitals of the longer
    // forms.
    EXPECT_EQ(written(write_door_sys), lines({"John Smith", "2", "2400", "30", "G"}));

    // Port 0 marks a local session, which overrides the 2400 on the next line.
    ASSERT_TRUE(read_bytes(read_door_sys, lines({"Jo", "0", "2400", "30", "M"})));
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_FALSE(door_control.user_ansi);
    // The stored port for local is -1, and this form gets it back as it is: "-1", not the "0" that
    // was read.
    EXPECT_EQ(split_lines(written(write_door_sys))[1], "-1");
    // The graphics line is missing, and all five lines are required.
    EXPECT_FALSE(read_bytes(read_door_sys, lines({"Jo", "0", "2400", "30"})));
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT

TEST_F(DropFileTextTest, SfdoorsSampleOfExactly32Lines) {
    std::string original = sample("synchronet-dos/SFDOORS.DAT");
    ASSERT_TRUE(read_bytes(read_sfdoors, original));
    EXPECT_EQ(door_control.user_record_number, 42);
    EXPECT_STREQ(door_control.user_name, "Janeq");
    EXPECT_STREQ(door_control.user_password, "Secret");
    EXPECT_EQ(door_control.baud, 38400u);
    EXPECT_EQ(door_control.port_number, 0);
    EXPECT_EQ(door_control.time_left, 45);
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_EQ(door_control.security_level, 50);
    EXPECT_EQ(door_control.node, 3);
    EXPECT_EQ(door_control.upload_kb, 1024u);
    EXPECT_EQ(door_control.download_kb, 2048u);
    EXPECT_STREQ(door_control.voice_phone, "217-555-0142");
    EXPECT_STREQ(door_control.location, "Springfield, Il");
    // 70800 - 65536 = 5264, taken as minutes: 87 hours and 44 minutes.
    EXPECT_STREQ(door_control.login_time, "87:44");  // 70800 as a 16-bit number

    std::string expected = original;
    expected = with_line(expected, 2, "Janeq");
    expected = with_line(expected, 3, "Secret");
    expected = with_line(expected, 32, "Springfield, Il");
    EXPECT_EQ(written(write_sfdoors), expected);
}

// Minutes since midnight are split into hours and minutes: 615 = 10 * 60 + 15. The field has five
// characters, so 6000 minutes lose the last digit of "100:00", and -65, which is -1 hour and -5
// minutes, loses its 05.
TEST_F(DropFileTextTest, SfdoorsLoginMinuteLine) {
    struct Case {
        const char* line15;
        const char* login_time;
    };
    const Case cases[] = {
        {"615", "10:15"},
        {"0", "00:00"},
        {"6000", "100:0"},  // beyond 99 hours: cut to 5 characters
        {"-65", "-01:-"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line15);
        std::string file = with_line(sample("synchronet-dos/SFDOORS.DAT"), 15, k.line15);
        ASSERT_TRUE(read_bytes(read_sfdoors, file));
        EXPECT_STREQ(door_control.login_time, k.login_time);
    }
}

TEST_F(DropFileTextTest, SfdoorsOptionalLines) {
    std::vector<std::string> v = split_lines(sample("synchronet-dos/SFDOORS.DAT"));
    for (const char* extra : {"extra33", "true", "TRUE", "extra36", "4", "1016", "extra39"}) v.push_back(extra);
    std::string original = lines(v);
    ASSERT_TRUE(read_bytes(read_sfdoors, original));
    EXPECT_TRUE(door_control.user_rip);
    EXPECT_TRUE(door_control.user_wants_chat);
    EXPECT_EQ(door_control.port_irq, 4);
    EXPECT_EQ(door_control.port_address, 1016);
    std::vector<std::string> out = split_lines(written(write_sfdoors));
    ASSERT_EQ(out.size(), 39u);
    EXPECT_EQ(out[32], "extra33");
    // Written from the flag, so the small letters of the original are gone.
    EXPECT_EQ(out[33], "TRUE");
    EXPECT_EQ(out[35], "extra36");
    EXPECT_EQ(out[38], "extra39");

    // A file that stops after line 35: the missing lines come back empty or
    // with their fields, so the BBS reads every line where it expects it.
    v.resize(35);
    ASSERT_TRUE(read_bytes(read_sfdoors, lines(v)));
    out = split_lines(written(write_sfdoors));
    ASSERT_EQ(out.size(), 39u);
    EXPECT_EQ(out[35], "");
    // port_irq still holds the 4 of the first read, since a file without that line does not clear
    // it.
    EXPECT_EQ(out[36], "4");

    v.resize(31);
    EXPECT_FALSE(read_bytes(read_sfdoors, lines(v)));
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

TEST_F(DropFileTextTest, CallinfoSample) {
    ASSERT_TRUE(read_bytes(read_callinfo, sample("synchronet-dos/CALLINFO.BBS")));
    EXPECT_STREQ(door_control.user_name, "Janeq");
    EXPECT_STREQ(door_control.location, "Springfield, Il");
    EXPECT_EQ(door_control.security_level, 50);
    EXPECT_EQ(door_control.time_left, 45);
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_STREQ(door_control.user_password, "Secret");
    EXPECT_STREQ(door_control.voice_phone, "217-555-0142");
    EXPECT_EQ(door_control.screen_length, 25);
    EXPECT_EQ(door_control.port_number, 0);
    EXPECT_EQ(door_control.baud, 38400u);

    std::vector<std::string> v = split_lines(sample("synchronet-dos/CALLINFO.BBS"));
    v[5] = "MONO";
    // Exactly the lines the reader needs; one fewer, below, makes it fail.
    v.resize(31);
    ASSERT_TRUE(read_bytes(read_callinfo, lines(v)));
    EXPECT_FALSE(door_control.user_ansi);
    v.resize(30);
    EXPECT_FALSE(read_bytes(read_callinfo, lines(v)));
}

// ---------------------------------------------------------------------------
// Line ends and case

TEST_F(DropFileTextTest, LineEndsAsADosTextReaderSeesThem) {
    // Mixed CR LF and LF, a last line without a line end, Ctrl-Z at the end.
    std::string file = "Test BBS\r\nBob\nSysop\r\nCOM2\r\n2400\n0\r\nJOHN\nSMITH\r\nHere\r\n1\r\n10\r\n30";
    // The last line has no line end and still counts in full.
    ASSERT_TRUE(read_bytes(read_dorinfo, file));
    EXPECT_STREQ(door_control.system_name, "Test BBS");
    EXPECT_STREQ(door_control.user_name, "John Smith");
    EXPECT_EQ(door_control.port_number, 1);
    EXPECT_EQ(door_control.baud, 2400u);
    EXPECT_EQ(door_control.time_left, 30);

    std::string head = file.substr(0, file.size() - 2);
    // The literal is split because the escape would otherwise swallow the two nines as hex digits.
    ASSERT_TRUE(read_bytes(read_dorinfo, head + "25\x1A" "99\r\n"));
    EXPECT_EQ(door_control.time_left, 25);  // nothing after Ctrl-Z
    EXPECT_FALSE(read_bytes(read_dorinfo, head + "\x1A" "30\r\n"));

    // A lone CR is part of the line.
    ASSERT_TRUE(read_bytes(read_dorinfo, "A\rB\r\n" + file.substr(file.find("Bob"))));
    EXPECT_STREQ(door_control.system_name, "A\rB");
}

TEST_F(DropFileTextTest, WriteBackUsesTheLineEndsOfMostLines) {
    std::vector<std::string> v = split_lines(sample("synchronet-dos/SFDOORS.DAT"));
    std::string mostly_lf = lines(v, "\n");
    // The first line is "42" and its LF, three characters, which are replaced by the same line
    // with CR LF.
    mostly_lf.replace(0, 3, "42\r\n");  // one CR LF among LF lines
    ASSERT_TRUE(read_bytes(read_sfdoors, mostly_lf));
    std::string out = written(write_sfdoors);
    // The majority sets the line end for the whole output, so even the one CR LF line comes back
    // with a plain LF.
    EXPECT_EQ(out.find('\r'), std::string::npos);
    ASSERT_TRUE(read_bytes(read_sfdoors, lines(v, "\r\n")));
    out = written(write_sfdoors);
    EXPECT_EQ(out.substr(0, 4), "42\r\n");
}

// A blank, tab, dot, comma or hyphen starts a new word, but an apostrophe does not, so
// "o'NEIL-SMITH" becomes "O'neil-Smith". A line end at the end is removed, which lets the function
// work directly on a line just read.
TEST_F(DropFileTextTest, ProperCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"JOHN SMITH", "John Smith"},
        {"JOHN o'NEIL-SMITH", "John O'neil-Smith"},
        {"o'neil-SMITH\n", "O'neil-Smith"},
        {"a.b,c\td", "A.B,C\tD"},
        {"", ""},
        {"\n", ""},
    };
    for (const Case& k : cases) {
        // proper_case changes the text in place, so it needs a copy; the literals in the table
        // must not be written to.
        char text[64];
        strcpy(text, k.in);
        proper_case(text);
        EXPECT_STREQ(text, k.out) << k.in;
    }
}

// A failed open has to come back as false before anything is written, since there is no stream to
// write to.
TEST_F(DropFileTextTest, WriterReportsAFileThatCannotBeOpened) {
    EXPECT_FALSE(write_chain_txt("/nonexistent-dir/CHAIN.TXT"));
    EXPECT_FALSE(write_door_sys(""));
}

// ---------------------------------------------------------------------------
// Malformed files: never a crash, an overrun or a text without its NUL.

namespace {

// True when every text field of the control block still ends inside itself.
bool texts_terminated() {
    const DoorControl& c = door_control;
    // The search stops at the size of the field. strlen would run on into the next member and find
    // a NUL there, hiding exactly the mistake looked for.
    auto ok = [](const char* field, size_t size) { return memchr(field, '\0', size) != nullptr; };
// A macro and not a function, because sizeof has to see the member as an array; passed as a
// pointer it would lose its size.
#define T(f) ok(c.f, sizeof c.f)
    bool fields = T(system_name) && T(sysop_name) && T(user_name) && T(location) && T(user_password) &&
                  T(data_phone) && T(voice_phone) && T(last_call_time) && T(last_call_date) &&
                  T(event_time) && T(login_time) && T(user_alias) && T(user_comment) && T(birth_date) &&
                  T(expiry_date) && T(call_sign);
#undef T
    // An entry without a buffer is null and has nothing to check.
    for (char* p : dropfile.preserved_lines)
        if (p != nullptr && memchr(p, '\0', DROPFILE_PRESERVED_SIZE) == nullptr) return false;
    return fields && memchr(dropfile.line_buffer, '\0', sizeof dropfile.line_buffer) != nullptr;
}

struct Format {
    const char* name;
    Reader reader;
    // Null for the two formats that are only read, DORINFO and CALLINFO.BBS.
    bool (*writer)(const char*);
    const char* sample;
};

// Later tests pick entries by index, such as formats[4] for CALLINFO.BBS, so add new formats at
// the end.
const Format formats[] = {
    {"dorinfo", read_dorinfo, nullptr, "synchronet-dos/DORINFO1.DEF"},
    {"chain", read_chain_txt, write_chain_txt, "synchronet-dos/CHAIN.TXT"},
    {"door.sys", read_door_sys, write_door_sys, "synchronet-dos/DOOR.SYS"},
    {"sfdoors", read_sfdoors, write_sfdoors, "synchronet-dos/SFDOORS.DAT"},
    {"callinfo", read_callinfo, nullptr, "synchronet-dos/CALLINFO.BBS"},
};

// Reads the bytes and, when that succeeds, writes them back and reads the
// result again; every text must stay inside its field.
void survive(const Format& f, const std::string& bytes) {
    bool ok = read_bytes(f.reader, bytes);
    // Checked even when the read failed, because the readers fill in fields line by line and a
    // failed one has already written some.
    ASSERT_TRUE(texts_terminated());
    if (ok && f.writer != nullptr) {
        std::string out = written(f.writer);
        // The result does not matter here, only that reading the kit's own output leaves every
        // text inside its field.
        read_bytes(f.reader, out);
        ASSERT_TRUE(texts_terminated());
    }
}

}  // namespace

TEST_F(DropFileTextTest, TruncatedFilesAtEveryLength) {
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        std::string bytes = sample(f.sample);
        // Cuts in steps of three bytes from the empty file on, so the ends fall inside lines,
        // between them and within a CR LF pair.
        for (size_t n = 0; n < bytes.size(); n += 3) survive(f, bytes.substr(0, n));
    }
}

TEST_F(DropFileTextTest, OverlongLinesNulBytesAndGarbage) {
    // A fixed seed makes every run use the same bytes, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        return static_cast<unsigned char>(seed >> 16);
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> v = split_lines(sample(f.sample));
        for (size_t i = 0; i < v.size(); ++i) {
            std::vector<std::string> w = v;
            w[i] = std::string(1000, i % 2 ? ',' : 'x');  // commas feed DOOR.SYS line 24's loop
            survive(f, lines(w));
            w = v;
            // The length of 5 is given because a plain literal would end at its first NUL. It is
            // split after \0 since the digits 34 would otherwise join the octal escape.
            w[i] = std::string("12\0" "34", 5) + std::string(300, '\0');
            survive(f, lines(w));
        }
        for (int round = 0; round < 50; ++round) {
            // Up to 255 * 8 = 2040 bytes, and now and then none at all.
            std::string garbage(static_cast<size_t>(next()) * 8, '\0');
            for (char& ch : garbage) ch = static_cast<char>(next());
            survive(f, garbage);
            // The same garbage behind a proper port line, so that a reader which turns away a bad
            // first line is tested further down as well.
            survive(f, "COM1:\r\n" + garbage);
        }
        survive(f, std::string(20000, '\n'));
        // One line of commas without an end, the longest case for the loop that drops comma lines.
        survive(f, std::string(20000, ','));
    }
}

namespace {

// The line of each format that gives the time left (1-based), and the value
// it needs for 30 minutes.
struct TimeLine {
    // Points into the formats table, from which the reader and the sample are taken.
    const Format* format;
    int line;
    const char* thirty_minutes;
};

}  // namespace

// A number 32 bits cannot hold stops at the largest (or smallest) value its
// field keeps: never a wrapped-around time left that ends the call at once.
TEST_F(DropFileTextTest, NumbersOutOfRangeStopAtTheFieldsLimit) {
    const TimeLine time_lines[] = {
        {&formats[0], 12, "30"}, {&formats[1], 16, "1800"}, {&formats[2], 19, "30"},
        {&formats[3], 7, "30"},  {&formats[4], 5, "30"},
    };
    const std::string huge(200000, '7');
    for (const TimeLine& t : time_lines) {
        SCOPED_TRACE(t.format->name);
        std::string bytes = with_line(sample(t.format->sample), t.line, t.thirty_minutes);
        ASSERT_TRUE(read_bytes(t.format->reader, bytes));
        // Guards the table above: with a wrong line number the cases below would change some other
        // field and prove nothing.
        ASSERT_EQ(door_control.time_left, 30);  // the line chosen is the time left
        // The largest 32-bit value is in range: its low bits count, as the
        // BBSes write them (-1 minutes, or -1 seconds: 0 minutes).
        const bool seconds = strcmp(t.thirty_minutes, "1800") == 0;
        // 4294967295 has all 32 bits set and reads as -1, which is -1 minutes, or 0 after dividing
        // seconds by 60. One more no longer fits and stops at the largest 32-bit number; even
        // divided by 60 that is 35791394, far above the 32767 the field holds, so both units end
        // at INT16_MAX. The negative side mirrors this.
        struct {
            std::string text;
            int16_t time_left;
        } cases[] = {
            {"4294967295", static_cast<int16_t>(seconds ? 0 : -1)},
            {"-4294967295", static_cast<int16_t>(seconds ? 0 : 1)},
            {"4294967296", INT16_MAX},
            {"-4294967296", INT16_MIN},
            {"99999999999999999999", INT16_MAX},
            {"-99999999999999999999", INT16_MIN},
            {huge.substr(0, 200), INT16_MAX},
        };
        for (auto& c : cases) {
            ASSERT_TRUE(read_bytes(t.format->reader, with_line(bytes, t.line, c.text))) << c.text;
            EXPECT_EQ(door_control.time_left, c.time_left) << c.text.substr(0, 30);
        }
        // 200,000 digits on the first line: the lines after it are digits too.
        read_bytes(t.format->reader, with_line(bytes, 1, huge));
        // Whatever the reader makes of the shifted lines, the time left must not become zero or
        // negative.
        EXPECT_GT(door_control.time_left, 0);
    }
}

// A COM-port line without a port digit (too short, or another character)
// gives the first port, never a port number made from its line end.
TEST_F(DropFileTextTest, ComLinesWithoutADigitGiveTheFirstPort) {
    struct {
        const Format* format;
        int line;
    } com_lines[] = {{&formats[0], 4}, {&formats[4], 29}};
    // The port is the digit less 1, so COM3 gives 2 and COM0 gives -1, local. Taking the fourth
    // character of "COM\n" the same way would give 10 - 49 = -39, so anything but a digit there
    // counts as the first port.
    struct {
        const char* text;
        int16_t port;
    } cases[] = {{"COM3", 2}, {"COM0", -1}, {"COM", 0}, {"CO", 0}, {"", 0}, {"COMX", 0}};
    for (auto& l : com_lines) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(l.format->name) + " " + c.text);
            std::vector<std::string> v = split_lines(sample(l.format->sample));
            v.at(static_cast<size_t>(l.line - 1)) = c.text;
            ASSERT_TRUE(read_bytes(l.format->reader, lines(v)));
            EXPECT_EQ(door_control.port_number, c.port);
            // As the last line, without a line end after it.
            v.resize(static_cast<size_t>(l.line));
            // The file now stops at the port line, and cutting two bytes removes its CR LF, so
            // there is not even a line end after the text.
            std::string bytes = lines(v);
            bytes.resize(bytes.size() - 2);
            // This read fails for lack of the later lines, but the port line has been dealt with
            // by then. For the empty text nothing is left of the line at all, and the port must
            // stay as the complete file just set it.
            read_bytes(l.format->reader, bytes);
            EXPECT_EQ(door_control.port_number, c.port);
        }
    }
}
