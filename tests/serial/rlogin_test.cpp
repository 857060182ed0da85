// rlogin on the byte stream: the preamble read whole, split at every byte
// and byte by byte, with the caller's bytes after it left over; the forms
// that stop it; the window-size reports taken out of the input in any
// pieces; the terminal's ANSI and speed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/line/rlogin.h"

using namespace tessaline::detail;

namespace {

// The pointer is into the string's own storage, so it is good only while that string lives
// unchanged.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Feeds the pieces in turn; returns what was not taken from the last one.
std::string feed(RloginPreamble* p, const std::vector<std::string>& pieces) {
    // Overwritten for each piece: bytes left from an earlier piece are dropped, and a caller that
    // needs them must work them out itself.
    std::string rest;
    for (const std::string& piece : pieces) {
        const size_t used = rlogin_preamble_feed(p, bytes(piece), piece.size());
        rest = piece.substr(used);
    }
    return rest;
}

TEST(RloginPreamble, ReadInAnyPiecesWithTheCallersBytesLeft) {
    const std::string preamble("\0jane\0Jane Doe\0xterm-256color/38400\0", 36);
    const std::string whole = preamble + "V1";
    // Both ends are included, so an empty first piece and an empty second one are fed as well.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        RloginPreamble p;
        rlogin_preamble_init(&p);
        std::string rest = feed(&p, {whole.substr(0, cut), whole.substr(cut)});
        // With the cut past the preamble, the first piece already left bytes that feed() dropped.
        // At cut 37 that is the V; the second piece is refused whole and leaves the 1, and putting
        // the V in front gives V1.
        if (cut > preamble.size()) rest = whole.substr(preamble.size(), cut - preamble.size()) + rest;
        ASSERT_EQ(p.status, RLOGIN_DONE) << cut;
        EXPECT_STREQ(p.client, "jane");
        EXPECT_STREQ(p.server, "Jane Doe");
        EXPECT_STREQ(p.terminal, "xterm-256color/38400");
        EXPECT_EQ(rest, "V1") << "the caller's bytes stay the caller's, cut at " << cut;
    }
    RloginPreamble p;
    rlogin_preamble_init(&p);
    for (char c : preamble) feed(&p, {std::string(1, c)});
    EXPECT_EQ(p.status, RLOGIN_DONE);
    EXPECT_STREQ(p.server, "Jane Doe");
    // Wiping must clear the names themselves, not just the status.
    rlogin_preamble_wipe(&p);
    EXPECT_STREQ(p.server, "");
}

TEST(RloginPreamble, TheFormsThatStopIt) {
    // Four NULs are the shortest whole preamble: the leading one and the ends of three empty
    // parts. The limit counts every byte, NULs too: 1 + 508 + 3 = 512 passes, and one more letter
    // does not.
    struct Case {
        const char* name;
        std::string bytes;
        RloginStatus status;
    } cases[] = {
        {"empty parts are whole", std::string("\0\0\0\0", 4), RLOGIN_DONE},
        {"no leading NUL", std::string("jane\0jane\0ansi\0", 15), RLOGIN_MALFORMED},
        {"a telnet client instead", "\xFF\xFD\x18", RLOGIN_MALFORMED},
        {"ESC in a name", std::string("\0ja\x1b[2Jne\0x\0ansi\0", 17), RLOGIN_MALFORMED},
        {"CR in the terminal", std::string("\0a\0b\0ansi\r\0", 11), RLOGIN_MALFORMED},
        {"DEL in a name", std::string("\0a\x7f\0b\0ansi\0", 11), RLOGIN_MALFORMED},
        {"not yet whole", std::string("\0jane\0jane\0ans", 14), RLOGIN_READING},
        {"512 bytes are taken", std::string("\0", 1) + std::string(508, 'a') + std::string("\0\0\0", 3),
         RLOGIN_DONE},
        {"513 are not", std::string("\0", 1) + std::string(509, 'a') + std::string("\0\0\0", 3), RLOGIN_TOO_LONG},
        {"nor an endless name", std::string("\0", 1) + std::string(4000, 'a'), RLOGIN_TOO_LONG},
    };
    for (const Case& c : cases) {
        RloginPreamble p;
        rlogin_preamble_init(&p);
        rlogin_preamble_feed(&p, bytes(c.bytes), c.bytes.size());
        EXPECT_EQ(p.status, c.status) << c.name;
        // The problem text goes with RLOGIN_MALFORMED alone; a preamble that is too long or
        // unfinished leaves it null.
        EXPECT_EQ(p.problem != nullptr, c.status == RLOGIN_MALFORMED) << c.name;
        // Holds even after 4001 bytes are offered, so the count stops at the limit and does not
        // follow the input.
        EXPECT_LE(p.length, RLOGIN_PREAMBLE_MAX) << c.name;
        // A second feed shows that the stopped states are final: it takes 0 bytes, leaving them
        // all to the caller. The unfinished case is left out, since it may still take more.
        const size_t more = rlogin_preamble_feed(&p, bytes(c.bytes), c.bytes.size());
        if (c.status != RLOGIN_READING) {
            EXPECT_EQ(more, 0u) << c.name << ": nothing is taken once stopped";
        }
    }
}

