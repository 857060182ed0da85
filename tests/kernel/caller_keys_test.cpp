// The caller's keys through the kernel's remote side: traces of the bytes a
// caller's terminal sends and the key codes the door then reads, each fed
// whole and split at every byte (a pass between the parts); the escape
// timeout; keys that are never sysop keys; type-ahead that waits for room.
#include <cstdio>
#include <string>
#include <vector>

#include "kit/base/keydec.h"
#include "kit/platform/host.h"
#include "kit/tessaline.h"
#include "tests/support/kernel_fixture.h"

namespace {

struct Trace {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> codes;  // what door_get_key_code gives, in order
};

constexpr uint16_t ESC = 0x1B, CR = 0x0D;

const Trace traces[] = {
    {"cursor keys, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {DOOR_KEY_UP, DOOR_KEY_DOWN, DOOR_KEY_RIGHT, DOOR_KEY_LEFT}},
    {"cursor keys, SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {DOOR_KEY_UP, DOOR_KEY_DOWN, DOOR_KEY_RIGHT, DOOR_KEY_LEFT}},
    {"home and end, every form", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {DOOR_KEY_HOME, DOOR_KEY_END, DOOR_KEY_HOME, DOOR_KEY_END, DOOR_KEY_HOME, DOOR_KEY_END, DOOR_KEY_HOME,
      DOOR_KEY_END}},
    {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {DOOR_KEY_INS, DOOR_KEY_DEL, DOOR_KEY_PGUP, DOOR_KEY_PGDN}},
    {"f1-f4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {DOOR_KEY_F1, DOOR_KEY_F2, DOOR_KEY_F3, DOOR_KEY_F4}},
    {"f1-f12, VT", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {DOOR_KEY_F1, DOOR_KEY_F2, DOOR_KEY_F3, DOOR_KEY_F4, DOOR_KEY_F5, DOOR_KEY_F6, DOOR_KEY_F7, DOOR_KEY_F8,
      DOOR_KEY_F9, DOOR_KEY_F10, DOOR_KEY_F11, DOOR_KEY_F12}},
    {"xterm modifiers", "\x1b[1;5A\x1b[1;3H\x1b[1;2P\x1b[5;5~\x1b[1;2B",
     {0x8D00 /* Ctrl-Up */, 0x9700 /* Alt-Home */, DOOR_KEY_SHIFT_F1, 0x8400 /* Ctrl-PgUp */, DOOR_KEY_DOWN}},
    {"linux console f1", "\x1b[[A", {DOOR_KEY_F1}},
    {"keypad enter", "\x1bOM", {CR}},
    {"other CSI dropped whole", "\x1b[?1;2c\x1b[12;40R\x1b[200~\x1b[I\x1b[2A\x1b[0 q\x1b[99~x", {'x'}},
    {"other SS3 dropped whole", "\x1bOx\x1bO5Z\x1bOMy", {CR, 'y'}},
    {"a sequence longer than kept is dropped whole", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14A" "z", {'z'}},
    {"a control byte cuts a sequence off", "\x1b[1\r", {CR}},
    {"escape and a letter: no alt from the caller", "\x1bh", {ESC, 'h'}},
    {"escape before a sequence", "\x1b\x1b[A", {ESC, DOOR_KEY_UP}},
    {"typed brackets and O stay characters", "[O[A", {'[', 'O', '[', 'A'}},
    {"code page 437 characters pass as they are", "\x82\xb0\xdb", {0x82, 0xB0, 0xDB}},
};

std::string describe(const std::vector<uint16_t>& codes) {
    std::string s;
    char buf[16];
    for (uint16_t c : codes) {
        snprintf(buf, sizeof buf, "%04X ", c);
        s += buf;
    }
    return s;
}

// The key codes waiting, taken as a door takes them.
std::vector<uint16_t> take_codes() {
    std::vector<uint16_t> codes;
    while (uint16_t code = door_get_key_code(0)) codes.push_back(code);
    return codes;
}

std::vector<int> pages_shown;  // status pages the kernel switched to

struct CallerKeys : KernelTest {
    void SetUp() override {
        KernelTest::SetUp();
        fake::kernel_go_remote();
    }
};

}  // namespace

TEST_F(CallerKeys, TracesGiveTheirKeysWholeAndSplitAtEveryByte) {
    for (const Trace& t : traces) {
        const std::string want = describe(t.codes);
        for (size_t cut = 0; cut <= t.bytes.size(); cut++) {
            fake::link_feed(t.bytes.substr(0, cut));
            std::vector<uint16_t> got = take_codes();
            fake::link_feed(t.bytes.substr(cut));
            std::vector<uint16_t> rest = take_codes();
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(describe(got), want) << t.name << ", split after byte " << cut;
        }
    }
}

// A door reading single keys (door_get_key) gets an extended key as the
// sysop's keyboard gives it: NUL, then the scan code.
TEST_F(CallerKeys, SingleKeysGiveAnExtendedKeyAsNulAndScanCode) {
    fake::link_feed("\x1b[5~x");
    EXPECT_EQ(door_get_key(0), '\0');
    EXPECT_EQ(door_get_key(0), 'I');  // PgUp's scan code
    EXPECT_EQ(door_get_key(0), 'x');
    EXPECT_FALSE(door_control.last_key_local);
}

TEST_F(CallerKeys, ALoneEscapeArrivesAfterTheTimeout) {
    fake::link_feed("\x1b");
    EXPECT_EQ(door_get_key_code(0), 0);  // need more: a sequence may follow
    fake::clock_advance_ms(KEYDEC_ESCAPE_MS / 2);
    EXPECT_EQ(door_get_key_code(0), 0);
    fake::clock_advance_ms(KEYDEC_ESCAPE_MS);
    EXPECT_EQ(door_get_key_code(0), ESC);
    // After it, '[' and a letter are the caller's characters.
    fake::link_feed("[A");
    EXPECT_EQ(describe(take_codes()), describe({'[', 'A'}));
    // A wait for a key gets the ESC once its time has run out.
    fake::link_feed("\x1b");
    EXPECT_EQ(door_wait_key(5000), ESC);
}

TEST_F(CallerKeys, WhatIsPendingAtTheTimeoutIsForcedOut) {
    const struct {
        std::string bytes;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"\x1b[", {ESC, '['}},
        {"\x1bO", {ESC, 'O'}},
        {"\x1b[1;", {}},  // half a sequence is no key
    };
    for (const auto& c : cases) {
        fake::link_feed(c.bytes);
        EXPECT_TRUE(take_codes().empty());
        fake::clock_advance_ms(KEYDEC_ESCAPE_MS + TIMER_TICK_MS);
        EXPECT_EQ(describe(take_codes()), describe(c.codes)) << c.bytes.substr(1);
    }
}

// The sysop's Up adds a minute, F1-F10 switch status pages, Alt-H hangs
// up, Down and Delete pause and stop a display file: the same keys from
// the caller only reach the door.
TEST_F(CallerKeys, ACallersKeyIsNeverASysopKey) {
    DoorControl& dc = door_control;
    dc.key_hangup = 0x2300;
    dc.key_time_up = DOOR_KEY_UP;
    dc.key_time_down = DOOR_KEY_DOWN;
    dc.key_status[0] = DOOR_KEY_F1;
    dc.key_status[1] = DOOR_KEY_F2;
    dc.key_status[7] = DOOR_KEY_F9;
    dc.key_status[8] = DOOR_KEY_F10;
    dc.hook_local_key = [](uint16_t) { ADD_FAILURE() << "a caller's key reached the local key hook"; };
    kern_links.set_status_line = [](uint8_t page) { pages_shown.push_back(page); };
    kit_state.status_page = 0;
    dc.time_left = 30;
    fake::link_feed("\x1b[A\x1bOQ\x1b[1;3H\x1b[21~\x1b[20~\x1b[B\x1b[3~\x1bh");
    door_kernel();
    EXPECT_EQ(dc.time_left, 30);
    EXPECT_TRUE(pages_shown.empty());
    EXPECT_EQ(kit_state.status_page, 0);
    EXPECT_EQ(kern_take_display_stop_key(), 0);
    EXPECT_EQ(describe(take_codes()), describe({DOOR_KEY_UP, DOOR_KEY_F2, 0x9700, DOOR_KEY_F10, DOOR_KEY_F9,
                                                DOOR_KEY_DOWN, DOOR_KEY_DEL, ESC, 'h'}));
    EXPECT_EQ(dc.time_left, 30);
}

// An extended key takes two slots of the queue: with one left it waits in
// the kernel (never split) and arrives, in order, once keys were taken.
TEST_F(CallerKeys, AKeyWithoutRoomInTheQueueWaitsWhole) {
    const std::string ahead(QUEUE_DEFAULT_CAPACITY - 2, 'a');
    fake::link_feed(ahead + "\x1b[A" + "b");
    door_kernel();
    EXPECT_EQ(queue_room(kit_state.input_queue), 1);
    std::vector<uint16_t> got = take_codes();
    door_kernel();
    std::vector<uint16_t> rest = take_codes();
    got.insert(got.end(), rest.begin(), rest.end());
    std::vector<uint16_t> want(ahead.begin(), ahead.end());
    want.push_back(DOOR_KEY_UP);
    want.push_back('b');
    EXPECT_EQ(describe(got), describe(want));
}

TEST_F(CallerKeys, KeysSentWhileTheKeyboardIsOffAreDropped) {
    door_control.user_keyboard_on = false;
    fake::link_feed("\x1b[A" "x\x1b[5~");
    door_kernel();
    door_control.user_keyboard_on = true;
    fake::link_feed("y");
    EXPECT_EQ(describe(take_codes()), describe({'y'}));
}

// Any byte after any prefix leaves the caller's decoder usable: past a
// forced end a plain letter is always itself again.
TEST(CallerKeyDecoder, EveryByteValueDecodesWithoutFault) {
    const char* prefixes[] = {"", "\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[1;", "\x1b[?", "\x1bO5"};
    for (const char* prefix : prefixes) {
        for (int b = 0; b < 256; b++) {
            KeyDecoder d{KEYDEC_CALLER};
            DecodedKey out[KEYDEC_KEYS_PER_STEP];
            for (const char* p = prefix; *p; p++) keydec_feed(&d, static_cast<uint8_t>(*p), out);
            keydec_feed(&d, static_cast<uint8_t>(b), out);
            keydec_force(&d, out);
            ASSERT_EQ(keydec_feed(&d, 'z', out), 1);
            EXPECT_EQ(out[0].word, 'z');
        }
    }
}
