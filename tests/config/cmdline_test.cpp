// Command-line options: names and aliases, values, words options, -G, the
// platform's connection options, the help text and the missing-parameter end.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "kit/base/field_path.h"
#include "kit/config/warnings.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"

namespace {

// Feeds made-up argument lists to door_parse_cmd_line and checks what it leaves in the kit's
// global state: door_control, kit_state and connect_settings. parse() builds the argument vector
// from a list of strings, and the tests then read the globals directly. Tables of cases start each
// row from a reset kit, because those globals outlive a parse. Options that end the process are
// run as death tests, where a child process does the parse and the parent compares its exit status
// and standard error. In those, standard output has to be redirected before the parse begins,
// since the text to match may be printed there.
class CmdLine : public KitTest {
protected:
    // Parses the arguments after a program name.
    void parse(std::vector<std::string> args) {
        // Takes the slot of argv[0], so the caller's first argument lands at index 1. parse({})
        // therefore passes a count of 1, not 0.
        args.insert(args.begin(), "quib");
        // The strings must be in their final place before any pointer is taken: a short string
        // keeps its characters inside the string object, so moving or copying it afterwards would
        // leave the pointer behind.
        storage_ = args;
        pointers_.clear();
        for (std::string& s : storage_) pointers_.push_back(s.data());
        // Ends the vector with a null pointer as main's argv does. The count leaves it out:
        // parse({"-L"}) passes 2 with three pointers in the vector.
        pointers_.push_back(nullptr);
        door_parse_cmd_line(static_cast<int>(storage_.size()), pointers_.data());
    }

private:
    // Owns the characters that pointers_ points into. Both stay filled after parse() returns, so
    // the vector is valid until the next parse() or the end of the test.
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// The death-test child sends its standard output where the matcher sees it.
void stdout_to_stderr() {
    // Flushed first, because text still buffered for standard output would otherwise come out on
    // standard error after the switch and stand in front of the message the matcher expects.
    fflush(stdout);
    dup2(2, 1);
}

// The 5 left in time_left must give way to 60 although no option is passed: the defaults are
// written at each call, not just for options that are present.
TEST_F(CmdLine, EveryCallSetsItsDefaults) {
    door_control.time_left = 5;
    parse({});
    EXPECT_TRUE(kit_state.command_line_handled);
    EXPECT_TRUE(door_control.user_ansi);
    EXPECT_EQ(door_control.time_left, 60);
    EXPECT_EQ(kit_state.command_line_flags, 0);
}

// time_left stays 0 instead of becoming 60, which shows that the call gives up before it writes
// any defaults. The count of 3 does not help when the vector itself is null.
TEST_F(CmdLine, NoArgumentVectorIsBadArguments) {
    door_parse_cmd_line(3, nullptr);
    EXPECT_EQ(door_control.last_error, 3);
    EXPECT_FALSE(kit_state.command_line_handled);
    EXPECT_EQ(door_control.time_left, 0);
}

TEST_F(CmdLine, OptionNamesIgnoreCaseAndTakeEitherIntroducer) {
    for (const char* arg : {"-L", "/local", "-LoCaL", "/l"}) {
        // Cleared for each spelling, so a flag set by the one before cannot make this one pass.
        door_control.force_local = false;
        parse({arg});
        EXPECT_TRUE(door_control.force_local) << arg;
    }
    // Not an option, an unknown option, and a bare introducer are ignored.
    door_control.force_local = false;
    // -LOCALE begins with the whole of -LOCAL, so this also holds the parser to comparing complete
    // names and not prefixes. The 5 after the unknown -X is a loose word and is passed over as
    // well.
    parse({"L", "-LOCALE", "-", "/", "-X", "5"});
    EXPECT_FALSE(door_control.force_local);
}

TEST_F(CmdLine, EveryAliasSelectsItsOption) {
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer is enough, as the lambdas capture nothing and read the globals
        // when they are called, after the parse.
        bool (*check)();
    };
    // A plain port number is stored as given, so -PORT 3 is 3. For the second -IRQ row, 266 is 256
    // + 10, and keeping the low 8 bits leaves 10.
    const Case cases[] = {
        {{"-C", "a.cfg"}, [] { return std::string(door_control.config_file_name) == "a.cfg"; }},
        {{"-CONFIG", "b.cfg"}, [] { return std::string(door_control.config_file_name) == "b.cfg"; }},
        {{"/configfile", "c"}, [] { return std::string(door_control.config_file_name) == "c"; }},
        {{"-CFGFILE", "d"}, [] { return std::string(door_control.config_file_name) == "d"; }},
        {{"-cfg", "e"}, [] { return std::string(door_control.config_file_name) == "e"; }},
        {{"-B", "2400"}, [] { return door_control.baud == 2400; }},
        {{"-BPS", "9600"}, [] { return door_control.baud == 9600; }},
        {{"/baud", "38400"}, [] { return door_control.baud == 38400; }},
        {{"-PORT", "3"}, [] { return door_control.port_number == 3; }},
        {{"-N", "4"}, [] { return door_control.node == 4; }},
        {{"-NODE", "17"}, [] { return door_control.node == 17; }},
        {{"-MAXTIME", "30"}, [] { return door_control.max_door_time == 30; }},
        {{"-IRQ", "4"}, [] { return door_control.port_irq == 4; }},
        {{"-IRQ", "266"}, [] { return door_control.port_irq == 10; }},  // low 8 bits
        {{"-NOFOSSIL"}, [] { return door_control.no_fossil; }},
        {{"-nofifo"}, [] { return door_control.no_fifo; }},
        {{"-D", "/bbs/node1"}, [] { return std::string(door_control.info_path) == "/bbs/node1"; }},
        {{"-DROPFILE", "x/DOOR.SYS"}, [] { return std::string(door_control.info_path) == "x/DOOR.SYS"; }},
        {{"-TIMELEFT", "45"}, [] { return door_control.time_left == 45; }},
        {{"-SECURITY", "255"}, [] { return door_control.security_level == 255; }},
        {{"-LOCATION", "Springfield"}, [] { return std::string(door_control.location) == "Springfield"; }},
        {{"-BBSNAME", "The", "Board"}, [] { return std::string(door_control.system_name) == "The Board"; }},
        {{"-SILENT"}, [] { return door_control.silent_mode; }},
        {{"-GRAPHICS", "N"}, [] { return !door_control.user_ansi; }},
    };
    for (const Case& c : cases) {
        // Without the reset, a field set by an earlier row could satisfy the check of a later one.
        kit_reset();
        parse(c.args);
        EXPECT_TRUE(c.check()) << c.args[0];
    }
}

// Leading blanks are skipped and reading stops at the first character that is not a digit: "
// 12abc" gives 12 and "fast" gives 0. "-5" is taken as a value although it starts like an option.
// The flag 0x0001 is set by -B being present, even though its speed reads as 0.
TEST_F(CmdLine, NumbersReadLikeDecimalText) {
    parse({"-N", " 12abc", "-B", "fast", "-TIMELEFT", "-5", "-SECURITY", "+7"});
    EXPECT_EQ(door_control.node, 12);
    EXPECT_EQ(door_control.baud, 0u);
    EXPECT_EQ(door_control.time_left, -5);
    EXPECT_EQ(door_control.security_level, 7);
    EXPECT_EQ(kit_state.command_line_flags, 0x0001);

    // Huge values are held at the field's limits, never wrapped into nonsense.
    parse({"-TIMELEFT", "99999999999999999999", "-N", "70000"});
    // The 20-digit number does not even fit 64 bits, yet gives the signed 16-bit maximum. For the
    // node, a wrap would have turned 70000 into 70000 - 65536 = 4464; the limit 65535 is stored
    // instead.
    EXPECT_EQ(door_control.time_left, 32767);
    EXPECT_EQ(door_control.node, 65535);
}

// COM names count from one and plain numbers from zero, so COM2 and 1 both mean port 1, while com1
// means port 0. A value of -1 is stored as it is. Giving the port sets flag 0x0002.
TEST_F(CmdLine, PortAsComNameOrNumber) {
    parse({"-P", "COM2"});
    EXPECT_EQ(door_control.port_number, 1);
    EXPECT_EQ(kit_state.command_line_flags, 0x0002);
    parse({"-P", "1"});
    EXPECT_EQ(door_control.port_number, 1);
    parse({"/port", "com1"});
    EXPECT_EQ(door_control.port_number, 0);
    parse({"-P", "-1"});
    EXPECT_EQ(door_control.port_number, -1);
}

// The flags are separate bits: 0x0001 for the speed and 0x0002 for the port add up to 0x0003. Port
// 0 counts as given, so code that asks whether a port was chosen must look at the flag and not at
// the number.
TEST_F(CmdLine, SpeedAndPortTogetherSetBothFlags) {
    parse({"-B", "19200", "-P", "0"});
    EXPECT_EQ(kit_state.command_line_flags, 0x0003);
}

// The 0x prefix is optional and digits may be in either case. "zz" starts with no hexadecimal
// digit, so it reads as 0.
TEST_F(CmdLine, AddressIsHexadecimal) {
    parse({"-ADDRESS", "2F8"});
    EXPECT_EQ(door_control.port_address, 0x2F8);
    parse({"-address", "0x3e8"});
    EXPECT_EQ(door_control.port_address, 0x3E8);
    parse({"-ADDRESS", "zz"});
    EXPECT_EQ(door_control.port_address, 0);
}

// A name with a blank arrives as two arguments and is put together again. The option that ends the
// words is not used up: -B is still parsed and sets the speed.
TEST_F(CmdLine, WordsJoinWithOneBlankUpToTheNextOption) {
    parse({"-USERNAME", "John", "Smith", "-B", "2400"});
    EXPECT_STREQ(door_control.user_name, "John Smith");
    EXPECT_EQ(door_control.baud, 2400u);
}

// The field is emptied as soon as the option is seen, so the old name does not survive. Unlike an
// option with a single value, a words option leaves the following -L to be parsed as an option.
TEST_F(CmdLine, WordsOptionFollowedByAnOptionLeavesTheFieldEmpty) {
    str_copy(door_control.user_name, "Old Name");
    parse({"-USERNAME", "-L"});
    EXPECT_STREQ(door_control.user_name, "");
    EXPECT_TRUE(door_control.force_local);
}

TEST_F(CmdLine, WordsAreCutToTheFieldWithOneWarning) {
    // 25 characters fit in location: "Abcdefghij Klmnopqrst Uvw", then a
    // word that no longer fits is skipped.
    testing::internal::CaptureStderr();
    // The first two words and their blanks take 10 + 1 + 10 + 1 = 22 characters, which leaves room
    // for 3 of the third word. Q finds no room, but the warning still quotes it, because it shows
    // the words as they were given. /N ends the list and is parsed as usual.
    parse({"-LOCATION", "Abcdefghij", "Klmnopqrst", "UvwxyzUvwxyz", "Q", "/N", "3"});
    EXPECT_STREQ(door_control.location, "Abcdefghij Klmnopqrst Uvw");
    EXPECT_EQ(door_control.node, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: -LOCATION \"Abcdefghij Klmnopqrst UvwxyzUvwxyz Q\": longer than 25 characters; "
              "\"Abcdefghij Klmnopqrst Uvw\" is used\n");

    // A single word longer than the field is cut inside the word and not dropped: 35 of the 100
    // characters are kept.
    std::string long_word(100, 'x');
    testing::internal::CaptureStderr();
    parse({"-USERNAME", long_word, "-BBSNAME", "Quiet", "Board"});
    EXPECT_EQ(std::string(door_control.user_name), std::string(35, 'x'));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Warning: -USERNAME \"" + long_word + "\": longer than 35 characters"));
    // Two parses have run by now and both warnings are still there, so a parse does not clear the
    // list.
    EXPECT_EQ(warnings_count(), 2u);  // kept for the log: the location and the name, not the BBS name
}

