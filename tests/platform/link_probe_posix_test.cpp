// What an inherited descriptor named as the caller's line is: only a
// connected stream socket is a caller; a listening socket, a datagram
// socket (a logging daemon's, say), a file or a pipe is not.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "kit/tessaline.h"
#include "kit/platform/host.h"

TEST(LinkProbePosix, OnlyAConnectedStreamSocketIsACaller) {
    int stream[2], datagram[2], pipe_ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr unnamed{};
    unnamed.sa_family = AF_UNIX;
    ASSERT_EQ(bind(listening, &unnamed, sizeof unnamed.sa_family), 0);  // an abstract address of its own
    ASSERT_EQ(listen(listening, 1), 0);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const int closed = dup(pipe_ends[0]);
    close(closed);
    const struct {
        const char* what;
        int fd;
        int expected;
    } cases[] = {
        {"connected stream socket", stream[0], LINK_PROBE_SOCKET},
        {"listening socket", listening, LINK_PROBE_OTHER},
        {"datagram socket", datagram[0], LINK_PROBE_OTHER},
        {"pipe", pipe_ends[0], LINK_PROBE_OTHER},
        {"regular file", fileno(file), LINK_PROBE_OTHER},
        {"closed descriptor", closed, LINK_PROBE_CLOSED},
        {"negative", -1, LINK_PROBE_CLOSED},
    };
    for (const auto& c : cases) EXPECT_EQ(link_posix_ops.probe(c.fd), c.expected) << c.what;
    fclose(file);
    for (int fd : {stream[0], stream[1], datagram[0], datagram[1], pipe_ends[0], pipe_ends[1], listening}) close(fd);
}
