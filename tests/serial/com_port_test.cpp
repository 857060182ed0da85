// The serial port object: defaults, the address table and IRQ rule, the
// method choice, where the caller is, and the method 1 edge cases.
#include <string>

#include "kit/tessaline.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"
#include "kit/platform/machine.h"
#include "tests/support/fake_serial.h"
#include "tests/support/fakes.h"

namespace {

// Each test gets a newly allocated port on top of the fake serial driver, which records what is
// sent, feeds input and can refuse to open.
class ComPortTest : public KitTest {
protected:
    ComPort* port = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        // The fake is installed before the port exists, so no call in a test can reach a real
        // device.
        fake_serial::install();
        ASSERT_EQ(com_alloc(&port), COM_OK);
        LinkSpec where{};
        com_set_link(port, &where);
    }
    // Several tests leave the port open, so com_free is also what ends an open one.
    void TearDown() override { com_free(port); }
};

TEST_F(ComPortTest, AllocFillsTheDefaults) {
    EXPECT_EQ(port->is_open, 0);
    EXPECT_EQ(port->flow_control, 0x80);
    EXPECT_EQ(port->speed, 0u);
    EXPECT_EQ(port->port_number, 0);
    // Address and IRQ match the table entry for port 0, so the defaults are consistent without a
    // com_set_port call.
    EXPECT_EQ(port->address, 0x3F8);
    EXPECT_EQ(port->irq, 4);
    EXPECT_EQ(port->line_control, 0x03);
    EXPECT_EQ(port->rx_size, 1024);
    EXPECT_EQ(port->tx_size, 1024);
    EXPECT_EQ(port->fifo_control, 0x81);
    EXPECT_EQ(port->method, 0);
    EXPECT_EQ(port->idle_callback, nullptr);
}

TEST_F(ComPortTest, PortNumberGivesAddressAndIrq) {
    struct Case {
        uint8_t n;
        uint16_t address;
        uint8_t irq;
    };
    // Ports 0 and 2 get IRQ 4 and the others 3. Numbers from 8 on have no address and get 0, but
    // still an IRQ.
    const Case cases[] = {
        {0, 0x3F8, 4},  {1, 0x2F8, 3},  {2, 0x3E8, 4},  {3, 0x2E8, 3},  {4, 0x4220, 3},
        {5, 0x4228, 3}, {6, 0x5220, 3}, {7, 0x5228, 3}, {8, 0, 3},      {9, 0, 3},
    };
    for (const Case& c : cases) {
        com_set_port(port, c.n);
        EXPECT_EQ(port->port_number, c.n);
        // The cast makes the message show a number; a uint8_t would be printed as a character.
        EXPECT_EQ(port->address, c.address) << "port " << int(c.n);
        EXPECT_EQ(port->irq, c.irq) << "port " << int(c.n);
    }
    // Port 1 would get 0x2F8 from the table; the word set here replaces it with 0x2E8.
    machine_set_bios_com(1, 0x2E8);  // the BIOS word wins for COM1-COM4
    com_set_port(port, 1);
    EXPECT_EQ(port->address, 0x2E8);
}

TEST_F(ComPortTest, AutomaticMethodUsesTheOperatingSystemsDriver) {
    // The method is still the default 0, so the open has to choose one itself.
    ASSERT_EQ(com_open(port), COM_OK);
    // Starts at a number that is not a method, so a call that stored nothing would be noticed.
    uint16_t method = 9;
    com_get_method(port, &method);
    EXPECT_EQ(method, COM_METHOD_DRIVER);
    EXPECT_TRUE(port->is_open);
    com_close(port);
    EXPECT_FALSE(port->is_open);
}

TEST_F(ComPortTest, OpenResults) {
    fake_serial::fail_open(true);
    // Choosing automatically, by UART or by driver ends the same way when there is no connection,
    // and method 3 below gives that code as well.
    for (uint16_t method : {0, 1, 2}) {
        com_set_method(port, method);
        EXPECT_EQ(com_open(port), COM_NO_METHOD) << "method " << method << ": no connection";
    }
    fake_serial::fail_open(false);
    com_set_method(port, 3);
    EXPECT_EQ(com_open(port), COM_NO_METHOD) << "an unknown method";
    com_set_method(port, COM_METHOD_UART);
    // Port 9 has address 0. The UART method needs an address and refuses it with its own code,
    // while the driver method opens regardless.
    com_set_port(port, 9);
    EXPECT_EQ(com_open(port), COM_NO_ADDRESS);
    com_set_method(port, COM_METHOD_DRIVER);
    EXPECT_EQ(com_open(port), COM_OK) << "port 9 is fine for the operating system's driver";
}

