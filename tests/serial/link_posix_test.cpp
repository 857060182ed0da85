// The real connection layer over a pseudo-terminal, a socket pair and a
// pipe, through the serial port object (method 1 and method 2).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kit/tessaline.h"
#include "kit/base/control.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/platform/host.h"
#include "tests/support/fakes.h"

namespace {

// Reads what arrives on `fd` until `want` bytes came or a second passed.
std::string read_some(int fd, size_t want) {
    std::string got;
    for (int i = 0; i < 100 && got.size() < want; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Takes every byte the port has, giving the line up to a second per byte.
std::string receive_all(ComPort* port, size_t want) {
    std::string got;
    for (int i = 0; i < 200 && got.size() < want; ++i) {
        uint8_t b;
        if (com_receive(port, &b, false) == COM_OK)
            got += static_cast<char>(b);
        else
            poll(nullptr, 0, 5);
    }
    return got;
}

bool carrier_of(ComPort* port) {
    uint8_t present = 0;
    com_carrier(port, &present);
    return present != 0;
}

// Waits up to a second for the carrier to go.
bool carrier_goes(ComPort* port) {
    for (int i = 0; i < 200; ++i) {
        if (!carrier_of(port)) return true;
        uint8_t b;
        com_receive(port, &b, false);
        poll(nullptr, 0, 5);
    }
    return false;
}

class LinkPosixTest : public KitTest, public testing::WithParamInterface<uint16_t> {
protected:
    ComPort* port = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        host.link = &link_posix_ops;
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(com_alloc(&port), COM_OK);
        com_set_method(port, GetParam());
    }
    void TearDown() override { com_free(port); }
    void use(uint8_t kind, int handle, const char* path) {
        LinkSpec where{};
        where.kind = kind;
        where.handle = handle;
        if (path) snprintf(where.path, sizeof where.path, "%s", path);
        com_set_link(port, &where);
    }
};

TEST_P(LinkPosixTest, CookedPseudoTerminalIsMadeRawAndGivenBack) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    termios before{};
    tcgetattr(slave, &before);
    ASSERT_TRUE(before.c_lflag & ICANON);

    use(LINK_DEVICE, -1, name);
    com_set_speed(port, 115200);
    ASSERT_EQ(com_open(port), COM_OK);
    termios now{};
    tcgetattr(slave, &now);
    EXPECT_FALSE(now.c_lflag & (ICANON | ECHO)) << "no echo, no line buffering";
    EXPECT_FALSE(now.c_oflag & OPOST) << "bytes go out unchanged";
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B115200));

    com_send_buffer(port, reinterpret_cast<const uint8_t*>("menu\n\r"), 6);
    com_flush(port);
    EXPECT_EQ(read_some(master, 6), "menu\n\r");

    // Enter as CR LF, CR NUL and CR, with a split between CR and LF.
    write_all(master, std::string("a\r\nb\r", 5));
    EXPECT_EQ(receive_all(port, 4), "a\rb\r");
    write_all(master, std::string("\0c\r", 3));
    EXPECT_EQ(receive_all(port, 2), "c\r");

    com_close(port);
    tcgetattr(slave, &now);
    EXPECT_TRUE(now.c_lflag & ICANON) << "the terminal's modes come back";
    close(master);
    close(slave);
}

TEST_P(LinkPosixTest, ClosingThePseudoTerminalIsALostCarrier) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    use(LINK_DEVICE, -1, name);
    ASSERT_EQ(com_open(port), COM_OK);
    close(slave);  // only the door holds the terminal now
    EXPECT_TRUE(carrier_of(port));
    write_all(master, "x");
    EXPECT_EQ(receive_all(port, 1), "x");
    close(master);
    EXPECT_TRUE(carrier_goes(port));
}

