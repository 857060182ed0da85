// rlogin on the filtered connection over a fake one whose bytes arrive at
// given times on the fake clock: the preamble read as the line opens
// (within its 10 seconds, or not), judged and answered, the caller's bytes
// after it, window-size reports as the page length, and a preamble that
// never reaches the port.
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

// A connection whose input comes in timed pieces; it records what was
// written and the urgent bytes sent.
struct Timed {
    // A piece is ready once host.clock reaches at_ms, an absolute time on that clock and not a
    // delay after the piece before it.
    struct Piece {
        uint64_t at_ms;
        std::string bytes;
    };
    std::vector<Piece> pieces;
    // The fake's carrier always reads as present, so a peer that has gone shows only as -1 from
    // t_read.
    bool hang_up_after{};  // once every piece is read, the peer goes
    std::string sent;
    std::string urgent;
} timed;

// One call never joins two pieces, so a test decides where the reads split even when both pieces
// carry the same time. A buffer smaller than the piece takes its front and leaves the rest for the
// next call. Zero means nothing is due yet, and pieces are taken strictly in order, so a late one
// holds back those behind it.
long t_read(uint8_t* buffer, size_t size) {
    if (timed.pieces.empty()) return timed.hang_up_after ? -1 : 0;
    Timed::Piece& p = timed.pieces.front();
    if (host.clock->millis() < p.at_ms) return 0;
    const size_t n = std::min(size, p.bytes.size());
    memcpy(buffer, p.bytes.data(), n);
    p.bytes.erase(0, n);
    if (p.bytes.empty()) timed.pieces.erase(timed.pieces.begin());
    return static_cast<long>(n);
}
long t_write(const uint8_t* bytes, size_t size) {
    timed.sent.append(reinterpret_cast<const char*>(bytes), size);
    return static_cast<long>(size);
}
bool t_carrier() { return true; }
long t_pending() { return 0; }
void t_set_dtr(bool) {}
void t_purge() {}
int t_fd() { return -1; }
bool t_urgent(uint8_t byte) {
    timed.urgent += static_cast<char>(byte);
    return true;
}
// The entries are filled by position and must follow the member order of LinkOps. t_purge stands
// in two neighbouring slots, and the null ones are operations this fake does not supply.
const LinkOps timed_ops{t_read, t_write, t_carrier, t_pending, t_set_dtr, t_purge, t_purge, t_fd,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        t_urgent};

// The explicit length is needed because the text starts with a NUL and holds more: 1 + 4 + 1 + 4 +
// 1 + 9 + 1 = 21 bytes.
const std::string kPreamble("\0jane\0Jane\0ansi/9600\0", 21);

struct Verdict {
    int asked = 0;
    bool take = true;
    std::string client;
} verdict;

// The client name is copied into a std::string, so the tests can check it without relying on the
// preamble's own storage.
bool judge(const RloginPreamble* p) {
    verdict.asked++;
    verdict.client = p->client;
    return verdict.take;
}

class RloginLinkTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Both records are globals shared by the tests, so each test starts them afresh.
        timed = Timed{};
        verdict = Verdict{};
        host.link = &timed_ops;
        connect_settings.rlogin = true;
    }
    // Attaches the filter with the judge and opens the line (which reads the preamble).
    void open() {
        // The fake has to be in host.link before the filter is attached, and the judge set before
        // the open, because the verdict is given while the line opens. The open is expected to
        // return 0 even for a refused, late or malformed preamble; the outcome is read from
        // link_filter_rlogin().
        link_filter_attach();
        link_filter_rlogin_judge(judge);
        LinkSpec where{};
        ASSERT_EQ(host.link->open(&where), 0);
    }
    std::string read_all() {
        std::string got;
        uint8_t buffer[64];
        // Ends at the first 0 as well as at -1, so it collects just what is due at the present
        // clock time and does not wait for later pieces.
        for (long n; (n = host.link->read(buffer, sizeof buffer)) > 0;) got.append(reinterpret_cast<char*>(buffer), n);
        return got;
    }
};

TEST_F(RloginLinkTest, AWholePreambleIsJudgedAnsweredAndNeverReadAsKeys) {
    // The first piece ends after the J of the second name. The V arrives in the same piece as the
    // preamble's tail, so the filter must keep it for the port, while the 1 comes a millisecond
    // later in a piece of its own.
    timed.pieces = {{0, kPreamble.substr(0, 7)}, {3000, kPreamble.substr(7) + "V"}, {3001, "1"}};
    open();
    const RloginPreamble* p = link_filter_rlogin();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->status, RLOGIN_DONE);
    EXPECT_EQ(verdict.asked, 1);
    EXPECT_EQ(verdict.client, "jane");
    EXPECT_EQ(timed.sent, std::string("\0", 1)) << "the one NUL answers it";
    EXPECT_EQ(timed.urgent, "\x80") << "and the window size is asked for";
    uint64_t until = 0;
    EXPECT_TRUE(winsize_awaited(&until)) << "the first page pause waits for it";
    // Moves the clock past 3001, when the last piece falls due; the open may have ended at 3000.
    fake::clock_advance_ms(10);
    EXPECT_EQ(read_all(), "V1") << "only what came after it is the caller's";
    EXPECT_EQ(timed.sent.size(), 1u) << "no telnet requests on an rlogin line";
    host.link->close(false);
    host.link->open(nullptr);
    EXPECT_EQ(verdict.asked, 1) << "a second open (after a shell) reads no preamble";
}

