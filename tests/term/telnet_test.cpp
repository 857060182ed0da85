// The telnet filter: input streams with negotiations, subnegotiations and
// IAC IAC, each fed whole, split at every byte boundary and one byte at a
// time; the answers that keep negotiation from looping; the output encoding.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/line/telnet.h"

namespace {

// Built by concatenation rather than as one literal, so each byte stays a separate escape. These
// strings and the options after them have to stay above `cases`: within one file, namespace-scope
// objects are initialised in the order they are defined, and the table copies from them.
const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE", SB = "\xFA",
                  SE = "\xF0";
const std::string ECHO_ = "\x01", SGA = "\x03", NAWS = "\x1F", TTYPE = "\x18";

// Both strings collect output over all pieces of a stream, so a result can be compared with the
// expected one however the input was cut.
struct Result {
    std::string data;
    std::string replies;
};

// Feeds the pieces in order to a fresh filter.
Result feed(bool on, const std::vector<std::string>& pieces, TelnetState* out_state = nullptr) {
    // One state serves every piece, because it has to remember a command that began in an earlier
    // one.
    TelnetState state;
    telnet_init(&state, on);
    Result r;
    for (const std::string& p : pieces) {
        // Output can outgrow its piece. In guard mode an 0xFF at the end of a piece is held back
        // until the next byte shows whether it starts a negotiation, so a one-byte piece may
        // release two data bytes (1 + 1). A one-byte piece may also complete IAC DO ECHO_ and draw
        // a three-byte reply (1 + 2).
        std::vector<uint8_t> data(p.size() + 1), reply(p.size() + 2);
        size_t reply_length = 0;
        size_t n = telnet_input(&state, reinterpret_cast<const uint8_t*>(p.data()), p.size(), data.data(),
                                reply.data(), &reply_length);
        // Appending by count keeps NUL bytes, which a C-string append would stop at.
        r.data.append(reinterpret_cast<char*>(data.data()), n);
        r.replies.append(reinterpret_cast<char*>(reply.data()), reply_length);
    }
    // Overwrites the caller's state completely, so nothing from an earlier feed shows through.
    if (out_state) *out_state = state;
    return r;
}

// Every way of cutting the stream that matters: whole, at each boundary, byte by byte.
std::vector<std::vector<std::string>> splits(const std::string& s) {
    // For "abc" the list becomes {abc}, {a, bc}, {ab, c} and {a, b, c}.
    std::vector<std::vector<std::string>> all{{s}};
    for (size_t i = 1; i < s.size(); ++i) all.push_back({s.substr(0, i), s.substr(i)});
    std::vector<std::string> bytes;
    for (char c : s) bytes.emplace_back(1, c);
    all.push_back(bytes);
    return all;
}

// `on` picks the mode given to telnet_init. With it false, the rows named "guard" expect
// negotiation to vanish without a reply while other 0xFF pairs stay as they came.
struct Case {
    const char* name;
    bool on;
    std::string input;
    std::string data;
    std::string replies;
};

// Adjacent literals such as "\xFF" "b" are kept apart because a hex escape takes in every hex
// digit after it, and b is one. The doubled IAC inside the NAWS block stands for a single payload
// byte, giving 0, 255, 0, 24. In the "once" rows the repeated request changes nothing, so only the
// first one is answered.
const Case cases[] = {
    {"plain text passes", true, "hello\r", "hello\r", ""},
    {"IAC IAC is one 0xFF", true, "a" + IAC + IAC + "b", "a\xFF" "b", ""},
    {"NAWS report is consumed", true, "x" + IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "y", "xy",
     ""},
    {"IAC IAC inside SB is data of the block", true, IAC + SB + NAWS + std::string("\0", 1) + IAC + IAC +
                                                        std::string("\0\x18", 2) + IAC + SE + "k",
     "k", ""},
    {"the door's options are granted once", true, IAC + DO + ECHO_ + IAC + DO + ECHO_ + IAC + WILL + NAWS + "z",
     "z", IAC + WILL + ECHO_ + IAC + DO + NAWS},
    {"unknown options are refused once", true, IAC + WILL + TTYPE + IAC + WILL + TTYPE + IAC + DO + "\x22" + "q",
     "q", IAC + DONT + TTYPE + IAC + WONT + "\x22"},
    {"turning off something already off is not answered", true, IAC + WONT + NAWS + IAC + DONT + ECHO_, "", ""},
    {"turning off something on is acknowledged", true, IAC + DO + SGA + IAC + DONT + SGA,
     "", IAC + WILL + SGA + IAC + WONT + SGA},
    {"EC (erase character) is a backspace", true, "ab" + IAC + "\xF7" + "c", "ab\bc", ""},
    {"other commands are consumed", true, "a" + IAC + "\xF1" + IAC + "\xF6" + "b", "ab", ""},
    {"unknown subnegotiations are consumed", true, IAC + SB + TTYPE + "\x00xterm" + IAC + SE + "!", "!", ""},
    {"a stray IAC before data is dropped", true, IAC + "A", "A", ""},
    {"a block cut by another command is dropped", true, IAC + SB + NAWS + "\x01" + IAC + WILL + SGA + "m", "m",
     IAC + DO + SGA},
    {"guard: negotiation is dropped unanswered", false, "a" + IAC + DO + ECHO_ + IAC + WILL + NAWS + "b", "ab", ""},
    {"guard: subnegotiation is dropped", false, IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "c",
     "c", ""},
    {"guard: IAC IAC passes untouched", false, "a" + IAC + IAC + "b", "a\xFF\xFF" "b", ""},
    {"guard: IAC before data passes untouched", false, "\xFF\xE9" "c", "\xFF\xE9" "c", ""},
    {"guard: IAC NOP is not negotiation", false, IAC + "\xF1", "\xFF\xF1", ""},
};

// The cut must not affect the outcome. The piece count in the message tells which kind of split
// failed: 1 is the whole stream, 2 a single cut, more is byte by byte.
TEST(TelnetInput, CasesWholeAndSplitAtEveryByte) {
    for (const Case& c : cases) {
        for (const auto& pieces : splits(c.input)) {
            Result r = feed(c.on, pieces);
            EXPECT_EQ(r.data, c.data) << c.name << " (" << pieces.size() << " pieces)";
            EXPECT_EQ(r.replies, c.replies) << c.name << " (" << pieces.size() << " pieces)";
        }
    }
}

TEST(TelnetInput, NawsRecordsTheWindowSizeOnlyWhenOn) {
    // Width comes first, then height, each with its high byte first: 0x0084 is 132 and 0x0032 is
    // 50.
    const std::string report = IAC + SB + NAWS + std::string("\0\x84\0\x32", 4) + IAC + SE;
    TelnetState s;
    // The cut after five bytes falls between width and height, so half of the payload must survive
    // from one call to the next.
    feed(true, {report.substr(0, 5), report.substr(5)}, &s);
    EXPECT_TRUE(s.size_seen);
    EXPECT_EQ(s.cols, 132);
    EXPECT_EQ(s.rows, 50);
    // Starts from a fresh state, so the false flag is not just a change to the one set above.
    feed(false, {report}, &s);
    EXPECT_FALSE(s.size_seen);
    // A block of the wrong length is no size.
    feed(true, {IAC + SB + NAWS + "\x01\x02" + IAC + SE}, &s);
    EXPECT_FALSE(s.size_seen);
}

// A reply is due only when an option changes. telnet_start has to record its requests as made, or
// the client's agreement would look like a new request and be answered.
TEST(TelnetInput, OurOpeningRequestsAreNotAnsweredAgain) {
    TelnetState s;
    telnet_init(&s, true);
    uint8_t opening[16];
    size_t n = telnet_start(&s, opening);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(opening), n), IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + NAWS);
    // The client agrees (and a second time, as some do): no answer, no loop.
    std::string in = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + NAWS + IAC + DO + ECHO_;
    uint8_t data[64], reply[64];
    size_t reply_length = 0;
    // Four agreements go in, the last a repeat of ECHO_, and no reply byte may come out.
    telnet_input(&s, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, reply, &reply_length);
    EXPECT_EQ(reply_length, 0u);
    // A client refusing our request is not answered either.
    TelnetState t;
    telnet_init(&t, true);
    telnet_start(&t, opening);
    in = IAC + WONT + NAWS;
    telnet_input(&t, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, reply, &reply_length);
    EXPECT_EQ(reply_length, 0u);
}

