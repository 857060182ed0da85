// The input event queue and door_get_key / door_clear_keybuffer.
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fake_wait.h"
#include "tests/support/kernel_fixture.h"

namespace {

int passes = 0;
void count_pass() { passes++; }

struct QueueTest : KernelTest {
    void SetUp() override {
        KernelTest::SetUp();
        passes = 0;
        door_control.hook_kernel = count_pass;
    }
};

}  // namespace

TEST_F(QueueTest, CreateChecksItsArgumentsAndStampsTheActivity) {
    InputQueue* q = nullptr;
    EXPECT_EQ(queue_create(nullptr, 128), QUEUE_MISSING);
    EXPECT_EQ(queue_create(&q, 0), QUEUE_MISSING);  // a ring needs a free slot
    EXPECT_EQ(q, nullptr);
    fake::clock_advance_ms(5000);
    ASSERT_EQ(queue_create(&q, 4), QUEUE_OK);
    EXPECT_EQ(queue_last_activity(q), host.clock->now());
    EXPECT_FALSE(queue_has_event(q));
    EXPECT_EQ(queue_push(q, nullptr), QUEUE_MISSING);
    EXPECT_EQ(queue_push(nullptr, nullptr), QUEUE_MISSING);
    queue_destroy(q);
}

TEST_F(QueueTest, RingKeepsCapacityLessOneInOrderAcrossTheWrap) {
    InputQueue* q = nullptr;
    ASSERT_EQ(queue_create(&q, 4), QUEUE_OK);
    InputEvent e{0, 1, 'a'};
    std::string got;
    for (int round = 0; round < 3; round++) {  // wraps the indexes
        for (char c = 'a'; c < 'a' + 3; c++) {
            e.key = c;
            EXPECT_EQ(queue_push(q, &e), QUEUE_OK);
        }
        e.key = 'x';
        EXPECT_EQ(queue_push(q, &e), QUEUE_FULL);
        InputEvent out;
        while (queue_has_event(q)) {
            ASSERT_EQ(queue_pop(q, &out, 0), QUEUE_OK);
            got += out.key;
        }
    }
    EXPECT_EQ(got, "abcabcabc");
    queue_destroy(q);
}

TEST_F(QueueTest, PopWithALimitRunsTheKernelAndTimesOut) {
    InputEvent out;
    EXPECT_EQ(queue_pop(kit_state.input_queue, &out, 1000), QUEUE_TIME_OUT);
    EXPECT_GE(passes, 18);  // one pass per yield while waiting
    EXPECT_EQ(fake::wait_count(), static_cast<uint64_t>(passes - 1));
}

TEST_F(QueueTest, ClearThrowsAwayWaitingEvents) {
    InputEvent e{0, 0, 'q'};
    queue_push(kit_state.input_queue, &e);
    queue_clear(kit_state.input_queue);
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
}

TEST_F(QueueTest, GetKeyWithoutWaitingReturnsZeroAfterOnePass) {
    EXPECT_EQ(door_get_key(0), 0);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(fake::wait_count(), 0u);
}

TEST_F(QueueTest, GetKeyNotesWhichSideTypedIt) {
    fake::kernel_go_remote();
    fake::link_feed("r");
    EXPECT_EQ(door_get_key(1), 'r');
    EXPECT_FALSE(door_control.last_key_local);
    fake::kernel_type_local("l");
    EXPECT_EQ(door_get_key(1), 'l');
    EXPECT_TRUE(door_control.last_key_local);
}

TEST_F(QueueTest, GetKeyWaitsTickByTickUntilAKeyArrives) {
    fake::kernel_go_remote();
    door_control.hook_kernel = [] {
        if (++passes == 40) fake::link_feed("k");
    };
    EXPECT_EQ(door_get_key(1), 'k');
    EXPECT_EQ(passes, 40);
    EXPECT_EQ(fake::wait_count(), 38u);  // every turn of the wait yielded once
}

TEST_F(QueueTest, ClearKeybufferDiscardsQueuedAndUnreadKeys) {
    fake::kernel_go_remote();
    fake::link_feed("ab");
    door_kernel();  // "ab" queued
    fake::link_feed("cd");  // still at the port
    door_clear_keybuffer();
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
    EXPECT_EQ(door_get_key(0), 0);
}

