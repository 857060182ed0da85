// The production process table: signals recorded while watched, their
// default effect otherwise, and the dispositions found before put back.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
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

void throws() { throw std::runtime_error("the sky fell"); }
void throws_where_nothing_may() noexcept { throws(); }
void say_restored() {
    ssize_t ignored = write(STDERR_FILENO, "restored\n", 9);
    (void)ignored;
}

// An uncaught exception ends the process as before (the usual report, then
// SIGABRT), after the terminals are given back and the log got a closing
// line in its own format naming the exception.
TEST(ProcessPosix, AnUncaughtExceptionGivesTheTerminalsBackAndClosesTheLog) {
    char path[] = "/tmp/fatal-log-XXXXXX";
    const int log = mkstemp(path);
    ASSERT_GE(log, 0);
    EXPECT_EXIT(
        {
            process_posix_on_fatal(say_restored);
            process_posix_ops.fatal_log(log);
            throws_where_nothing_may();
        },
        testing::KilledBySignal(SIGABRT), "restored\n(.|\n)*what..: +the sky fell");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(std::regex_match(text.str(), std::regex("> [ 12][0-9]:[0-5][0-9]:[0-5][0-9]  "
                                                        "Exiting door after an uncaught exception: the sky fell\n")))
        << text.str();
    close(log);
    unlink(path);
}

}  // namespace
