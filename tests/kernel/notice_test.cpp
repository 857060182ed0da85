// Messages for the sysop never reach the caller: a stream that is the
// caller's connection (the same socket as the line named by -HANDLE, here)
// gets nothing, the line going to the door's log while it is open and to
// the system's log before; any other stream gets the line as before.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/kernel/notice.h"
#include "kit/line/connect.h"
#include "kit/tessaline.h"
#include "tests/support/fake_process.h"
#include "tests/support/fakes.h"

namespace {

std::vector<std::string> logged;
bool log_line(const char* text) {
    logged.push_back(text);
    return true;
}

// Everything waiting on `fd`, without blocking.
std::string drain(int fd) {
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
}

struct NoticeTest : KitTest {
    int pair[2] = {-1, -1};
    void SetUp() override {
        KitTest::SetUp();
        logged.clear();
        str_copy(door_control.program_name, "Quib");
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    }
    void TearDown() override {
        close(pair[0]);
        close(pair[1]);
    }
};

TEST_F(NoticeTest, ALineForTheCallersConnectionGoesToTheLogOrTheSystemsLog) {
    connect_settings.use_handle = true;
    connect_settings.handle_fd = pair[1];
    FILE* same = fdopen(dup(pair[1]), "w");  // another descriptor of the caller's socket
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(notice_reaches_caller(fileno(same)));

    EXPECT_FALSE(notice_line(same, "Warning: door.cfg:1: before the log", false));
    ASSERT_EQ(fake::system_log_lines().size(), 1u);
    EXPECT_EQ(fake::system_log_lines()[0], "Quib: Warning: door.cfg:1: before the log");

    kit_state.log_text = log_line;
    EXPECT_FALSE(notice_line(same, "Cannot open /bbs/QUIB.USR: Permission denied", false));
    EXPECT_FALSE(notice_line(same, "logged by its caller", true));
    EXPECT_EQ(logged, std::vector<std::string>{"Cannot open /bbs/QUIB.USR: Permission denied"});
    EXPECT_EQ(fake::system_log_lines().size(), 1u);
    fclose(same);
    EXPECT_EQ(drain(pair[0]), "");  // not a byte for the caller

    // Any other stream (here the socket's other end) gets the line.
    FILE* other = fdopen(dup(pair[0]), "w");
    EXPECT_FALSE(notice_reaches_caller(fileno(other)));
    EXPECT_TRUE(notice_line(other, "to the sysop", false));
    fclose(other);
    EXPECT_EQ(drain(pair[1]), "to the sysop\n");
}

// Before the line is open, standard input or output being a connected
// socket is enough (inetd's hand-over), whatever the options say.
TEST_F(NoticeTest, ASocketOnStandardInputCountsAsTheCallerBeforeTheLineIsOpen) {
    const int saved = dup(0);
    ASSERT_EQ(dup2(pair[1], 0), 0);
    host.link = &link_posix_ops;  // its probe tells what descriptor 0 is
    const int also = dup(pair[1]);
    const bool reaches = notice_reaches_caller(also);
    dup2(saved, 0);
    close(saved);
    close(also);
    EXPECT_TRUE(reaches);
}

}  // namespace
