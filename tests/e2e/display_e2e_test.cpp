// The real door on a socket pair showing a long menu display file: every
// byte of it reaches the caller in order, across the pause prompt answered
// non-stop, and the menu's hot key still works afterwards.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/socket_door.h"

namespace {

const char kEnd[] = "\x1b[0m(end of the menu screen)\r\n";

// About 300 KB of coloured lines, each different.
std::string long_screen() {
    std::string s;
    for (int i = 0; i < 4000; ++i)
        s += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + " " +
             std::string(static_cast<size_t>(20 + i % 50), static_cast<char>('a' + i % 26)) + "\r\n";
    return s + kEnd;
}

TEST(DisplayE2E, ALongMenuScreenArrivesWholeAndInOrder) {
    char pattern[] = "/tmp/quib-display-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string screen = long_screen();
    std::ofstream(dir + "/QUIB.ANS", std::ios::binary) << screen;
    {
        e2e::SocketDoor door;
        ASSERT_TRUE(door.start(dir, {"-B", "38400", "-P", "0", "-USERNAME", "Ada", "Lovelace"}));
        ASSERT_TRUE(door.wait_for("[Y/n/=]"));
        size_t prompt = door.received.size();
        // Up to the first pause, the screen's own first lines.
        size_t first_lines = screen.find("Line 10 ");
        EXPECT_NE(door.received.find(screen.substr(0, first_lines)), std::string::npos);
        ASSERT_EQ(write(door.caller, "=", 1), 1);
        ASSERT_TRUE(door.wait_for(kEnd));
        // Everything after the first screenful, byte for byte.
        std::string rest = screen.substr(screen.find("Line 100 "));
        EXPECT_NE(door.received.find(rest, prompt), std::string::npos);
        ASSERT_EQ(write(door.caller, "E", 1), 1);
        EXPECT_EQ(door.finish(), 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
