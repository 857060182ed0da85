// The console socket protocol as a pure encoder/decoder: every message
// through the decoder whole and split at every byte, malformed frames, and
// screen diffs that bring a viewer's image to the node's.
#include "kit/tessaline.h"
#include "kit/sysop/csp.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes `stream` fed in pieces of `piece` bytes; one line per frame
// ("type length"), "error" on a protocol error.
std::vector<std::string> decode(const Bytes& stream, size_t piece, std::vector<Bytes>* payloads = nullptr) {
    static CspDecoder decoder;
    // The decoder outlives the call, so it is reset here; a frame left half read by an earlier
    // stream would otherwise run into this one.
    decoder = CspDecoder{};
    std::vector<std::string> frames;
    for (size_t at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter: 10 bytes in pieces of 7 are fed as 7 and 3.
        const size_t size = std::min(piece, stream.size() - at);
        size_t used = 0;
        // One piece can hold the end of one frame and the start of the next. csp_decode reports
        // how many bytes it took, and the loop offers it the rest until the piece is used up.
        while (used < size) {
            CspFrame frame{};
            bool complete = false;
            long n = csp_decode(&decoder, stream.data() + at + used, size - used, &frame, &complete);
            if (n < 0) {
                // Decoding stops at the first error, with the frames before it still in the list.
                frames.push_back("error");
                return frames;
            }
            used += static_cast<size_t>(n);
            if (complete) {
                frames.push_back(std::to_string(frame.type) + " " + std::to_string(frame.length));
                // Copied out, so that the payloads no longer depend on the decoder, which later
                // calls reuse.
                if (payloads) payloads->emplace_back(frame.payload, frame.payload + frame.length);
            }
        }
    }
    return frames;
}

// Takes a plain function pointer, so the lambdas passed in capture nothing and build their message
// inside. The buffer starts at the largest frame size and is cut to the length the encoder
// returns.
Bytes frame_of(size_t (*encode)(uint8_t*, size_t)) {
    Bytes out(CSP_FRAME_MAX);
    out.resize(encode(out.data(), out.size()));
    return out;
}

}  // namespace

TEST(CspTest, EveryMessageSurvivesSplitReadsAndParsesBack) {
    Bytes stream;
    auto append = [&](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    append(frame_of([](uint8_t* o, size_t c) {
        CspHello h{CSP_VERSION, 0, 3, 4242, "Quib"};
        return csp_encode_hello(h, o, c);
    }));
    append(frame_of([](uint8_t* o, size_t c) {
        // Minutes below zero and an idle time above 65535 show that the sign and the full width
        // survive the trip.
        CspInfo i{12, -2, 70000, "Quib", "Jane Q"};
        return csp_encode_info(i, o, c);
    }));
    append(frame_of([](uint8_t* o, size_t c) {
        const CspKey keys[] = {{0x2E00, 0x08}, {0x1C0D, 0}};
        return csp_encode_keys(keys, 2, o, c);
    }));
    append(frame_of([](uint8_t* o, size_t c) { return csp_encode_text(CSP_BYE, "the node has ended", o, c); }));
    append(frame_of([](uint8_t* o, size_t c) { return csp_encode_keys(nullptr, 0, o, c); }));  // empty payload
    // Each entry is type and payload length. The hello has nine bytes up to and including the
    // name's length, plus four for "Quib", which makes 13; two keys of three bytes make 6; the
    // farewell text has 18 characters.
    const std::vector<std::string> expected = {"1 13", "4 20", "3 6", "5 18", "3 0"};
    // Pieces of one byte split the stream everywhere. The last round feeds it whole, so all five
    // frames must come out of a single piece.
    for (size_t piece = 1; piece <= stream.size(); piece++) {
        ASSERT_EQ(decode(stream, piece), expected) << "pieces of " << piece;
    }

    std::vector<Bytes> payloads;
    // Decoded once more just to collect the payloads, which stand in the order the messages were
    // appended.
    decode(stream, 7, &payloads);
    CspHello hello{};
    ASSERT_TRUE(csp_parse_hello(CspFrame{CSP_HELLO, static_cast<uint16_t>(payloads[0].size()), payloads[0].data()}, &hello));
    EXPECT_EQ(hello.node, 3);
    EXPECT_EQ(hello.pid, 4242u);
    EXPECT_STREQ(hello.program, "Quib");
    CspInfo info{};
    ASSERT_TRUE(csp_parse_info(CspFrame{CSP_INFO, static_cast<uint16_t>(payloads[1].size()), payloads[1].data()}, &info));
    EXPECT_EQ(info.node, 12);
    EXPECT_EQ(info.minutes_left, -2);
    EXPECT_EQ(info.idle_seconds, 70000u);
    EXPECT_STREQ(info.caller, "Jane Q");
    CspKey keys[CSP_KEYS_MAX];
    // Two keys of three bytes each: a word of two bytes and a shift byte.
    ASSERT_EQ(csp_parse_keys(CspFrame{CSP_KEYS, 6, payloads[2].data()}, keys), 2);
    EXPECT_EQ(keys[0].word, 0x2E00);
    EXPECT_EQ(keys[0].shift, 0x08);
    char text[64];
    csp_parse_text(CspFrame{CSP_BYE, static_cast<uint16_t>(payloads[3].size()), payloads[3].data()}, text, sizeof text);
    EXPECT_STREQ(text, "the node has ended");
}

// The first three cases test the decoder; the rest hand frames straight to the parsers, which must
// check the payload themselves.
TEST(CspTest, MalformedInputIsRefused) {
    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"type zero", {0, 0, 0}},
        {"unknown type", {CSP_TYPE_END, 0, 0}},
        {"payload too long", {CSP_SCREEN, 0x01, 0x20}},  // 8193 bytes
    };
    // Each stream holds a header and no payload, so the refusal has to come from type and length
    // alone. The length is sent low byte first: 01h 20h is 2001h, or 8193.
    for (const Case& c : cases) EXPECT_EQ(decode(c.stream, 1), std::vector<std::string>{"error"}) << c.name;

    const uint8_t short_name[] = {1, 0, 3, 0, 1, 0, 0, 0, 9, 'Q'};  // name length 9, one byte there
    CspHello hello{};
    EXPECT_FALSE(csp_parse_hello(CspFrame{CSP_HELLO, sizeof short_name, short_name}, &hello));
    // Four bytes are one whole key and a stray byte, which must fail the parse and not be rounded
    // down to one key.
    const uint8_t odd_keys[] = {0, 0x2E, 8, 1};
    CspKey keys[CSP_KEYS_MAX];
    EXPECT_EQ(csp_parse_keys(CspFrame{CSP_KEYS, sizeof odd_keys, odd_keys}, keys), -1);

    // Screen runs past the last cell, or cut short, change nothing.
    CspScreen screen{};
    // After three bytes for the cursor, a run gives its start and its cell count, low byte first:
    // CFh 07h is 1999, the last cell of 80 x 25, and a count of 2 goes one past it.
    const uint8_t past_end[] = {0, 0, 1, 0xCF, 0x07, 2, 0, 'a', 7, 'b', 7};  // cells 1999-2000
    // The run announces two cells but carries the bytes of only one.
    const uint8_t cut_short[] = {0, 0, 1, 0, 0, 2, 0, 'a', 7};
    EXPECT_FALSE(csp_apply_screen(CspFrame{CSP_SCREEN, sizeof past_end, past_end}, &screen));
    EXPECT_FALSE(csp_apply_screen(CspFrame{CSP_SCREEN, sizeof cut_short, cut_short}, &screen));
    // Cell 0 is where the short run would have put its 'a', so a run must be checked in full
    // before any of it is written.
    EXPECT_EQ(screen.cells[0], 0);
}