TEST_F(ComPortTest, SpeedTableHasTheHighSpeeds) {
    for (uint32_t bps : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u})
        EXPECT_TRUE(com_speed_supported(bps)) << bps;
    // 14400 and 28800 lie between accepted speeds, so support is decided by exact values and not
    // by a range.
    for (uint32_t bps : {0u, 110u, 14400u, 28800u, 230400u}) EXPECT_FALSE(com_speed_supported(bps)) << bps;
}

TEST_F(ComPortTest, DriverEdgeCases) {
    ASSERT_EQ(com_open(port), COM_OK);
    // A marker value: when no byte is there, the caller's variable must stay as it was.
    uint8_t b = 0x77;
    EXPECT_EQ(com_receive(port, &b, false), COM_NO_BYTE);
    EXPECT_EQ(b, 0x77);
    // A static member function serves as a plain callback and fails the test if it is ever called.
    struct Idle {
        static void call() { ADD_FAILURE() << "no wait for nothing"; }
    };
    com_set_idle_callback(port, Idle::call);
    // With length 0 the null buffer is acceptable, and the call must return without an idle turn.
    EXPECT_EQ(com_send_buffer(port, nullptr, 0), COM_OK);
    EXPECT_EQ(fake_serial::sent(), "");

    fake_serial::feed("ab");
    int16_t n = 0;
    com_rx_available(port, &n);
    // Only a nonzero result is asked for, not the exact count of two bytes.
    EXPECT_NE(n, 0);
    com_purge_input(port);
    com_rx_available(port, &n);
    EXPECT_EQ(n, 0);
}

// The callback takes no arguments, so its count has to live outside the test.
int driver_idles;

// Idle callback of the partial-write test: counts the turns.
void count_idle() { driver_idles++; }

TEST_F(ComPortTest, DriverWaitsForRoomCallingTheIdleCallback) {
    ASSERT_EQ(com_open(port), COM_OK);
    // The fake takes at most 10 bytes per write. Of 95 bytes, nine writes take 10 each and leave a
    // rest, giving nine idle turns; the tenth takes the last 5 and needs no wait.
    fake_serial::set_write_limit(10);
    com_set_idle_callback(port, count_idle);
    std::string text(95, 'x');
    com_send_buffer(port, reinterpret_cast<const uint8_t*>(text.data()), 95);
    com_flush(port);
    EXPECT_EQ(fake_serial::sent(), text);
    EXPECT_EQ(driver_idles, 9) << "one turn for every partial write";
}

// The port was never opened. Sending still reports COM_OK although nothing goes out, and receiving
// returns at once even with true as its last argument. The nonzero start values prove that carrier
// and count are really set to 0.
TEST_F(ComPortTest, DataOperationsOnAClosedPortDoNothing) {
    uint8_t b = 1, carrier = 1;
    int16_t n = 5;
    EXPECT_EQ(com_send_byte(port, 'x'), COM_OK);
    EXPECT_EQ(com_receive(port, &b, true), COM_NO_BYTE);
    com_carrier(port, &carrier);
    EXPECT_EQ(carrier, 0);
    com_tx_pending(port, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fake_serial::sent(), "");
}

TEST_F(ComPortTest, WhereTheCallerIsFollowsTheSettings) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing and change the
        // global connect settings.
        void (*given)();
        uint8_t kind;
        int handle;
        const char* path;
    };
    // Where several settings are given, stdio wins over a handle and a handle over a target. The
    // path is then empty, and the handle is -1 unless the handle itself was chosen. With no
    // settings the device is named after the port number.
    const Case cases[] = {
        {[] {}, LINK_DEVICE, -1, "/dev/ttyS2"},
        {[] { connect_set_device("/dev/ttyUSB0"); }, LINK_DEVICE, -1, "/dev/ttyUSB0"},
        {[] { connect_set_target("2323"); }, LINK_CONNECT, -1, "2323"},
        {[] { connect_set_target("/run/bbs/node1"); }, LINK_CONNECT, -1, "/run/bbs/node1"},
        {[] {
             connect_settings.use_handle = true;
             connect_settings.handle_fd = 5;
             connect_set_target("2323");
         },
         LINK_HANDLE, 5, ""},
        {[] {
             connect_settings.use_stdio = true;
             connect_settings.use_handle = true;
             connect_settings.handle_fd = 5;
         },
         LINK_STDIO, -1, ""},
    };
    com_set_port(port, 2);
    for (const Case& c : cases) {
        // Settings are global, so without the reset one case would leak into the next.
        connect_reset();
        c.given();
        LinkSpec where{};
        com_link_from_settings(port, &where);
        EXPECT_EQ(where.kind, c.kind) << c.path;
        EXPECT_EQ(where.handle, c.handle) << c.path;
        EXPECT_STREQ(where.path, c.path);
    }
}

}  // namespace