// Paths are kept whole, however long: the drop-file path beside its field
// (which holds what fits), the configuration file and the serial device.
TEST_F(CmdLine, PathsAreKeptWhole) {
    // 5 + 300 + 7 = 312 characters, far more than info_path holds.
    const std::string dir = "/bbs/" + std::string(300, 'd') + "/node12";
    const std::string device = "/dev/serial/by-path/" + std::string(300, 'p');
    parse({"-D", dir, "-C", dir + "/door.cfg", "-DEVICE", device});
    EXPECT_EQ(std::string(field_path_get(FIELD_INFO_PATH)), dir);
    // The field keeps just the first 59 characters, so code that opens the path has to ask
    // field_path_get for it instead of reading the field.
    EXPECT_EQ(std::string(door_control.info_path), dir.substr(0, 59));
    EXPECT_EQ(std::string(door_control.config_file_name), dir + "/door.cfg");
    EXPECT_EQ(std::string(connect_settings.device_path), device);
    // A door that sets the field itself afterwards is heard.
    str_copy(door_control.info_path, "/bbs/node3");
    // The long path kept from the command line must not hide a later change of the field, so the
    // getter gives the field's own text once the two no longer belong together.
    EXPECT_STREQ(field_path_get(FIELD_INFO_PATH), "/bbs/node3");
}

