// DOOR32.SYS: the samples as three BBSes write them, the line choice with
// its quirks (2/-1, 0 with a live socket, a command-line transport), the
// seconds keyword and clamping, missing lines and garbage.
#include <string>
#include <vector>

#include "kit/config/config.h"
#include "kit/dropfile/dropfile_door32.h"
#include "kit/line/connect.h"
#include "kit/tessaline.h"
#include "tests/support/dropfile_fixtures.h"
#include "tests/support/fakes.h"

using fixture::lines;
using fixture::sample;
using fixture::split_lines;

namespace {

// Descriptors the fake probe reports: 5 is a socket, 6 a terminal.
int probe(int fd) {
    // All other numbers count as closed, so no result depends on which descriptors the test
    // process happens to have open.
    return fd == 5 ? LINK_PROBE_SOCKET : fd == 6 ? LINK_PROBE_OTHER : LINK_PROBE_CLOSED;
}

// Runs read_door32 over files held in memory, with the check of descriptors replaced, so a handle
// number in a test needs no real socket behind it.
class Door32Test : public KitTest {
protected:
    LinkOps link{};

    void SetUp() override {
        KitTest::SetUp();
        // The whole table is copied and then only probe is replaced, so the other operations stay
        // as KitTest set them up. host.link points at a member from here on and is valid only
        // while this fixture lives.
        link = *host.link;
        link.probe = probe;
        host.link = &link;
    }

    // The reader leaves the stream open, so it is closed here. The results land in door_control,
    // connect_settings and door32_settings, which are not cleared between calls; a test that reads
    // several files clears what it needs to.
    bool read(const std::string& bytes) {
        FILE* f = fixture::memory_file(bytes);
        bool ok = read_door32(f);
        fclose(f);
        return ok;
    }

    // The eleven lines with the first two replaced.
    static std::string with_line(int type, const std::string& handle) {
        std::vector<std::string> v = split_lines(sample("magicka/door32.sys"));
        v[0] = std::to_string(type);
        // The handle is passed as text, so a test can also put something there that is not a
        // number.
        v[1] = handle;
        return lines(v, "\r\n");
    }

