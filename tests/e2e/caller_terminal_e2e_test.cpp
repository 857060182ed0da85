// The caller's terminal as today's clients are: a small C door on the kit
// reads the key codes of cursor and function keys (whole, split across
// writes, with and without telnet, both line methods) and a lone ESC; Quib's
// menu display file pauses where the caller's window ends, on a
// pseudo-terminal (its size at start and after a resize) and over telnet
// (a window size that answers late).
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/dropfile_fixtures.h"
#include "tests/support/pty_door.h"
#include "tests/support/socket_door.h"

namespace {

const std::vector<std::string> kNoDropFile = {"-B", "38400", "-P", "0", "-USERNAME", "Pat", "Caller"};

// A menu display file of `count` lines, "Line 01" to "Line nn".
std::string numbered_lines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
    return s;
}

// The number of the last line shown before the pause prompt that follows `from`.
int line_before_pause(const std::string& output, size_t from) {
    const size_t pause = output.find("Continue?", from);
    if (pause == std::string::npos) return -1;
    const size_t line = output.rfind("Line ", pause);
    if (line == std::string::npos || line < from) return 0;
    return std::stoi(output.substr(line + 5, 2));
}

// Reads what the door sends until `text` has come after position `from`
// (at most 10 s).
bool wait_after(e2e::SocketDoor& door, const std::string& text, size_t from) {
    for (int i = 0; i < 1000 && door.received.find(text, from) == std::string::npos; ++i) {
        pollfd p{door.caller, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(door.caller, buffer, sizeof buffer);
        if (n <= 0) return false;
        door.received.append(buffer, static_cast<size_t>(n));
    }
    return door.received.find(text, from) != std::string::npos;
}

class KeyCodesE2E : public testing::TestWithParam<std::tuple<bool, bool>> {};

}  // namespace

// DOOR_KEY_UP, DOOR_KEY_F1 and DOOR_KEY_PGUP from their sequences, also when
// each comes in two writes; a lone ESC is ESC; nothing else is read.
TEST_P(KeyCodesE2E, ACDoorReadsTheCallersKeysAsKeyCodes) {
    const auto [telnet, uart] = GetParam();
    fixture::TempDir dir;
    std::vector<std::string> args = kNoDropFile;
    if (telnet) args.push_back("-TELNET");
    if (uart) args.push_back("-NOFOSSIL");
    e2e::SocketDoor door;
    door.program = KEYCODES_DOOR_PATH;
    ASSERT_TRUE(door.start(dir.path, args, dir / "stderr.txt"));
    ASSERT_TRUE(door.wait_for("Press keys, q to end.\r\n")) << door.received << fixture::read_file(dir / "stderr.txt");
    const struct {
        std::string bytes;
        const char* shown;
    } keys[] = {{"\x1b[A", "DOOR_KEY_UP"}, {"\x1bOP", "DOOR_KEY_F1"}, {"\x1b[5~", "DOOR_KEY_PGUP"}};
    for (const auto& key : keys) {
        for (size_t cut = 0; cut < key.bytes.size(); ++cut) {  // whole, then split after each byte
            const size_t from = door.received.size();
            if (cut > 0) {
                ASSERT_EQ(write(door.caller, key.bytes.data(), cut), static_cast<ssize_t>(cut));
                usleep(2000);
            }
            ASSERT_EQ(write(door.caller, key.bytes.data() + cut, key.bytes.size() - cut),
                      static_cast<ssize_t>(key.bytes.size() - cut));
            ASSERT_TRUE(wait_after(door, std::string("key ") + key.shown + "\r\n", from)) << door.received.substr(from);
            EXPECT_EQ(door.received.find("key", from), door.received.rfind("key")) << "one key, " << cut;
        }
    }
    ASSERT_EQ(write(door.caller, "\x1b", 1), 1);
    ASSERT_TRUE(door.wait_for("key ESC\r\n")) << door.received;
    ASSERT_EQ(write(door.caller, "q", 1), 1);
    EXPECT_EQ(door.finish(), 0);
    EXPECT_EQ(door.received.find("key 00"), std::string::npos) << "no byte of a sequence as a character";
}

