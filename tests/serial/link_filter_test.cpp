// The filtered connection in front of a fake one: what reaches the port and
// what reaches the caller with telnet and UTF-8 on, the window size, output
// the connection did not take at once, and the guard with both off.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/line/connect.h"
#include "kit/line/link_filter.h"
#include "kit/line/winsize.h"
#include "kit/tessaline.h"
#include "tests/support/fakes.h"

namespace {

// A connection that takes `room` bytes more, then is full.
struct Narrow {
    std::string sent;
    std::string input;
    size_t room = 1 << 20;
} narrow;

long n_read(uint8_t* buffer, size_t size) {
    size_t n = std::min(size, narrow.input.size());
    memcpy(buffer, narrow.input.data(), n);
    narrow.input.erase(0, n);
    return static_cast<long>(n);
}
long n_write(const uint8_t* bytes, size_t size) {
    size_t n = std::min(size, narrow.room);
    narrow.room -= n;
    narrow.sent.append(reinterpret_cast<const char*>(bytes), n);
    return static_cast<long>(n);
}
bool n_carrier() { return true; }
long n_pending() { return 0; }
void n_set_dtr(bool) {}
void n_purge() {}
int n_fd() { return -1; }
const LinkOps narrow_ops{n_read, n_write, n_carrier, n_pending, n_set_dtr, n_purge, n_purge, n_fd};

class LinkFilterTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        narrow = Narrow{};
        host.link = &narrow_ops;
    }
    void attach(bool telnet, bool utf8) {
        connect_settings.telnet = telnet;
        connect_settings.utf8 = utf8;
        link_filter_attach();
        LinkSpec where{};
        ASSERT_EQ(host.link->open(&where), 0);
    }
    std::string read_all(size_t size = 256) {
        std::string got;
        uint8_t buffer[256];
        long n;
        while ((n = host.link->read(buffer, size)) > 0) got.append(reinterpret_cast<char*>(buffer), n);
        return got;
    }
    long write(const std::string& s) {
        return host.link->write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
};

