// The local keyboard decoder: traces of raw console bytes and the BIOS key
// words they must give, each fed whole and split at every byte boundary
// (with a kernel-style poll between the parts), plus the Esc timeout.
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "kit/kernel/kbd.h"
#include "kit/platform/host.h"
#include "tests/support/fake_console.h"
#include "tests/support/fakes.h"

namespace {

// One line of the table. bytes is built from a C string, so it ends at the first zero byte and a
// trace can't contain one. keys lists the expected keys in order, each with the shift flags that
// must go with it.
struct Trace {
    const char* name;
    std::string bytes;
    std::vector<KbdKey> keys;
};

constexpr uint8_t S = KBD_LEFT_SHIFT, C = KBD_CTRL, A = KBD_ALT;

// Each word holds a scan code in the high byte and a character in the low byte: c is 0x2E63,
// Ctrl-C keeps 0x2E but carries 0x03, and Alt-C carries 0. Literals such as "\x1b" "c" are split
// because a hex escape takes in all hex digits that follow, so "\x1bc" would be read as one
// oversized escape. Traces of dropped input end in a plain x to show that the decoder recovers.
const Trace traces[] = {
    {"letter", "c", {{0x2E63, 0}}},
    {"capital", "C", {{0x2E43, S}}},
    {"digits and symbols", "1!=", {{0x0231, 0}, {0x0221, S}, {0x0D3D, 0}}},
    {"space", " ", {{0x3920, 0}}},
    {"enter", "\r", {{0x1C0D, 0}}},
    {"ctrl-enter", "\n", {{0x1C0A, C}}},
    {"tab", "\t", {{0x0F09, 0}}},
    {"backspace as DEL", "\x7f", {{0x0E08, 0}}},
    {"backspace as BS", "\x08", {{0x0E08, 0}}},
    {"ctrl-c", "\x03", {{0x2E03, C}}},
    {"alt-c", "\x1b" "c", {{0x2E00, A}}},
    {"alt-h", "\x1bh", {{0x2300, A}}},
    {"alt-shift-h", "\x1bH", {{0x2300, A | S}}},
    {"alt-1 and alt-0", "\x1b" "1\x1b" "0", {{0x7800, A}, {0x8100, A}}},
    {"alt-backspace", "\x1b\x7f", {{0x0E00, A}}},
    {"meta-A (never a UTF-8 lead)", "\xc1", {{0x1E00, A | S}}},
    {"meta-h then key", "\xe8x", {{0x2300, A}, {0x2D78, 0}}},
    {"up xterm", "\x1b[A", {{0x4800, 0}}},
    {"down application", "\x1bOB", {{0x5000, 0}}},
    {"left right", "\x1b[D\x1b[C", {{0x4B00, 0}, {0x4D00, 0}}},
    {"shift-up xterm", "\x1b[1;2A", {{0x4800, S}}},
    {"shift-down rxvt", "\x1b[b", {{0x5000, S}}},
    {"ctrl-left", "\x1b[1;5D", {{0x7300, C}}},
    {"alt-up", "\x1b[1;3A", {{0x9800, A}}},
    {"home end", "\x1b[H\x1b[F", {{0x4700, 0}, {0x4F00, 0}}},
    {"home end vt", "\x1b[1~\x1b[4~", {{0x4700, 0}, {0x4F00, 0}}},
    {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{0x5200, 0}, {0x5300, 0}, {0x4900, 0}, {0x5100, 0}}},
    {"f1 f4 ss3", "\x1bOP\x1bOS", {{0x3B00, 0}, {0x3E00, 0}}},
    {"f1 vt", "\x1b[11~", {{0x3B00, 0}}},
    {"f5 f9 f10", "\x1b[15~\x1b[20~\x1b[21~", {{0x3F00, 0}, {0x4300, 0}, {0x4400, 0}}},
    {"f11 f12", "\x1b[23~\x1b[24~", {{0x8500, 0}, {0x8600, 0}}},
    {"alt-f1 alt-f2", "\x1b[1;3P\x1b[1;3Q", {{0x6800, A}, {0x6900, A}}},
    {"shift-f1 ctrl-f10", "\x1b[1;2P\x1b[21;5~", {{0x5400, S}, {0x6700, C}}},
    {"linux console f1 f5", "\x1b[[A\x1b[[E", {{0x3B00, 0}, {0x3F00, 0}}},
    {"back-tab", "\x1b[Z", {{0x0F00, S}}},
    {"keypad enter", "\x1bOM", {{0x1C0D, 0}}},
    {"escape escape", "\x1b\x1b[A", {{0x011B, 0}, {0x4800, 0}}},
    {"escape then enter", "\x1b\r", {{0x1C00, A}}},
    {"unknown sequence dropped", "\x1b[99~x", {{0x2D78, 0}}},
    {"private sequence dropped", "\x1b[?1;2cx", {{0x2D78, 0}}},
    {"sequence longer than kept dropped whole", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14Ax", {{0x2D78, 0}}},
    {"sequence cut by a control", "\x1b[1\r", {{0x1C0D, 0}}},
    {"utf-8 to code page 437", "\xc3\xa9\xe2\x96\x91", {{0x0082, 0}, {0x00B0, 0}}},
    {"utf-8 outside code page 437", "\xe2\x82\xacx", {{0x2D78, 0}}},
};

// Turns keys into text so that a failed comparison prints readable words: {0x2E63, 0} becomes
// "2E63/00 ".
std::string describe(const std::vector<KbdKey>& keys) {
    std::string s;
    char buf[32];
    for (const KbdKey& k : keys) {
        snprintf(buf, sizeof buf, "%04X/%02X ", k.word, k.shift);
        s += buf;
    }
    return s;
}

// Takes keys until none is ready; bytes that are still an unfinished sequence stay pending for the
// next call.
std::vector<KbdKey> drain() {
    std::vector<KbdKey> keys;
    while (kbd_key_waiting()) {
        uint16_t w = kbd_read_key();
        // The shift state is read after the key is taken, since it must belong to that key: for
        // "1!=" it has to change from 0 to shift and back to 0.
        keys.push_back(KbdKey{w, kbd_shift_state()});
    }
    return keys;
}

using KbdTest = KitTest;

}  // namespace