TEST_F(RloginLinkTest, ARefusedOneIsAnsweredButNotAskedForItsWindow) {
    // The refusal withholds only the window request: the NUL answer still goes out.
    verdict.take = false;
    timed.pieces = {{0, kPreamble}};
    open();
    EXPECT_EQ(timed.sent, std::string("\0", 1));
    EXPECT_EQ(timed.urgent, "");
    EXPECT_FALSE(winsize_awaited(nullptr));
}

TEST_F(RloginLinkTest, OnlyTenSecondsForThePreamble) {
    struct Case {
        uint64_t last_at;
        RloginStatus status;
    } cases[] = {{9900, RLOGIN_DONE}, {10100, RLOGIN_TIMED_OUT}};
    for (const Case& c : cases) {
        // Each round needs a filter with no earlier preamble in it, and the bare fake back in
        // host.link for open() to attach to.
        link_filter_reset();
        timed = Timed{};
        verdict = Verdict{};
        host.link = &timed_ops;
        // The clock runs on from one round to the next, so piece times are set from here. With the
        // first five bytes at once and the rest 9900 ms later the preamble is in time; at 10100 ms
        // it is not.
        const uint64_t start = host.clock->millis();
        timed.pieces = {{start, kPreamble.substr(0, 5)}, {start + c.last_at, kPreamble.substr(5)}};
        open();
        ASSERT_NE(link_filter_rlogin(), nullptr);
        EXPECT_EQ(link_filter_rlogin()->status, c.status) << c.last_at;
        EXPECT_EQ(timed.sent.empty(), c.status != RLOGIN_DONE) << "only a whole preamble is answered";
        EXPECT_EQ(verdict.asked, c.status == RLOGIN_DONE ? 1 : 0);
        // The limit is 10000 ms; the other 100 leave room for the step in which the wait looks at
        // the clock.
        EXPECT_LE(host.clock->millis() - start, 10100u) << "the wait ends at the limit";
    }
}

TEST_F(RloginLinkTest, PreamblesThatAreNotWholeAreNeitherJudgedNorAnswered) {
    struct Case {
        const char* name;
        std::string bytes;
        bool hang_up;
        RloginStatus status;
    } cases[] = {
        {"the peer goes first", kPreamble.substr(0, 9), true, RLOGIN_CLOSED},
        {"no leading NUL", "jane\0", false, RLOGIN_MALFORMED},
        {"over 512 bytes", std::string("\0", 1) + std::string(600, 'x'), false, RLOGIN_TOO_LONG},
    };
    // The first case stops inside the second name and then reads -1, which gives RLOGIN_CLOSED.
    // The long one is 601 bytes with no second NUL, so it passes the limit before its first name
    // ends.
    for (const Case& c : cases) {
        link_filter_reset();
        timed = Timed{};
        verdict = Verdict{};
        host.link = &timed_ops;
        timed.pieces = {{0, c.bytes}};
        timed.hang_up_after = c.hang_up;
        open();
        EXPECT_EQ(link_filter_rlogin()->status, c.status) << c.name;
        EXPECT_EQ(timed.sent, "") << c.name;
        EXPECT_EQ(verdict.asked, 0) << c.name;
        EXPECT_EQ(read_all(), "") << c.name << ": none of it reaches the port";
    }
}

TEST_F(RloginLinkTest, WindowReportsSetThePageLengthOnEitherThread) {
    const std::string report("\xFF\xFFss\x00\x32\x00\x84\x00\x00\x00\x00", 12);
    // The cut falls after the report's fifth byte, so the filter has to hold a partial report
    // between reads. The same first piece carries the end of the preamble, which means the bytes
    // left over from it must pass through the report filter too.
    timed.pieces = {{0, kPreamble + "a" + report.substr(0, 5)}, {0, report.substr(5) + "b"}};
    open();
    EXPECT_EQ(read_all(), "ab");
    EXPECT_FALSE(winsize_awaited(nullptr)) << "answered";
    // The sizes are two bytes each, high byte first, rows before columns: 00 32 is 50 and 00 84 is
    // 132.
    EXPECT_EQ(door_control.screen_length, 50);
    EXPECT_EQ(door_control.screen_width, 132);
    // Read on the line pump's thread, the report waits for the main thread.
    winsize_defer(true);
    timed.pieces = {{0, std::string("\xFF\xFFss\x00\x19\x00\x50\0\0\0\0", 12)}};
    // The report is taken out of the input at once even when its effect is deferred; the length
    // stays at 50 until link_filter_take_window_size() applies the 25.
    EXPECT_EQ(read_all(), "");
    EXPECT_EQ(door_control.screen_length, 50);
    link_filter_take_window_size();
    EXPECT_EQ(door_control.screen_length, 25);
    EXPECT_EQ(door_control.screen_width, 80);
}

TEST_F(RloginLinkTest, OffTheBytesPassAsTheyCame) {
    // Must come before open(), which is when the preamble would be read. With it off there is no
    // preamble record, and all 21 bytes reach the port, NULs included.
    connect_settings.rlogin = false;
    timed.pieces = {{0, kPreamble}};
    open();
    EXPECT_EQ(link_filter_rlogin(), nullptr);
    EXPECT_EQ(read_all(), kPreamble);
}

}  // namespace