TEST_F(CmdLine, GraphicsCases) {
    struct Case {
        std::vector<std::string> args;
        bool ansi;
        bool local;
    };
    // What follows -G decides. Nothing after it means on. An argument starting with a digit other
    // than 0 also means on and stays in the list, where it is ignored as a loose word, so the -L
    // behind it still works. Anything else is used up as the value and means off, even a real
    // option such as -L.
    const Case cases[] = {
        {{"-G"}, true, false},               // last argument
        {{"-G", "N"}, false, false},
        {{"-G", "0"}, false, false},
        {{"-G", "-L"}, false, false},        // the option is used up
        {{"-G", "1", "-L"}, true, true},     // a number is left and ignored
        {{"-G", "abc"}, false, false},
        {{"-G", "2x", "/LOCAL"}, true, true},
    };
    for (const Case& c : cases) {
        kit_reset();
        parse(c.args);
        // Each row starts with -G, so the first argument would not tell which one failed. The
        // count separates rows that end alike: {-G, -L} has 2 arguments and {-G, 1, -L} has 3.
        EXPECT_EQ(door_control.user_ansi, c.ansi) << c.args.size() << " " << c.args.back();
        EXPECT_EQ(door_control.force_local, c.local) << c.args.back();
    }
}

TEST_F(CmdLine, ConfigFileNameIsAnOwnWholeCopy) {
    std::string name(300, 'c');
    std::vector<std::string> args{"-C", name};
    parse(args);
    args[1][0] = 'x';
    // Ends the test here on a null pointer, from which the next line could not build a string.
    ASSERT_NE(door_control.config_file_name, nullptr);
    EXPECT_EQ(std::string(door_control.config_file_name), name);
}