TEST(RloginPreamble, TheTerminalChoosesAnsiAndGivesTheSpeed) {
    // Names match in either letter case. The speed is what follows the last slash, so
    // screen/38400/57600 gives 57600, and it is read whether or not the terminal is ANSI. No
    // slash, no digits, or a number too big for 32 bits gives 0.
    struct Case {
        const char* terminal;
        bool ansi;
        uint32_t speed;
    } cases[] = {
        {"ansi/38400", true, 38400},    {"ANSI-BBS/9600", true, 9600}, {"vt100/19200", true, 19200},
        {"VT220", true, 0},             {"xterm-256color/115200", true, 115200},
        {"dumb/2400", false, 2400},     {"linux/38400", false, 38400}, {"", false, 0},
        {"ansi/fast", true, 0},         {"ansi/", true, 0},            {"ansi/99999999999", true, 0},
        {"screen/38400/57600", false, 57600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rlogin_terminal_is_ansi(c.terminal), c.ansi) << c.terminal;
        EXPECT_EQ(rlogin_terminal_speed(c.terminal), c.speed) << c.terminal;
    }
}

// The control filter over the pieces; the data bytes.
std::string control(RloginControl* c, const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        // Output can be longer than the piece, as up to three held bytes may come out with it:
        // after a held FF FF s, the single byte x yields four.
        std::vector<uint8_t> buffer(piece.size() + 3);
        const size_t n = rlogin_control_input(c, bytes(piece), piece.size(), buffer.data());
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return out;
}

TEST(RloginControl, WindowReportsLeaveTheDataInAnyPieces) {
    const std::string report("\xFF\xFFss\x00\x32\x00\x84\x00\x00\x00\x00", 12);  // 50 rows, 132 columns
    // A mismatch gives back the held bytes, and an 0xFF may begin a new match at once. In FF FF FF
    // s s the first is data and the other two open the report; in FF FF s FF the first three are
    // released and the fourth is held. The literal "a\xFF" "b" is in two parts because b would
    // otherwise be read as another hex digit.
    struct Case {
        const char* name;
        std::string in;
        std::string data;
        bool report;
    } cases[] = {
        {"a report alone", report, "", true},
        {"between keys", "ab" + report + "cd", "abcd", true},
        {"a lone 0xFF is data", "a\xFF" "b", "a\xFF" "b", false},
        {"0xFF 0xFF then no s", "\xFF\xFFx", "\xFF\xFFx", false},
        {"0xFF 0xFF s then no s", "\xFF\xFFsx", "\xFF\xFFsx", false},
        {"a third 0xFF is data, then the report", "\xFF" + report, "\xFF", true},
        {"held bytes and a report right after", "\xFF\xFFs" + report, "\xFF\xFFs", true},
    };
    for (const Case& c : cases) {
        // Every cut gets a new filter, so neither held bytes nor size_seen carry over from the
        // last one.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            RloginControl ctl;
            rlogin_control_init(&ctl);
            EXPECT_EQ(control(&ctl, {c.in.substr(0, cut), c.in.substr(cut)}), c.data) << c.name << ", cut " << cut;
            EXPECT_EQ(ctl.size_seen, c.report) << c.name;
            if (c.report) {
                EXPECT_EQ(ctl.rows, 50);
                EXPECT_EQ(ctl.cols, 132);
            }
        }
    }
    RloginControl ctl;
    rlogin_control_init(&ctl);
    std::vector<std::string> single;
    for (char ch : "k" + report + "j") single.push_back(std::string(1, ch));
    EXPECT_EQ(control(&ctl, single), "kj") << "byte by byte";
    // The flag stays set after the j that follows the report.
    EXPECT_TRUE(ctl.size_seen);
    // The same filter goes on, holding nothing after the j. Two 0xFF bytes might open a report and
    // are kept back; a third proves the oldest to be data, so one comes out and two stay held.
    EXPECT_EQ(control(&ctl, {"\xFF"}), "") << "held";
    EXPECT_EQ(control(&ctl, {"\xFF"}), "") << "held";
    EXPECT_EQ(control(&ctl, {"\xFF"}), "\xFF") << "one of three released";
}

}  // namespace
