// Timers, the yield and door_sleep on the fake clock.
#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fake_wait.h"
#include "tests/support/fakes.h"

using TimerTest = KitTest;

// A tick is 55 ms and a part tick is dropped: 250 / 55 gives 4, and 54 ms gives a timer of length
// 0.
TEST_F(TimerTest, LengthIsWholeTicksAndExpiryNeedsTheNextTick) {
    struct Case {
        uint32_t ms;
        int32_t ticks;
    } cases[] = {{0, 0}, {54, 0}, {55, 1}, {250, 4}, {1000, 18}};
    for (const Case& c : cases) {
        Timer t;
        timer_start(&t, c.ms);
        EXPECT_EQ(t.length, c.ticks) << c.ms;
        fake::clock_advance_ms(c.ticks * 55u);
        EXPECT_FALSE(timer_elapsed(&t)) << c.ms;  // the end tick itself is still running
        fake::clock_advance_ms(55);
        EXPECT_TRUE(timer_elapsed(&t)) << c.ms;
    }
}

TEST_F(TimerTest, StartInTheClocksFutureCountsAsElapsed) {
    // The start is tick 1000 and the length 100, so comparing the clock with their sum alone would
    // keep this timer running until past tick 1100.
    Timer t{1000, 100};  // started at a tick the clock has not reached
    EXPECT_TRUE(timer_elapsed(&t));
}

TEST_F(TimerTest, SleepZeroYieldsExactlyOnce) {
    // With the flag set, door_sleep skips the start-up that SleepStartsTheKit checks.
    kit_state.kit_initialised = true;
    door_sleep(0);
    EXPECT_EQ(fake::wait_count(), 1u);
}

TEST_F(TimerTest, SleepBlocksOnceUntilItsTimerRunsOut) {
    kit_state.kit_initialised = true;
    door_sleep(1000);  // 18 ticks: elapsed at the 19th
    EXPECT_EQ(fake::wait_count(), 1u);
    EXPECT_EQ(host.clock->millis(), 19u * 55u);
}

TEST_F(TimerTest, SleepStartsTheKit) {
    door_sleep(0);
    EXPECT_TRUE(kit_state.kit_initialised);
}

TEST_F(TimerTest, TimerWaitReturnsAtOnceWhenElapsed) {
    Timer t;
    timer_start(&t, 0);
    // Even a timer of length 0 runs through its start tick, so the clock must move one tick before
    // the wait.
    fake::clock_advance_ms(55);
    timer_wait(&t);
    EXPECT_EQ(fake::wait_count(), 0u);
}

TEST_F(TimerTest, NoMultitaskerIsFound) {
    mt_detect();
    EXPECT_EQ(mt_multitasker(), MT_NONE);
}

TEST_F(TimerTest, SysExitEndsWithTheLowByte) {
    // 0x105 is 261, whose low byte is 5.
    EXPECT_EXIT(sys_exit(0x105), ::testing::ExitedWithCode(5), "");
}