// -HANDLE stores its number twice, in connect_settings and in door_control.command_line_value. A
// -CONNECT value made of digits is a TCP port, while a path selects a Unix-domain socket.
TEST_F(CmdLine, PlatformConnectionOptions) {
    parse({"-STDIO", "-HANDLE", "5", "-DEVICE", "/dev/ttyUSB0", "-CONNECT", "2323"});
    EXPECT_TRUE(connect_settings.use_stdio);
    EXPECT_TRUE(connect_settings.use_handle);
    EXPECT_EQ(connect_settings.handle_fd, 5);
    EXPECT_EQ(door_control.command_line_value, 5u);
    EXPECT_STREQ(connect_settings.device_path, "/dev/ttyUSB0");
    EXPECT_EQ(connect_settings.connect_kind, CONNECT_TCP);
    EXPECT_EQ(connect_settings.connect_port, 2323);

    parse({"/connect", "/run/bbs/node1.sock"});
    EXPECT_EQ(connect_settings.connect_kind, CONNECT_UNIX);
    EXPECT_STREQ(connect_settings.connect_path, "/run/bbs/node1.sock");

    // 99999 is above 65535, the highest port. It still counts as a TCP choice, but with port 0, so
    // code using the settings must look at the port as well as the kind.
    parse({"-CONNECT", "99999"});  // not a port: nothing to connect to
    EXPECT_EQ(connect_settings.connect_kind, CONNECT_TCP);
    EXPECT_EQ(connect_settings.connect_port, 0);
}