TEST(CspTest, ScreenDiffsBringTheViewerToTheNodesImage) {
    static uint8_t before[CSP_IMAGE_BYTES], after[CSP_IMAGE_BYTES];
    for (int i = 0; i < CSP_CELLS; i++) {
        before[i * 2] = ' ';
        before[i * 2 + 1] = 0x07;
    }
    memcpy(after, before, sizeof after);
    // A cell is a character byte and an attribute byte. Rows count from 0 here, so this is cell
    // 1850, at byte 3700.
    memcpy(after + (23 * 80 + 10) * 2, "T\x1fi\x1fm\x1f", 6);  // three cells on the status line
    after[5 * 2 + 1] = 0x4E;                                     // one attribute, alone
    after[8 * 2] = 'x';                                          // two cells apart: sent in one run

    static uint8_t frame[CSP_FRAME_MAX];
    size_t n = csp_encode_screen(before, after, 10, 23, true, frame, sizeof frame);
    ASSERT_GT(n, 0u);
    // Three header bytes, three for the cursor, a run of cells 5 to 8 (4 + 8 bytes) and one of
    // three cells (4 + 6 bytes) come to 28.
    EXPECT_LT(n, 40u);  // the changes only
    std::vector<Bytes> payloads;
    ASSERT_EQ(decode(Bytes(frame, frame + n), n, &payloads).size(), 1u);

    static CspScreen viewer;
    // A diff carries only changes, so the viewer has to start from the same image the diff was
    // made against.
    memcpy(viewer.cells, before, sizeof before);
    ASSERT_TRUE(csp_apply_screen(CspFrame{CSP_SCREEN, static_cast<uint16_t>(payloads[0].size()), payloads[0].data()}, &viewer));
    // The whole image is compared, which also catches a cell changed by mistake outside the runs.
    EXPECT_EQ(memcmp(viewer.cells, after, sizeof after), 0);
    EXPECT_EQ(viewer.cursor_col, 10);
    EXPECT_EQ(viewer.cursor_row, 23);
    EXPECT_TRUE(viewer.cursor_visible);

    // Every other cell changed: never more than a repaint.
    for (int i = 0; i < CSP_CELLS; i += 2) after[i * 2] = '#';
    // Encoded against before again, although the viewer already shows the first changes. Those are
    // still part of after, so they are sent once more and the images still meet.
    n = csp_encode_screen(before, after, 0, 25, false, frame, sizeof frame);
    // The bound is one run over the whole screen: cursor, run header and 4000 bytes of cells. A
    // run of its own for each of 1000 changed cells would take 6 bytes apiece, 6000 in all.
    EXPECT_LE(n, CSP_HEADER + 3 + 4 + CSP_IMAGE_BYTES);
    // decode appends, so without this payloads[0] would still be the first diff.
    payloads.clear();
    // This frame is larger than 1000 bytes, so a screen frame is put together from several reads
    // here.
    decode(Bytes(frame, frame + n), 1000, &payloads);
    ASSERT_TRUE(csp_apply_screen(CspFrame{CSP_SCREEN, static_cast<uint16_t>(payloads[0].size()), payloads[0].data()}, &viewer));
    EXPECT_EQ(memcmp(viewer.cells, after, sizeof after), 0);
    EXPECT_FALSE(viewer.cursor_visible);
}
