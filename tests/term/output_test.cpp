// The output core: both sides, the AVATAR repeat code, local mode, line control.
#include <string>

#include "kit/tessaline.h"
#include "kit/platform/host.h"
#include "tests/support/fake_wait.h"

#include "tests/term/term_fixture.h"

using OutputTest = TermTest;

// The length comes from the count, not from a terminator. The expected string needs its own count
// for the same reason: built from the literal alone it would end at "ab". A zero count, a negative
// one and null text send nothing.
TEST_F(OutputTest, DispSendsExactlyCountBytesIncludingNul) {
    door_disp("ab\0cd", 5, 1);
    EXPECT_EQ(sent(), std::string("ab\0cd", 5));
    door_disp("xyz", 0, 1);
    door_disp("xyz", -4, 1);
    door_disp(nullptr, 3, 1);
    EXPECT_EQ(sent(), "");
}

// 70000 does not fit in 16 bits: a length cut to that size would leave 4464 bytes. The different
// last character proves that the tail arrived too, and the single character afterwards shows that
// output goes on normally.
TEST_F(OutputTest, TextLongerThanOnePortWriteArrivesWhole) {
    std::string text(70000, 'q');
    text.back() = 'z';
    door_disp_str(text.c_str());
    EXPECT_EQ(sent(), text);
    door_putch('!');
    EXPECT_EQ(sent(), "!");
}

// The run shrinks to three bytes: the code, the character and the count, where 79 is 0x4f. The
// local screen gets the 79 characters themselves, as it does not take the code.
TEST_F(OutputTest, RepeatUsesAvatarCodeWhenCallerHasAvatar) {
    door_control.user_avatar = true;
    door_repeat('-', 79);
    EXPECT_EQ(sent(), std::string("\x19-\x4f"));
    EXPECT_EQ(local_rows(1, 2), std::string(79, '-') + "\n\n");  // the sysop sees the run
    // 255 is the largest count that one byte can carry.
    door_repeat(static_cast<char>(0xC4), 255);
    EXPECT_EQ(sent(), std::string("\x19\xc4\xff"));
}

TEST_F(OutputTest, RepeatSendsTheRunWithoutAvatar) {
    door_repeat('=', 79);
    EXPECT_EQ(sent(), std::string(79, '='));
    door_repeat('#', 255);
    EXPECT_EQ(sent(), std::string(255, '#'));
}

// Both ways of sending a run are tried, since a count of 0 must produce neither a repeat code nor
// characters, on the line or on the local screen.
TEST_F(OutputTest, RepeatOfZeroSendsNothing) {
    door_control.user_avatar = true;
    door_repeat('-', 0);
    door_control.user_avatar = false;
    door_repeat('-', 0);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(local_rows(1, 1), "\n");
}

// The third argument of door_disp decides the local copy and has no effect on the caller, who gets
// all of it in order. door_disp_str and door_putch have no such argument and do write locally.
TEST_F(OutputTest, LocalEchoFollowsTheFlag) {
    door_disp("hidden", 6, 0);
    EXPECT_EQ(local_rows(1, 1), "\n");
    door_disp("shown", 5, 1);
    door_disp_str(" text\n\r");
    door_putch('c');
    EXPECT_EQ(local_rows(1, 2), "shown text\nc\n");
    EXPECT_EQ(sent(), "hiddenshown text\n\rc");
}

// A baud of 0 selects local mode. ANSI and RIP are switched on so that colour changes and the
// clear would have something to send if they reached the line.
TEST_F(OutputTest, LocalModeSendsNothingToTheCaller) {
    door_control.baud = 0;
    door_control.user_ansi = true;
    door_control.user_rip = true;
    door_disp("abc", 3, 1);
    door_disp_str("text\n\r");
    door_putch('x');
    door_repeat('-', 10);
    door_set_attrib(0x1E);
    door_clr_scr();
    door_printf("`bright red`%d", 42);
    EXPECT_EQ(fake::link_sent(), "");
    EXPECT_EQ(door_control.current_attrib, 0x0C);  // the local side follows
    EXPECT_EQ(local_rows(1, 1), "42\n");            // after the clear
    EXPECT_EQ(local_attr(1, 1), 0x0C);
}

TEST_F(OutputTest, CarrierAndDtrAreRefusedInLocalMode) {
    door_control.baud = 0;
    EXPECT_EQ(door_carrier(), 0);
    EXPECT_EQ(door_control.last_error, 7);
    // Cleared so that the second 7 can come from door_set_dtr alone.
    door_control.last_error = 0;
    door_set_dtr(0);
    EXPECT_EQ(door_control.last_error, 7);
    EXPECT_TRUE(fake::link_dtr());
}

