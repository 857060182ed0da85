// The production process table: signals recorded while watched, their
// default effect otherwise, and the dispositions found before put back.
#include <signal.h>

#include <gtest/gtest.h>

#include "kit/platform/host.h"

namespace {

void ignore_hangup(int) {}

TEST(ProcessPosix, WatchedSignalsAreRecorded) {
    const ProcessOps& ops = process_posix_ops;
    ops.watch_signals(true);
    EXPECT_EQ(ops.take_terminate(), 0);
    EXPECT_FALSE(ops.hangup_seen());
    raise(SIGTERM);
    EXPECT_EQ(ops.take_terminate(), SIGTERM);
    EXPECT_EQ(ops.take_terminate(), 0);
    raise(SIGINT);
    EXPECT_EQ(ops.take_terminate(), SIGINT);
    raise(SIGPIPE);
    EXPECT_TRUE(ops.hangup_seen());
    process_posix_reset();
    EXPECT_FALSE(ops.hangup_seen());
}

TEST(ProcessPosix, UnwatchedTerminateEndsTheProcess) {
    EXPECT_EXIT(
        {
            process_posix_ops.watch_signals(true);
            process_posix_ops.watch_signals(false);
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
}

TEST(ProcessPosix, EarlierDispositionIsPutBack) {
    struct sigaction mine {};
    mine.sa_handler = ignore_hangup;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &mine, nullptr), 0);
    process_posix_ops.watch_signals(true);
    process_posix_ops.watch_signals(false);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, ignore_hangup);
}

}  // namespace
