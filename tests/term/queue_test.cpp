// The input event queue and door_get_key / door_clear_keybuffer.
#include <string>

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