// With no IAC SE the filter would swallow the caller's typing for good. Of the TELNET_SB_LIMIT +
// 10 letters sent, TELNET_SB_LIMIT + 1 are lost with the block and the remaining 9 arrive as data.
TEST(TelnetInput, AnEndlessSubnegotiationIsGivenUp) {
    std::string in = IAC + SB + TTYPE + std::string(TELNET_SB_LIMIT + 10, 'x');
    Result r = feed(true, {in});
    EXPECT_EQ(r.data, std::string(9, 'x'));
}

// A CR not followed by LF gets a NUL after it, even when it is the last byte of the write. In
// "\r\r\n" only the first CR is padded, as the second already has its LF. With the filter off, the
// bytes pass unchanged.
TEST(TelnetOutput, IacDoubledAndCrNeverBare) {
    struct Out {
        std::string in, on, off;
    } rows[] = {
        {"\xFF art \xFF", "\xFF\xFF art \xFF\xFF", "\xFF art \xFF"},
        {"a\r\nb", "a\r\nb", "a\r\nb"},
        {"a\rb", std::string("a\r\0b", 4), "a\rb"},
        {"end\r", std::string("end\r\0", 5), "end\r"},
        {"\r\r\n", std::string("\r\0\r\n", 4), "\r\r\n"},
    };
    for (const Out& row : rows) {
        for (bool on : {true, false}) {
            TelnetState s;
            telnet_init(&s, on);
            // The worst case doubles the text, when every byte is an 0xFF or a lone CR.
            std::vector<uint8_t> out(row.in.size() * 2);
            size_t n = telnet_output(&s, reinterpret_cast<const uint8_t*>(row.in.data()), row.in.size(), out.data());
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), on ? row.on : row.off) << row.in;
        }
    }
}

}  // namespace