// The unset descriptor is -1 and not 0, since 0 is a real descriptor, standard input.
TEST_F(CmdLine, NoPlatformOptionsMeansNoConnectionChoice) {
    parse({"-B", "2400"});
    EXPECT_FALSE(connect_settings.use_stdio);
    EXPECT_FALSE(connect_settings.use_handle);
    EXPECT_EQ(connect_settings.handle_fd, -1);
    EXPECT_EQ(connect_settings.connect_kind, CONNECT_NONE);
    EXPECT_STREQ(connect_settings.device_path, "");
}

// An option taken as the value of the one before it, and an option the
// door does not know, each get a warning line; the parse goes on as before.
TEST_F(CmdLine, SwallowedAndUnknownOptionsAreWarnedAbout) {
    // A warning is due when a known option is used up as a value. -1 is no option, so "-P -1"
    // stays quiet, and so does "-USERNAME -L", where -L is not used up. In --verbose the second
    // dash belongs to the name, which is then unknown.
    struct {
        std::vector<std::string> args;
        std::string warnings;
    } cases[] = {
        {{"-FOO"}, "Warning: unknown option -FOO ignored\n"},
        {{"--verbose", "-L"}, "Warning: unknown option --verbose ignored\n"},
        {{"-G", "-HANDLE", "7"}, "Warning: -HANDLE taken as the value of -G\n"},
        {{"-D", "-STDIO"}, "Warning: -STDIO taken as the value of -D\n"},
        {{"-P", "-1", "-D", "/bbs/node3", "-G", "0", "-USERNAME", "-L"}, ""},
    };
    for (auto& c : cases) {
        // Runs the fixture's set-up again, so each row begins as a test of its own would.
        SetUp();
        testing::internal::CaptureStderr();
        parse(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings) << c.args[0];
    }
    // What the door does stays: -G took -HANDLE, so no descriptor is used.
    SetUp();
    // Captured just to keep the warning out of the test's output; its text was compared in the
    // loop above.
    testing::internal::CaptureStderr();
    parse({"-G", "-HANDLE", "7"});
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(connect_settings.use_handle);
    EXPECT_FALSE(door_control.user_ansi);
}

using CmdLineDeathTest = CmdLine;

// The message quotes the option as it was typed, "/bps" included, and Eq allows no other output
// around it. The valid -L in front does not change the outcome.
TEST_F(CmdLineDeathTest, MissingValueEndsWithErrorlevelOne) {
    for (const char* option : {"-B", "/bps", "-C", "-USERNAME", "-ADDRESS", "-HANDLE", "-CONNECT",
                               "-DEVICE"}) {
        // The comma operator runs the redirection before the parse, both in the child, so the
        // parent's standard output stays as it was. The outer parentheses keep the macro from
        // reading that comma as the start of its next argument.
        EXPECT_EXIT((stdout_to_stderr(), parse({"-L", option})), ::testing::ExitedWithCode(1),
                    ::testing::Eq(std::string("Missing parameter for option: ") + option + "\n"))
            << option;
    }
}