TEST_F(LinkFilterTest, TelnetAndUtf8BothWays) {
    attach(true, true);
    EXPECT_EQ(narrow.sent, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F") << "the opening requests";
    narrow.sent.clear();
    // The client's NAWS, a request to refuse, and "é" split by the telnet block.
    narrow.input = std::string("\xFF\xFA\x1F\0\x50\0\x1E\xFF\xF0", 9) + "\xC3\xFF\xFD\x18\xA9" "!";
    EXPECT_EQ(read_all(), "\x82!");
    EXPECT_EQ(narrow.sent, "\xFF\xFC\x18");
    EXPECT_EQ(door_control.screen_length, 30);
    EXPECT_EQ(door_control.screen_width, 80);
    narrow.sent.clear();
    EXPECT_EQ(write("\xC4\r"), 2);
    EXPECT_EQ(narrow.sent, std::string("\xE2\x94\x80\r\0", 5));
}

TEST_F(LinkFilterTest, OutputTheConnectionDidNotTakeGoesFirstNextTime) {
    attach(true, false);
    narrow.sent.clear();
    narrow.room = 3;
    EXPECT_EQ(write("\xFF\xFF\xFF"), 3) << "the piece is taken whole";
    EXPECT_EQ(narrow.sent, "\xFF\xFF\xFF");
    EXPECT_GT(host.link->pending(), 0);
    EXPECT_EQ(write("x"), 0) << "no room until what is kept has gone";
    narrow.room = 100;
    EXPECT_EQ(write("x"), 1);
    EXPECT_EQ(narrow.sent, "\xFF\xFF\xFF\xFF\xFF\xFFx");
    EXPECT_EQ(host.link->pending(), 0);
}

TEST_F(LinkFilterTest, ALongWriteIsEncodedWholeInPieces) {
    attach(true, true);
    narrow.sent.clear();
    std::string art;
    for (int i = 0; i < 5000; ++i) art += i % 2 ? '\xDB' : '\r';
    EXPECT_EQ(write(art), 5000);
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += i % 2 ? std::string("\xE2\x96\x88") : std::string("\r\0", 2);
    EXPECT_EQ(narrow.sent, expected);
}

TEST_F(LinkFilterTest, ReadsNeverReturnMoreThanAsked) {
    attach(false, true);
    // "\xC3" then "b": a '?' and the 'b' from one byte of input.
    narrow.input = "a\xC3";
    EXPECT_EQ(read_all(1), "a");
    narrow.input = "b";
    uint8_t one;
    EXPECT_EQ(host.link->read(&one, 1), 1);
    EXPECT_EQ(one, '?');
    EXPECT_EQ(host.link->read(&one, 1), 1) << "the byte over comes with the next read";
    EXPECT_EQ(one, 'b');
}

TEST_F(LinkFilterTest, BothOffOnlyTheGuardActs) {
    attach(false, false);
    EXPECT_EQ(narrow.sent, "");
    narrow.input = std::string("k\xFF\xFB\x1F\xFF\xFA\x1F\0\x50\0\x18\xFF\xF0\xC4\xFF\xFF", 16);
    EXPECT_EQ(read_all(), "k\xC4\xFF") << "the second 0xFF waits for the byte after it";
    narrow.input = "z";
    EXPECT_EQ(read_all(), "\xFFz");
    EXPECT_EQ(door_control.screen_length, 0);
    EXPECT_EQ(write("\xFF\r\xC4"), 3);
    EXPECT_EQ(narrow.sent, "\xFF\r\xC4");
}

// Enter is folded on the data bytes only: a 13 and a 0 or 10 inside a NAWS
// report are sizes, and a command between CR and LF does not hide the LF.
// Each stream whole, split in two at every byte, and byte by byte.
TEST_F(LinkFilterTest, EnterIsFoldedAfterTheTelnetLayer) {
    struct Case {
        std::string input, data;
        int cols, rows;
    } cases[] = {
        {std::string("\xFF\xFA\x1F\0\x0D\0\x0A\xFF\xF0x\r\n", 12), "x\r", 13, 10},
        {std::string("\xFF\xFA\x1F\x0D\0\0\x18\xFF\xF0\r\0y", 12), "\ry", 255, 24},
        {std::string("\xFF\xFA\x1F\0\x50\x0D\x0A\xFF\xF0", 9), "", 80, 255},
        {std::string("a\r\xFF\xF1\nb\r\xFF\xFB\x18\0", 11), "a\rb\r", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> ways{{c.input}};
        for (size_t k = 1; k < c.input.size(); k++) ways.push_back({c.input.substr(0, k), c.input.substr(k)});
        std::vector<std::string> bytewise;
        for (char b : c.input) bytewise.push_back(std::string(1, b));
        ways.push_back(bytewise);
        for (const auto& pieces : ways) {
            SCOPED_TRACE(testing::PrintToString(c.input) + " in " + std::to_string(pieces.size()) + " pieces, first " +
                         std::to_string(pieces[0].size()));
            link_filter_reset();
            host.link = &narrow_ops;
            door_control.screen_width = 0;
            door_control.screen_length = 0;
            attach(true, false);
            std::string got;
            for (const std::string& piece : pieces) {
                narrow.input = piece;
                got += read_all();
            }
            EXPECT_EQ(got, c.data);
            EXPECT_EQ(door_control.screen_width, c.cols);
            EXPECT_EQ(door_control.screen_length, c.rows);
        }
    }
}

// The opening requests ask for the window size: until it comes, or the
// caller refuses, it is awaited for at most half a second from the asking,
// and never again once given up. Without telnet nothing is asked.
TEST_F(LinkFilterTest, AWindowSizeAskedForIsAwaitedAtMostHalfASecond) {
    const std::string naws("\xFF\xFB\x1F\xFF\xFA\x1F\0\x84\0\x32\xFF\xF0", 12);
    const struct {
        const char* name;
        bool telnet;
        std::string answer;  // sent 100 ms after the asking
        uint64_t awaited_ms;  // how long after the asking the wait lasts
    } cases[] = {
        {"answered", true, naws, 100},
        {"refused", true, "\xFF\xFC\x1F", 100},
        {"silent", true, "", WINSIZE_WAIT_MS},
        {"no telnet", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link_filter_reset();
        winsize_reset();
        host.link = &narrow_ops;
        door_control.screen_length = 23;
        attach(c.telnet, false);
        const uint64_t asked = host.clock->millis();
        uint64_t until = 0;
        for (uint64_t t = 0; t < 1000; t += 50) {
            if (t == 100) {
                narrow.input = c.answer;
                read_all();
            }
            EXPECT_EQ(winsize_awaited(&until), t < c.awaited_ms) << t;
            if (t < c.awaited_ms) {
                EXPECT_EQ(until, asked + WINSIZE_WAIT_MS);
            }
            fake::clock_advance_ms(50);
        }
        EXPECT_EQ(door_control.screen_length, c.answer == naws ? 50 : 23);
    }
}

// With the emulated UART the connection is read on the line pump's thread:
// a size is held until the main thread takes it, and a refusal read after
// it does not replace it.
TEST_F(LinkFilterTest, ASizeReadOnAnotherThreadWaitsForTheMainThread) {
    attach(true, false);
    winsize_defer(true);
    door_control.screen_length = 23;
    narrow.input = std::string("\xFF\xFA\x1F\0\x84\0\x32\xFF\xF0\xFF\xFC\x1F", 12);
    read_all();
    EXPECT_EQ(door_control.screen_length, 23);
    link_filter_take_window_size();
    EXPECT_EQ(door_control.screen_length, 50);
    EXPECT_EQ(door_control.screen_width, 132);
    EXPECT_FALSE(winsize_awaited(nullptr));
}

TEST_F(LinkFilterTest, AttachOnceDetachRestores) {
    attach(false, false);
    const LinkOps* filtered = host.link;
    link_filter_attach();
    EXPECT_EQ(host.link, filtered);
    link_filter_detach();
    EXPECT_EQ(host.link, &narrow_ops);
}

}  // namespace