INSTANTIATE_TEST_SUITE_P(Lines, KeyCodesE2E, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Telnet" : "Plain") +
                                    (std::get<1>(info.param) ? "Uart" : "Driver");
                         });

// On a pseudo-terminal the page length is the terminal's: 50 rows pause
// after the 47th line; after a resize to 20 rows the next page is 18
// lines. A terminal that tells no size (0 x 0) keeps the drop file's 23.
TEST(WindowSizeE2E, APseudoTerminalsSizeSetsThePageLengthAtStartAndAfterAResize) {
    const struct {
        unsigned short rows, cols;
        int first_pause;
    } cases[] = {{50, 132, 47}, {0, 0, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        e2e::PtyDoor door;
        door.rows = c.rows;
        door.cols = c.cols;
        std::vector<std::string> args = {"-STDIO"};
        args.insert(args.end(), kNoDropFile.begin(), kNoDropFile.end());
        ASSERT_TRUE(door.start(args, {}, {{"QUIB.ASC", numbered_lines(70)}}));
        ASSERT_TRUE(door.wait_for_raw("Continue?", 0)) << door.output;
        EXPECT_EQ(line_before_pause(door.output, 0), c.first_pause) << door.output;
        if (c.rows == 50) {
            winsize smaller{20, 100, 0, 0};
            // SIGWINCH is pending for the door before the key arrives.
            ASSERT_EQ(ioctl(door.master, TIOCSWINSZ, &smaller), 0);
            const size_t from = door.output.size();
            door.type("y");
            ASSERT_TRUE(door.wait_for_raw("Continue?", from)) << door.output.substr(from);
            EXPECT_EQ(line_before_pause(door.output, from), 65) << door.output.substr(from);
        }
        const size_t from = door.output.size();
        door.type("=");  // non-stop
        ASSERT_TRUE(door.wait_for_raw("Line 70", from)) << door.output.substr(from);
        door.type("E");
        ASSERT_TRUE(door.wait_for_raw("Returning to BBS", from)) << door.output.substr(from);
        door.finish();
    }
}

// Over telnet the door asks for the window size and draws the menu at
// once: the first pause waits for an answer that comes a round trip later
// (132 x 50: after the 47th line), but not for ever for one that never comes
// or was refused (the drop file's length then holds).
TEST(WindowSizeE2E, TheFirstPauseWaitsForTheWindowSizeTelnetAskedFor) {
    const std::string iac_do_naws = "\xff\xfd\x1f";
    const struct {
        const char* name;
        std::string answer;
        int first_pause;
    } cases[] = {
        {"answered late", std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0", 12), 47},
        {"refused", "\xff\xfc\x1f", 20},
        {"never answered", "", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        fixture::write_file(dir / "QUIB.ASC", numbered_lines(70));
        std::vector<std::string> args = kNoDropFile;
        args.push_back("-TELNET");
        e2e::SocketDoor door;
        ASSERT_TRUE(door.start(dir.path, args, dir / "stderr.txt"));
        ASSERT_TRUE(door.wait_for(iac_do_naws)) << door.received;
        usleep(150000);  // a round trip over a slow link
        if (!c.answer.empty()) {
            ASSERT_EQ(write(door.caller, c.answer.data(), c.answer.size()), static_cast<ssize_t>(c.answer.size()));
        }
        ASSERT_TRUE(door.wait_for("Continue?")) << door.received;
        EXPECT_EQ(line_before_pause(door.received, 0), c.first_pause);
        ASSERT_EQ(write(door.caller, "=", 1), 1);  // non-stop
        ASSERT_TRUE(door.wait_for("Line 70"));
        ASSERT_EQ(write(door.caller, "E", 1), 1);
        EXPECT_EQ(door.finish(), 0) << fixture::read_file(dir / "stderr.txt");
    }
}
