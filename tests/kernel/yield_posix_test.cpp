// The production wait over a real socket: input ends it, unread input is
// left out of later waits (so they block instead of spinning), output room
// ends an output wait.
#include <sys/socket.h>
#include <unistd.h>

#include "kit/tessaline.h"
#include "kit/line/com_port.h"
#include "kit/platform/host.h"
#include "tests/support/fakes.h"

namespace {

int link_fd_value = -1;
bool peer_there = true;
long no_read(uint8_t*, size_t) { return peer_there ? 0 : -1; }
long no_write(const uint8_t*, size_t) { return 0; }
bool yes() { return peer_there; }
long zero() { return 0; }
void dtr(bool) {}
void nothing() {}
int the_fd() { return link_fd_value; }
const LinkOps socket_link{no_read, no_write, yes, zero, dtr, nothing, nothing, the_fd};

// The real wait, recording what it was asked and what it answered.
struct Seen {
    int count;
    int write_fd;
    int ready;
} seen;
int recording_wait(const int* fds, int count, int write_fd, int timeout_ms) {
    seen.count = count;
    seen.write_fd = write_fd;
    seen.ready = wait_posix_ops.wait(fds, count, write_fd, timeout_ms);
    return seen.ready;
}
const WaitOps recording_ops{recording_wait};

struct YieldPosixTest : ::testing::Test {
    int pair[2]{-1, -1};
    void SetUp() override {
        kit_reset();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        link_fd_value = pair[0];
        peer_there = true;
        host.link = &socket_link;
        host.wait = &recording_ops;
    }
    void TearDown() override {
        close(pair[0]);
        close(pair[1]);
    }
};

}  // namespace

TEST_F(YieldPosixTest, InputEndsTheWaitAndUnreadInputIsNotWaitedOnAgain) {
    uint64_t t0 = host.clock->millis();
    mt_yield();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.ready, 0);
    EXPECT_GE(host.clock->millis() - t0, 50u);  // it blocked for its tick

    ASSERT_EQ(write(pair[1], "x", 1), 1);
    mt_yield();
    EXPECT_EQ(seen.ready, 1);  // the byte ended the wait

    mt_yield();
    EXPECT_EQ(seen.count, 0);  // still unread: the next wait blocks its tick

    mt_input_taken(true, false);
    mt_yield();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.ready, 1);
}

TEST_F(YieldPosixTest, HangUpEndsTheWait) {
    close(pair[1]);
    pair[1] = -1;
    mt_yield();
    EXPECT_EQ(seen.ready, 1);
}

TEST_F(YieldPosixTest, OutputRoomEndsTheOutputWait) {
    mt_yield_output();
    EXPECT_EQ(seen.write_fd, pair[0]);
    EXPECT_EQ(seen.ready & 0x80, 0x80);
}

TEST_F(YieldPosixTest, AHungUpConnectionIsNotWaitedOnWhenNoPassEndsTheCall) {
    kit_state.kit_initialised = true;
    door_control.baud = 38400;
    door_control.time_left = 60;
    door_control.user_keyboard_on = true;
    door_control.disable_flags = DISABLE_CARRIER_CHECK;
    ASSERT_EQ(com_alloc(&kit_state.port), 0);
    ASSERT_EQ(com_open(kit_state.port), 0);
    ASSERT_EQ(queue_create(&kit_state.input_queue, 128), 0);
    kern_init();
    close(pair[1]);
    pair[1] = -1;
    peer_there = false;
    mt_yield();
    EXPECT_EQ(seen.ready, 1);
    door_kernel();
    mt_yield();
    EXPECT_EQ(seen.count, 0);  // blocks its tick instead of returning at once for ever
    queue_destroy(kit_state.input_queue);
    kit_state.input_queue = nullptr;
    com_free(kit_state.port);
    kit_state.port = nullptr;
}