// -HANDLE takes a descriptor number: anything else (which would have been
// descriptor 0) ends the door like a missing value, saying why.
TEST_F(CmdLineDeathTest, HandleThatIsNotANumberEndsWithErrorlevelOne) {
    // Stricter than the other numbers: -N reads " 12abc" as 12, but here "7x" is refused, because
    // the whole value has to be a number. "-1" is one, but not of a descriptor.
    for (const char* value : {"abc", "7x", "", "-1"}) {
        EXPECT_EXIT((stdout_to_stderr(), parse({"-HANDLE", value})), ::testing::ExitedWithCode(1),
                    ::testing::HasSubstr(std::string("Not a descriptor number for option -HANDLE: ") + value +
                                         "\n"))
            << value;
    }
}

// A socket path the system cannot take ends the door like a bad value,
// naming the option and the limit.
TEST_F(CmdLineDeathTest, SocketPathsBeyondTheSystemsLimitEndTheDoor) {
    // 5 + 102 = 107 characters. Linux gives the path in a socket address 108 bytes, and the ending
    // zero takes one of them, so the path with one more "s" is the first that does not fit.
    const std::string fits = "/run/" + std::string(102, 's');  // 107 characters
    const std::string too_long = fits + "x";
    for (const char* option : {"-CONNECT", "-CONSOLE"}) {
        EXPECT_EXIT((stdout_to_stderr(), parse({option, too_long})), ::testing::ExitedWithCode(1),
                    ::testing::HasSubstr(std::string("Not a Unix-domain socket path of at most 107 characters ") +
                                         "for option " + option + ": " + too_long + "\n"))
            << option;
    }
    // Runs in the test process itself, not in a child: if a path of exactly 107 characters were
    // refused, the whole test program would end here.
    parse({"-CONNECT", fits, "-CONSOLE", fits});
    EXPECT_EQ(std::string(connect_settings.connect_path), fits);
}