TEST_F(KbdTest, TracesGiveTheirKeysWholeAndSplitAtEveryByte) {
    for (const Trace& t : traces) {
        std::string want = describe(t.keys);
        // Cuts at 0 and at the full size leave one part empty, which covers the unsplit case. The
        // three bytes of "\x1b[A" give cuts 0 to 3. The test doesn't advance the clock between the
        // parts, so an Esc at the cut has to wait for the second part.
        for (size_t cut = 0; cut <= t.bytes.size(); cut++) {
            // All splits share one keyboard state, so without this, bytes or keys left by one
            // split could show up in the next.
            kbd_reset();
            fake::console_feed(t.bytes.substr(0, cut));
            std::vector<KbdKey> got = drain();
            fake::console_feed(t.bytes.substr(cut));
            std::vector<KbdKey> rest = drain();
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(describe(got), want) << t.name << ", split after byte " << cut;
        }
    }
}

TEST_F(KbdTest, LoneEscapeComesOutOnlyAfterTheTimeout) {
    fake::console_feed("\x1b");
    EXPECT_FALSE(kbd_key_waiting());  // need more: a sequence may follow
    fake::clock_advance_ms(55);
    EXPECT_FALSE(kbd_key_waiting());
    // The extra 55 ms puts the poll clearly past the limit, so the test doesn't depend on the
    // exact moment of expiry.
    fake::clock_advance_ms(KBD_ESCAPE_MS + 55);
    ASSERT_TRUE(kbd_key_waiting());
    EXPECT_EQ(kbd_read_key(), 0x011B);
    // After the timeout a following byte is a key of its own, not Alt+key.
    fake::console_feed("x");
    ASSERT_TRUE(kbd_key_waiting());
    EXPECT_EQ(kbd_read_key(), 0x2D78);
}