// A lost carrier and a refused question both return 0. The error tells them apart: here it stays
// 0, while local mode leaves 7.
TEST_F(OutputTest, CarrierAndDtrFollowTheLineInRemoteMode) {
    EXPECT_NE(door_carrier(), 0);
    door_set_dtr(0);
    EXPECT_FALSE(fake::link_dtr());
    door_set_dtr(1);
    EXPECT_TRUE(fake::link_dtr());
    // DTR is up again by now, so the 0 that follows comes from the hang-up and not from the
    // earlier drop.
    fake::link_hang_up();
    EXPECT_EQ(door_carrier(), 0);
    EXPECT_EQ(door_control.last_error, 0);
}

TEST_F(OutputTest, RemoteModeWithoutPortSendsNothingAndDoesNotCrash) {
    com_free(kit_state.port);
    // The pointer is cleared after the release so that the output calls find no port, rather than
    // one that has been freed.
    kit_state.port = nullptr;
    door_disp_str("abc");
    door_putch('x');
    EXPECT_EQ(door_carrier(), 0);
    EXPECT_EQ(fake::link_sent(), "");
}

using OutputStartTest = KitTest;

// This fixture leaves the kit unstarted, which the assertion checks first. Otherwise the last
// check would pass without door_putch having done anything.
TEST_F(OutputStartTest, FirstCallStartsTheKit) {
    ASSERT_FALSE(kit_state.kit_initialised);
    door_putch('x');
    EXPECT_TRUE(kit_state.kit_initialised);
}

// A connection whose transmit side never drains.
namespace {
long stuck_read(uint8_t*, size_t) { return 0; }
// Takes whatever it is given, so output itself does not block. Just the pending count below stays
// up.
long stuck_write(const uint8_t*, size_t size) { return static_cast<long>(size); }
bool stuck_carrier() { return true; }
// The count does not fall however long the caller waits, so a drain can end by its time limit
// alone.
long stuck_pending() { return 100; }
void stuck_set_dtr(bool) {}
void stuck_purge() {}
int stuck_fd() { return -1; }
const LinkOps stuck_link{stuck_read, stuck_write, stuck_carrier, stuck_pending,
                         stuck_set_dtr, stuck_purge, stuck_purge, stuck_fd};
}  // namespace

// The limit is ten seconds, but the number of waits is unchanged: the pending count is looked at
// before the first wait.
TEST_F(OutputTest, WaitDrainReturnsAtOnceWhenNothingIsPending) {
    uint64_t before = fake::wait_count();
    door_wait_drain(10000);
    EXPECT_EQ(fake::wait_count(), before);
}

TEST_F(OutputTest, WaitDrainGivesUpAfterItsLimitOnAStuckPort) {
    host.link = &stuck_link;
    uint64_t start = host.clock->millis();
    door_wait_drain(10000);
    uint64_t waited = host.clock->millis() - start;
    // The bounds leave 100 ms below and 200 ms above the ten seconds, because the limit is kept in
    // clock ticks and the last turn may run past it.
    EXPECT_GE(waited, 9900u);   // 10 s in whole clock ticks
    EXPECT_LE(waited, 10200u);
    EXPECT_GT(fake::wait_count(), 0u);  // every turn blocked in the wait
}

// The stuck connection makes this test strict: a drain that asked it for its pending bytes would
// use up the ten seconds, while here the clock does not move.
TEST_F(OutputTest, WaitDrainDoesNothingInLocalMode) {
    host.link = &stuck_link;
    door_control.baud = 0;
    uint64_t start = host.clock->millis();
    door_wait_drain(10000);
    EXPECT_EQ(host.clock->millis(), start);
}

namespace {
// Kept outside the test because the hook is a plain function with nowhere else to count.
struct KernelCount {
    int passes;
} kernel_count;
void count_pass() { kernel_count.passes++; }
}  // namespace

// The clock stands still between the advances. The first output runs a pass and starts the timer,
// the calls at the same moment and at 200 ms find it still running, and the one at 300 ms finds it
// run out, which makes two passes.
TEST_F(OutputTest, OutputRunsTheKernelOnlyWhenItsTimerHasRunOut) {
    door_control.hook_kernel = count_pass;
    door_control.user_ansi = true;
    door_disp_str("a");  // the timer was never started: a pass
    EXPECT_EQ(kernel_count.passes, 1);
    door_disp_str("b");
    door_putch('c');
    door_disp("d", 1, 1);
    door_repeat('-', 5);
    door_set_attrib(0x0E);
    door_printf("`red`e");
    fake::clock_advance_ms(200);  // inside the 250 ms (4 ticks)
    door_putch('f');
    EXPECT_EQ(kernel_count.passes, 1);
    fake::clock_advance_ms(100);
    door_putch('g');
    EXPECT_EQ(kernel_count.passes, 2);
    // Running or skipping a pass leaves the order of output alone. 0x0E to red drops brightness,
    // so the second colour is a full sequence as well.
    EXPECT_EQ(sent(), "abcd-----" + sgr("0;1;33;40") + sgr("0;31;40") + "efg");
}