TEST_F(KernelTest, SessionEndedDuringAKeyWaitLeavesTheWaitWithoutTheQueue) {
    fake::kernel_go_remote();
    door_control.exit_returns = true;
    fake::link_hang_up();
    InputEvent event{};
    // The wait's kernel pass ends the call, which frees the queue.
    EXPECT_EQ(queue_pop(kit_state.input_queue, &event, 0), QUEUE_MISSING);
    EXPECT_EQ(kit_state.input_queue, nullptr);
}

// Whole keys from both sides: the sysop's extended keys (as his terminal
// or a console sends them) come as one key word, characters as themselves,
// and a NUL from the caller is no key at all.
TEST_F(QueueTest, WholeKeysJoinAnExtendedKeysTwoEvents) {
    struct Case {
        const char* name;
        std::string local;   // typed on the sysop's keyboard
        std::string remote;  // sent by the caller
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"PgDn", "\x1b[6~", "", {DOOR_KEY_PGDN}},
        {"Del and Ins", "\x1b[3~\x1b[2~", "", {DOOR_KEY_DEL, DOOR_KEY_INS}},
        {"F5 between letters", "a\x1b[15~b", "", {'a', DOOR_KEY_F5, 'b'}},
        {"code page 437 letter", "\xc3\xa9", "", {0x82}},
        {"caller's keys", "", "q\x82", {'q', 0x82}},
        {"caller's NUL dropped", "", std::string("\0x\0", 3), {'x'}},
    };
    fake::kernel_go_remote();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::kernel_type_local(c.local);
        fake::link_feed(c.remote);
        std::vector<uint16_t> got;
        while (uint16_t key = door_get_key_code(0)) got.push_back(key);
        EXPECT_EQ(got, c.keys);
        EXPECT_EQ(door_control.last_key_local, c.remote.empty());
    }
}

// door_get_key still hands out an extended key as NUL and its scan code;
// a scan code left behind by it is still the extended key.
TEST_F(QueueTest, GetKeyGivesTheScanCodeAsACharacter) {
    fake::kernel_type_local("\x1b[6~\x1b[6~");
    EXPECT_EQ(door_get_key(1), '\0');
    EXPECT_EQ(door_get_key(1), 'Q');
    EXPECT_EQ(door_get_key(1), '\0');
    EXPECT_EQ(door_get_key_code(1), DOOR_KEY_PGDN);
    EXPECT_TRUE(door_control.last_key_local);
}

// The prompts' reader skips extended keys: the sysop's PgDn and Del are no
// 'Q' or 'S'.
TEST_F(QueueTest, CharacterKeysSkipExtendedKeys) {
    fake::kernel_type_local("\x1b[6~\x1b[3~s");
    EXPECT_EQ(queue_get_char(true), 's');
    fake::kernel_type_local("\x1b[6~");
    EXPECT_EQ(queue_get_char(false), 0);
    EXPECT_FALSE(queue_has_event(kit_state.input_queue));
}

// A timed key wait blocks (the fake clock moves on with every wait) until
// its limit, running the kernel, and returns 0; a key that comes in time is
// returned at once; 0 ms takes only a key already typed.
TEST_F(QueueTest, KeyWaitWithATimeOut) {
    fake::kernel_go_remote();
    const uint64_t start = host.clock->millis();
    EXPECT_EQ(door_wait_key(1000), 0);
    const uint64_t waited = host.clock->millis() - start;
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 1000u + TIMER_TICK_MS);
    EXPECT_GE(passes, 18);  // a pass after every wait

    passes = 0;
    door_control.hook_kernel = [] {
        if (++passes == 5) fake::link_feed(std::string("\0k", 2));
    };
    const uint64_t before = host.clock->millis();
    EXPECT_EQ(door_wait_key(60000), 'k');
    EXPECT_EQ(passes, 5);
    EXPECT_LT(host.clock->millis() - before, 1000u);

    const uint64_t now = host.clock->millis();
    EXPECT_EQ(door_wait_key(0), 0);
    EXPECT_EQ(host.clock->millis(), now);
    fake::kernel_type_local("\x1b[24~");
    EXPECT_EQ(door_wait_key(0), DOOR_KEY_F12);
}

// A pass that ends the session (with `exit_returns`) ends the wait too.
TEST_F(QueueTest, KeyWaitEndsWithTheSession) {
    fake::kernel_go_remote();
    door_control.exit_returns = true;
    fake::link_hang_up();
    EXPECT_EQ(door_wait_key(5000), 0);
    EXPECT_EQ(kit_state.input_queue, nullptr);
}