// Drives a decoder directly, without the console or the clock, so the forced end is tested apart
// from the timing.
TEST_F(KbdTest, ForcingEndsPendingBytesByTheTimeoutRule) {
    struct Case {
        std::string bytes;
        // Number of keys the forced end must give. With 0 the input is dropped and word is not
        // compared.
        int count;
        uint16_t word;
    } cases[] = {
        {"\x1b", 1, 0x011B},      // Esc
        {"\x1b[", 1, 0x1A00},     // Alt-[
        {"\x1bO", 1, 0x1800},     // Alt-O
        {"\x1b[1;", 0, 0},        // unfinished sequence: dropped
        {"\xe8", 1, 0x2300},      // a lone lead byte: meta-h
        {"\xe2\x96", 0, 0},       // unfinished UTF-8: dropped
    };
    for (const Case& c : cases) {
        KbdDecoder d{};
        KbdKey out[KBD_KEYS_PER_STEP];
        // No byte may give a key yet, as each input is only a beginning. The cast matters where
        // char is signed: \xe8 would otherwise be a negative value.
        for (char b : c.bytes) EXPECT_EQ(kbd_decode(&d, static_cast<uint8_t>(b), out), 0);
        EXPECT_TRUE(kbd_decode_pending(&d));
        int n = kbd_decode_force(&d, out);
        EXPECT_EQ(n, c.count);
        if (n == 1) {
            EXPECT_EQ(out[0].word, c.word);
        }
        // Dropped input must be cleared as well, or it would join the bytes that come next.
        EXPECT_FALSE(kbd_decode_pending(&d));
    }
}

TEST_F(KbdTest, EveryByteValueDecodesWithoutFault) {
    // Any byte after any prefix leaves the decoder usable: a plain letter
    // afterwards (past a forced end) always comes out as itself.
    const char* prefixes[] = {"", "\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[1;", "\xc3", "\xe2\x96"};
    for (const char* prefix : prefixes) {
        // Byte 0 is reached only through this loop, because the prefix loop stops at the
        // terminating zero.
        for (int b = 0; b < 256; b++) {
            KbdDecoder d{};
            KbdKey out[KBD_KEYS_PER_STEP];
            for (const char* p = prefix; *p; p++) kbd_decode(&d, static_cast<uint8_t>(*p), out);
            kbd_decode(&d, static_cast<uint8_t>(b), out);
            // Without the forced end, the test letter could be swallowed: after the prefix "\x1b"
            // and the byte '[', a z would count as part of the sequence.
            kbd_decode_force(&d, out);
            // Stops the test when no key came out, since out[0] would then hold nothing from this
            // call.
            ASSERT_EQ(kbd_decode(&d, 'z', out), 1);
            EXPECT_EQ(out[0].word, 0x2C7A);
        }
    }
}

namespace {
int gone_reads = 0;
bool c_begin() { return true; }
void c_end() {}
void c_present(const uint8_t*, int, int, bool) {}
void c_bell() {}
void c_size(int* c, int* r) { *c = 80, *r = 25; }
// Stands for a terminal that has gone: each read fails, and the count shows how often it was
// tried.
long c_read_gone(uint8_t*, size_t) { gone_reads++; return -1; }
int c_fd() { return -1; }
// The functions are matched by position. c_end and c_bell have the same type, so the compiler
// wouldn't notice if they were swapped.
const ConsoleOps gone_console{c_begin, c_end, c_present, c_bell, c_size, c_read_gone, c_fd};
}  // namespace

TEST_F(KbdTest, ATerminalThatHasGoneIsNotReadAgain) {
    host.console = &gone_console;
    // This first poll makes the one failing read, which sets the state checked next; the second
    // poll must answer from that state and leave the count at 1.
    EXPECT_FALSE(kbd_key_waiting());
    EXPECT_TRUE(kbd_console_gone());
    EXPECT_FALSE(kbd_key_waiting());
    EXPECT_EQ(gone_reads, 1);
}