TEST_P(LinkPosixTest, InheritedSocketCarriesBytesAndHangsUpOnDtrDrop) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int flags = fcntl(sv[0], F_GETFL);
    use(LINK_HANDLE, sv[0], nullptr);
    ASSERT_EQ(com_open(port), COM_OK);
    com_set_dtr(port, true);

    write_all(sv[1], "E\r\0");
    EXPECT_EQ(receive_all(port, 2), "E\r");
    uint8_t b = 0x42;
    EXPECT_EQ(com_receive(port, &b, false), COM_NO_BYTE);
    EXPECT_EQ(b, 0x42);
    com_send_byte(port, '>');
    com_flush(port);
    EXPECT_EQ(read_some(sv[1], 1), ">");
    EXPECT_TRUE(carrier_of(port));

    com_close(port);
    EXPECT_EQ(fcntl(sv[0], F_GETFL), flags) << "left open, its flags as found";
    ASSERT_EQ(com_open(port), COM_OK) << "opens again after a spawned program";
    com_set_dtr(port, false);
    EXPECT_TRUE(carrier_goes(port));
    char c;
    EXPECT_EQ(read(sv[1], &c, 1), 0) << "the caller's side sees the hang-up";
    close(sv[0]);
    close(sv[1]);
}

// A raw telnet socket: a NAWS report of 13 x 10 (a CR and an LF among its
// bytes) sets the size, and the caller's CR LF after it is one Enter.
TEST_P(LinkPosixTest, TelnetSizesWithCrAndLfBytesSurviveTheConnection) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    connect_settings.telnet = true;
    use(LINK_HANDLE, sv[0], nullptr);
    ASSERT_EQ(com_open(port), COM_OK);
    const uint8_t width_before = door_control.screen_width;
    write_all(sv[1], std::string("\xFF\xFA\x1F\0\x0D\0\x0A\xFF\xF0x\r\n", 12));
    if (GetParam() == COM_METHOD_UART) {
        // The line pump reads the report on its own thread: the size is
        // applied only when the main thread receives, never by the pump.
        int16_t waiting = 0;
        for (int i = 0; i < 200 && waiting == 0; ++i) {
            com_rx_available(port, &waiting);
            if (waiting == 0) poll(nullptr, 0, 5);
        }
        ASSERT_GT(waiting, 0);
        EXPECT_EQ(door_control.screen_width, width_before);
    }
    EXPECT_EQ(receive_all(port, 2), "x\r");
    EXPECT_EQ(door_control.screen_width, 13);
    EXPECT_EQ(door_control.screen_length, 10);
    com_close(port);
    close(sv[0]);
    close(sv[1]);
}

TEST_P(LinkPosixTest, PeerClosingTheSocketIsALostCarrier) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    use(LINK_HANDLE, sv[0], nullptr);
    ASSERT_EQ(com_open(port), COM_OK);
    close(sv[1]);
    EXPECT_TRUE(carrier_goes(port));
    // Output to a caller who has gone does not hang the door.
    std::string text(100000, 'o');
    for (int i = 0; i < 3; ++i)
        com_send_buffer(port, reinterpret_cast<const uint8_t*>(text.data()), 60000);
    close(sv[0]);
}

TEST_P(LinkPosixTest, EndOfFileOnAPipeIsALostCarrier) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    use(LINK_HANDLE, p[0], nullptr);
    ASSERT_EQ(com_open(port), COM_OK);
    write_all(p[1], "q");
    close(p[1]);
    EXPECT_EQ(receive_all(port, 1), "q");
    EXPECT_TRUE(carrier_goes(port));
    close(p[0]);
}

TEST_P(LinkPosixTest, ADeviceThatDoesNotExistCannotBeOpened) {
    use(LINK_DEVICE, -1, "/dev/no-such-serial-port");
    EXPECT_EQ(com_open(port), COM_NO_METHOD);
    EXPECT_FALSE(port->is_open);
}

INSTANTIATE_TEST_SUITE_P(Methods, LinkPosixTest,
                         testing::Values(uint16_t{COM_METHOD_DRIVER}, uint16_t{COM_METHOD_UART}),
                         [](const testing::TestParamInfo<uint16_t>& info) {
                             return info.param == COM_METHOD_DRIVER ? std::string("Driver")
                                                                    : std::string("Uart");
                         });

}  // namespace