// A -DEVICE path longer than the system opens (4095 characters) ends the
// door the same way; one that fits is kept whole.
TEST_F(CmdLineDeathTest, ADevicePathBeyondTheSystemsLimitEndsTheDoor) {
    // 5 + 4090 = 4095, the longest path accepted; with its ending zero it fills the 4096 bytes
    // Linux allows for a path.
    const std::string fits = "/dev/" + std::string(4090, 'd');  // 4095 characters
    const std::string too_long = fits + "x";
    EXPECT_EXIT((stdout_to_stderr(), parse({"-DEVICE", too_long})), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Not a path of at most 4095 characters for option -DEVICE: /dev/ddd"));
    parse({"-DEVICE", fits});
    EXPECT_EQ(std::string(connect_settings.device_path), fits);
}

// Matched as the beginning of the output, since the platform's options follow it. Three tests
// share this text, and each letter and blank counts, so a change to the kit's help has to be made
// here too.
const char expected_help[] =
    "AVALIABLE COMMAND LINE OPTIONS (Some can be overriden by config/drop file)\n"
    " -C or -CONFIG    - Specfies configuration filename.\n"
    " -L or -LOCAL     - Causes door to operate in local mode, without requiring a\n"
    "                    door information (drop) file.\n"
    " -D or -DROPFILE  - Door information file directory and/or filename.\n"
    " -N x or -NODE x  - Sets the node number to use.\n"
    " -B x or -BPS x   - Sets the serial port <---> modem bps (baud) rate to use.\n"
    " -P x or -PORT x  - Sets serial port to use. For COM1: use -P 0 or -P COM1, for\n"
    "                    COM2: use -P 1 or -P COM2, etc.\n"
    " -ADDRESS x       - Sets serial port address in HEXIDECIMAL (if no FOSSIL).\n"
    " -IRQ x           - Sets the serial port IRQ line (if FOSSIL is not used).\n"
    " -NOFOSSIL        - Disables use of FOSSIL driver, even if available.\n"
    " -NOFIFO          - Disables use of 16550 FIFO buffers (only if no FOSSIL).\n"
    " -MAXTIME x       - Sets the maximum number of minutes that any user will be\n"
    "                    permitted to access the door, regardless of time left.\n"
    " -SILENT          - Operate in silent mode, with no local display.\n"
    " -G or -GRAPHICS  - Unless followed by 0 or N, turns on ANSI display mode.\n"
    " -BBSNAME x       - Name of BBS.\n"
    " -USERNAME x      - Name of user who is currently online.\n"
    " -TIMELEFT x      - User's time remaining online.\n"
    " -SECURITY x      - User's security level.\n"
    " -LOCATION x      - Location from which user is calling.\n"
    " -?, -H or -HELP  - Displays command-line help and exits.\n";

// The -B at the end lacks its value and would end the door with another message if it were
// reached. Getting the help text shows that the help option wins over it.
TEST_F(CmdLineDeathTest, HelpTextByteForByte) {
    for (const char* option : {"-?", "/h", "-h", "-HELP", "--help", "--HELP"}) {
        EXPECT_EXIT((stdout_to_stderr(), parse({"-L", option, "-B"})), ::testing::ExitedWithCode(1),
                    ::testing::StartsWith(expected_help))
            << option;
    }
}

// Checks the two ends of the output separately, so an option added after the last one shown here,
// or a changed line among these, makes the test fail.
TEST_F(CmdLineDeathTest, HelpListsThePlatformOptionsLast) {
    EXPECT_EXIT((stdout_to_stderr(), parse({"-HELP"})), ::testing::ExitedWithCode(1),
                ::testing::AllOf(
                    ::testing::StartsWith(expected_help),
                    ::testing::EndsWith(
                        " -STDIO           - The caller is on standard input and output.\n"
                        " -HANDLE x        - The caller is on inherited file descriptor x (a socket or\n"
                        "                    a terminal).\n"
                        " -CONNECT x       - Connects to the caller on loopback TCP port x, or on the\n"
                        "                    Unix-domain socket at path x.\n"
                        " -DEVICE x        - Serial device of the port (default /dev/ttyS<port>).\n"
                        " -TELNET          - The caller's line is a raw telnet connection: negotiations\n"
                        "                    are answered and removed, 0xFF is sent as IAC IAC.\n"
                        " -UTF8            - The caller's terminal uses UTF-8 instead of code page 437.\n"
                        " -RLOGIN          - The line is handed over by rlogin: the caller's name and\n"
                        "                    terminal come from its preamble (see RLoginBoard).\n"
                        " -N auto          - Takes the lowest free node of the node pool (NodePool).\n"
                        " -CONSOLE x       - Sysop console socket at path x, or None for none.\n"
                        " -CHECK           - Says what the door would do on this node (drop file, line,\n"
                        "                    log, files) without doing it; exit status 1 if it would fail.\n")));
}

TEST_F(CmdLineDeathTest, ApplicationHelpReplacesTheList) {
    // Set in the parent before the child starts, which inherits it. The application's text takes
    // the place of the list and of the remark in brackets, while the first words of the heading
    // stay.
    door_control.command_line_help = "  -X  nothing at all\n";
    EXPECT_EXIT((stdout_to_stderr(), parse({"-H"})), ::testing::ExitedWithCode(1),
                ::testing::Eq("AVALIABLE COMMAND LINE OPTIONS   -X  nothing at all\n"));
}

// -STDIO comes after -H and still decides where the text goes, so the parser must look past the
// help option before it prints. stdout_to_stderr would be wrong here: it would bring the text to
// standard error in either case and hide the difference.
TEST_F(CmdLineDeathTest, WithTheCallerOnStandardOutputHelpGoesToStandardError) {
    // Standard output is closed in the child: the text must come on stderr.
    EXPECT_EXIT((fflush(stdout), close(1), parse({"-H", "-STDIO"})), ::testing::ExitedWithCode(1),
                ::testing::StartsWith(expected_help));
}

}  // namespace