    // Goes through the real configuration reader, so the spelling of the keyword and of its value
    // is tested along with the effect.
    void configure(const std::string& text) {
        FILE* f = fixture::memory_file(text);
        config_read_stream(f);
        fclose(f);
    }
};

TEST_F(Door32Test, SamplesMapToTheControlBlock) {
    struct Sample {
        const char* file;
        const char* system;
        const char* alias;
    } samples[] = {
        {"magicka/door32.sys", "Magicka 0.9", "JaneQ"},
        {"maximus-ng/door32.sys", "Test Point BBS", "Jane Q. Tester"},
        {"synchronet-dos/DOOR32.SYS", "Synchronet BBS for Linux  Version 3.22a", "JaneQ"},
    };
    for (const Sample& s : samples) {
        // Without this, a field the reader failed to set could still hold the right value from the
        // sample before.
        door_control = DoorControl{};
        ASSERT_TRUE(read(sample(s.file))) << s.file;
        const DoorControl& c = door_control;
        EXPECT_STREQ(c.system_name, s.system) << s.file;
        EXPECT_STREQ(c.user_name, "Jane Q. Tester") << s.file;
        EXPECT_STREQ(c.user_alias, s.alias) << s.file;
        EXPECT_EQ(c.user_record_number, 42) << s.file;
        EXPECT_EQ(c.security_level, 50) << s.file;
        EXPECT_EQ(c.time_left, 45) << s.file;
        EXPECT_TRUE(c.user_ansi) << s.file;  // "1" or the word "ANSI"
        EXPECT_FALSE(c.user_avatar) << s.file;
        EXPECT_EQ(c.node, 3) << s.file;
        EXPECT_EQ(c.baud, 38400u) << s.file;
    }
}

// DOOR32.SYS has no location line: the control block's default, unless the
// command line gave one.
TEST_F(Door32Test, LocationIsTheDefaultUnlessGiven) {
    ASSERT_TRUE(read(sample("magicka/door32.sys")));
    EXPECT_STREQ(door_control.location, "Unknown Location");
    // Stands for a location given on the command line. The second read may fill only an empty
    // location, so this one has to survive it.
    str_copy(door_control.location, "Springfield");
    ASSERT_TRUE(read(sample("magicka/door32.sys")));
    EXPECT_STREQ(door_control.location, "Springfield");
}

TEST_F(Door32Test, LineChoice) {
    // A row gives the first two lines of the file and the connection they must lead to. An open
    // socket is used for type 2 and for type 0 alike. Without one, type 2 falls back to standard
    // input and output, while type 0 and unknown types mean local mode.
    struct Row {
        const char* name;
        int type;
        const char* handle;
        bool stdio, handle_used;
        // Compared only when the handle is used; the -1 in the other rows is a filler.
        int fd;
        // Local mode shows as a speed of 0.
        bool local;
    } rows[] = {
        {"2 with an open socket", 2, "5", false, true, 5, false},
        {"2/-1 (a pty)", 2, "-1", true, false, -1, false},
        {"2 with a closed descriptor", 2, "9", true, false, -1, false},
        {"2 with a terminal, not a socket", 2, "6", true, false, -1, false},
        {"2 with garbage", 2, "sock", true, false, -1, false},
        {"0 with a live socket", 0, "5", false, true, 5, false},
        {"0 without one", 0, "0", false, false, -1, true},
        {"unknown comm type", 7, "1", false, false, -1, true},
    };
    for (const Row& r : rows) {
        // A connection left over from the row before would count as one chosen on the command
        // line, and the file's own would then be ignored.
        connect_reset();
        door_control = DoorControl{};
        ASSERT_TRUE(read(with_line(r.type, r.handle))) << r.name;
        EXPECT_EQ(connect_settings.use_stdio, r.stdio) << r.name;
        EXPECT_EQ(connect_settings.use_handle, r.handle_used) << r.name;
        if (r.handle_used) {
            EXPECT_EQ(connect_settings.handle_fd, r.fd) << r.name;
        }
        EXPECT_EQ(door_control.baud == 0, r.local) << r.name;
        EXPECT_NE(door32_settings.note[0], '\0') << r.name;
    }
    // This is the note of the last row, so the row with the unknown comm type has to stay at the
    // end of the table.
    EXPECT_STREQ(door32_settings.note, "DOOR32.SYS comm type 7, handle 1 is not an open socket: local mode");
}

// Comm type 1 is a serial port. The file counts ports from 1 and port_number from 0.
TEST_F(Door32Test, SerialPortByNumber) {
    ASSERT_TRUE(read(with_line(1, "2")));
    EXPECT_EQ(door_control.port_number, 1);  // COM2
    EXPECT_EQ(door_control.baud, 38400u);
    EXPECT_FALSE(connect_settings.use_stdio || connect_settings.use_handle);
}

TEST_F(Door32Test, ACommandLineTransportWins) {
    // Set before the read, as command-line handling would do it. Handle 5 is an open socket and
    // would be taken for type 0 otherwise.
    connect_settings.use_stdio = true;
    ASSERT_TRUE(read(with_line(0, "5")));  // local, or the socket, by the file
    EXPECT_FALSE(connect_settings.use_handle);
    // A speed of 0 would mean local mode, which must not cut off the connection already chosen.
    EXPECT_NE(door_control.baud, 0u);
    EXPECT_STREQ(door32_settings.note, "DOOR32.SYS comm type 0, handle 5: the command line's connection is used");
}

// Minutes are held between 0 and 1440, one day. Seconds are divided first: 2700 / 60 = 45, 59
// gives 0, and 999999 gives 16666, which is cut to 1440. A line that is no number gives 60.
TEST_F(Door32Test, TimeLeftInSecondsAndClamped) {
    struct Row {
        const char* line9;
        bool seconds;
        int minutes;
    } rows[] = {
        {"45", false, 45},     {"2700", true, 45},   {"9999", false, 1440},
        {"-5", false, 0},      {"-300", true, 0},    {"999999", true, 1440},
        {"lots", false, 60},   {"59", true, 0},
    };
    for (const Row& r : rows) {
        // Takes back the Door32Seconds setting of the row before; rows in minutes and in seconds
        // follow each other.
        door32_reset();
        if (r.seconds) configure("Door32Seconds Yes\n");
        std::vector<std::string> v = split_lines(sample("magicka/door32.sys"));
        v[8] = r.line9;
        ASSERT_TRUE(read(lines(v, "\n"))) << r.line9;
        EXPECT_EQ(door_control.time_left, r.minutes) << r.line9 << (r.seconds ? " seconds" : " minutes");
    }
}

// Avatar and RIP both bring ANSI with them, and words are accepted in either case. door_control is
// not cleared between rows, so the reader has to turn flags off as well: after "2" set Avatar, the
// row for "3" expects it off again.
TEST_F(Door32Test, Emulation) {
    struct Row {
        const char* line10;
        bool ansi, avatar, rip;
    } rows[] = {
        {"0", false, false, false}, {"1", true, false, false},   {"2", true, true, false},
        {"3", true, false, true},   {"4", true, false, false},   {"ANSI", true, false, false},
        {"avatar", true, true, false}, {"ascii", false, false, false}, {"???", false, false, false},
    };
    for (const Row& r : rows) {
        std::vector<std::string> v = split_lines(sample("magicka/door32.sys"));
        v[9] = r.line10;
        ASSERT_TRUE(read(lines(v, "\r\n"))) << r.line10;
        EXPECT_EQ(door_control.user_ansi, r.ansi) << r.line10;
        EXPECT_EQ(door_control.user_avatar, r.avatar) << r.line10;
        EXPECT_EQ(door_control.user_rip, r.rip) << r.line10;
    }
}

// The first nine lines are required and the last two are not. A missing emulation line is taken as
// ANSI, unlike an unknown value in that line, which gives plain text.
TEST_F(Door32Test, MissingLines) {
    std::vector<std::string> v = split_lines(sample("magicka/door32.sys"));
    // Lines 10 and 11 may be missing: ANSI, the node as it was.
    door_control.node = 7;
    ASSERT_TRUE(read(lines({v.begin(), v.begin() + 9}, "\r\n")));
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_EQ(door_control.node, 7);
    // Without line 9 the file is unreadable (the fatal start-up path).
    EXPECT_FALSE(read(lines({v.begin(), v.begin() + 8}, "\r\n")));
    EXPECT_FALSE(read(""));
    // Overlong text is cut to its field, Ctrl-Z ends the file.
    v[5] = std::string(300, 'N');
    EXPECT_TRUE(read(lines(v, "\n")));
    // One character of the field is left for the NUL.
    EXPECT_EQ(std::string(door_control.user_name), std::string(sizeof door_control.user_name - 1, 'N'));
    // The file ends after two lines although more text follows the Ctrl-Z. The literal is split
    // there because a hex escape takes in every hex digit after it, and 38400 would become part of
    // it.
    EXPECT_FALSE(read("2\r\n5\r\n\x1A" "38400\r\nX\r\n1\r\nA\r\nB\r\n1\r\n9\r\n"));
}

}  // namespace
