// The direct UART driver on the emulated 16550 and 8259, in manual mode:
// the line pump runs when the test (or the driver's wait) lets it.
#include <string>

#include "kit/tessaline.h"
#include "kit/start/kit_reset.h"
#include "kit/line/com_port.h"
#include "kit/line/uart.h"
#include "kit/platform/machine.h"
#include "tests/support/fake_serial.h"
#include "tests/support/fakes.h"

namespace {

// Counts turns of the idle callback. The test that installs the callback sets this to zero first,
// so the count covers that one send.
int idle_count;

// Idle callback: the modem raises CTS on the third turn.
void cts_after_three_turns() {
    // From the third turn on, each further turn sets CTS high again, which changes nothing.
    if (++idle_count >= 3) fake_serial::set_cts(true);
}

// Gives each test an allocated port set to the UART method but not yet opened, because ring sizes,
// IRQ, FIFO control and flow control are chosen before com_open. Nothing moves on the emulated
// line until line() runs or a driver call waits, so a test can look at the registers between two
// turns.
class UartTest : public KitTest {
protected:
    ComPort* port = nullptr;

    void SetUp() override {
        KitTest::SetUp();
        fake_serial::install();
        ASSERT_EQ(com_alloc(&port), COM_OK);
        com_set_method(port, COM_METHOD_UART);
        LinkSpec where{};
        com_set_link(port, &where);
    }
    void TearDown() override {
        com_free(port);
    }
    // Lets the line run once: bytes move, interrupts are delivered.
    void line() { host.machine->wait(0); }
    // Read straight from the emulated chip, so looking at it adds nothing to the port log. Bit
    // 0x01 is DTR, 0x02 is RTS and 0x08 is OUT2.
    uint8_t mcr() { return machine_uart()->mcr; }
    uint8_t ier() { return machine_uart()->ier; }
    int16_t held() {
        int16_t n = 0;
        com_rx_available(port, &n);
        return n;
    }
    // Bytes still in the transmit ring, the counterpart of held() for output.
    int16_t queued() {
        int16_t n = 0;
        com_tx_pending(port, &n);
        return n;
    }
};

TEST_F(UartTest, BytesTravelBothWays) {
    ASSERT_EQ(com_open(port), COM_OK);
    uint16_t method = 0;
    com_get_method(port, &method);
    EXPECT_EQ(method, COM_METHOD_UART);
    const std::string text = "Welcome to the voting booth\n\r";
    com_send_buffer(port, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
    com_send_byte(port, '!');
    com_flush(port);
    line();
    EXPECT_EQ(fake_serial::sent(), text + "!");
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(ier() & 0x02, 0) << "transmitter interrupts go off once the ring is empty";

    fake_serial::feed("V\r");
    line();
    uint8_t b = 0;
    ASSERT_EQ(com_receive(port, &b, false), COM_OK);
    EXPECT_EQ(b, 'V');
    // Asks to wait, but the CR already lies in the ring, so the call returns at once.
    ASSERT_EQ(com_receive(port, &b, true), COM_OK);
    EXPECT_EQ(b, '\r');
    // A marker value: if an empty receive wrote anything to the byte, the check below would show
    // it.
    b = 0x55;
    EXPECT_EQ(com_receive(port, &b, false), COM_NO_BYTE);
    EXPECT_EQ(b, 0x55) << "the byte is left untouched";
}

TEST_F(UartTest, RtsDropsAtThreeQuartersAndRisesAtAQuarter) {
    // With a ring of 256 the marks are 192 (three quarters) and 64 (one quarter). Between them RTS
    // keeps its last state, so 192 held can go with RTS up and 65 held with RTS down.
    com_set_rx_size(port, 256);
    ASSERT_EQ(com_open(port), COM_OK);
    fake_serial::feed(std::string(192, 'a'));
    line();
    ASSERT_EQ(held(), 192);
    EXPECT_TRUE(mcr() & 0x02) << "192 held: RTS still up";
    fake_serial::feed("b");
    line();
    EXPECT_EQ(held(), 193);
    EXPECT_FALSE(mcr() & 0x02) << "a byte arriving while 192 are held drops RTS";
    // The register changes while the byte is taken in. One more turn carries the new level to the
    // far end.
    line();
    EXPECT_FALSE(fake_serial::rts()) << "RTS reaches the line";

    // These four bytes stay with the far end until RTS rises again. They are what turns 64 held
    // into 68 at the end.
    fake_serial::feed("more");
    line();
    EXPECT_EQ(held(), 193) << "the far end holds off while RTS is down";

    // 128 reads bring 193 down to 65, one byte short of the lower mark.
    uint8_t b;
    while (held() > 65) com_receive(port, &b, false);
    EXPECT_FALSE(mcr() & 0x02) << "65 held: RTS stays down";
    com_receive(port, &b, false);
    EXPECT_EQ(held(), 64);
    EXPECT_TRUE(mcr() & 0x02) << "a read leaving 64 raises RTS";
    line();
    EXPECT_EQ(held(), 68) << "the far end sends again";
}

TEST_F(UartTest, PurgingTheInputRaisesRts) {
    com_set_rx_size(port, 256);
    ASSERT_EQ(com_open(port), COM_OK);
    fake_serial::feed(std::string(200, 'x'));
    line();
    // RTS has to be down already, or the check after the purge would prove nothing.
    ASSERT_FALSE(mcr() & 0x02);
    com_purge_input(port);
    EXPECT_EQ(held(), 0);
    EXPECT_TRUE(mcr() & 0x02);
}

TEST_F(UartTest, AByteArrivingAtAFullRingIsLost) {
    com_set_rx_size(port, 256);
    // With flow control on, RTS would drop at the 193rd byte and the ring would never fill.
    com_set_flow_control(port, 0);  // no RTS/CTS: nothing holds the far end off
    ASSERT_EQ(com_open(port), COM_OK);
    std::string sent;
    // The pattern repeats every 64 bytes. Had the ring given up its 44 oldest bytes for the
    // newest, the text read back would begin at '0' + 44 and not at '0'.
    for (int i = 0; i < 300; ++i) sent += static_cast<char>('0' + i % 64);
    fake_serial::feed(sent);
    line();
    ASSERT_EQ(held(), 256);
    std::string got;
    uint8_t b;
    while (com_receive(port, &b, false) == COM_OK) got += static_cast<char>(b);
    EXPECT_EQ(got, sent.substr(0, 256)) << "the ring keeps what it held";
}

TEST_F(UartTest, CtsLowHoldsOutputInTheRingUntilItReturns) {
    // CTS is low before the port opens, so the driver must read the level while opening; no change
    // of the line would tell it later.
    fake_serial::set_cts(false);
    ASSERT_EQ(com_open(port), COM_OK);
    EXPECT_EQ(uart_state()->cts_blocked, 1);
    com_send_buffer(port, reinterpret_cast<const uint8_t*>("hello"), 5);
    // The flush returns with all five bytes still queued, so low CTS cannot hold the caller here
    // for ever.
    com_flush(port);
    line();
    line();
    EXPECT_EQ(fake_serial::sent(), "");
    EXPECT_EQ(queued(), 5);
    EXPECT_EQ(ier() & 0x02, 0) << "transmitter interrupts off while CTS is low";

    // Only the line runs from here on, so the interrupt handler has to notice CTS and restart the
    // transmitter by itself.
    fake_serial::set_cts(true);  // no main-line call after this
    line();
    line();
    EXPECT_EQ(fake_serial::sent(), "hello");
    EXPECT_EQ(queued(), 0);
}

TEST_F(UartTest, SenderWaitsForRoomCallingTheIdleCallback) {
    // 100 bytes cannot fit in a ring of 16, so the send has to wait. CTS is low and only the
    // callback raises it: a wait that did not call it would never end.
    com_set_tx_size(port, 16);
    ASSERT_EQ(com_open(port), COM_OK);
    fake_serial::set_cts(false);
    // Lets the driver see CTS fall before the send begins.
    line();
    idle_count = 0;
    com_set_idle_callback(port, cts_after_three_turns);
    std::string text(100, 'z');
    com_send_buffer(port, reinterpret_cast<const uint8_t*>(text.data()), 100);
    com_flush(port);
    EXPECT_GE(idle_count, 3);
    line();
    line();
    EXPECT_EQ(fake_serial::sent(), text);
}

TEST_F(UartTest, ZeroLengthSendReturnsAtOnce) {
    ASSERT_EQ(com_open(port), COM_OK);
    struct Idle {
        // A static member of a local struct serves as a plain function pointer, which the callback
        // needs. Being called at all fails the test.
        static void call() { ADD_FAILURE() << "no wait for nothing"; }
    };
    com_set_idle_callback(port, Idle::call);
    EXPECT_EQ(com_send_buffer(port, nullptr, 0), COM_OK);
}

TEST_F(UartTest, SpeedSetsTheDivisorWhen115200IsAMultiple) {
    struct Case {
        uint32_t bps;
        uint16_t divisor;
    };
    // 115200 / 57600 = 2 and 115200 / 2400 = 48. 110 leaves a remainder of 30, and 0 cannot be
    // divided by; both end with 0x0C, the divisor for 9600.
    for (Case c : {Case{57600, 2}, Case{115200, 1}, Case{2400, 48}, Case{110, 0x0C}, Case{0, 0x0C}}) {
        // Each case starts from a fresh kit and chip, so a divisor set by the case before, such as
        // 48, cannot show up in the next.
        kit_reset();
        fake_serial::install();
        ComPort* p = nullptr;
        com_alloc(&p);
        com_set_method(p, COM_METHOD_UART);
        com_set_speed(p, c.bps);
        ASSERT_EQ(com_open(p), COM_OK);
        EXPECT_EQ(emu_uart_divisor(machine_uart()), c.divisor) << c.bps << " bps";
        EXPECT_EQ(machine_uart()->lcr, 0x03) << "DLAB cleared, 8N1";
        com_free(p);
    }
}

TEST_F(UartTest, Irq10UsesTheSlaveController) {
    com_set_irq(port, 10);
    ASSERT_EQ(com_open(port), COM_OK);
    EXPECT_EQ(uart_state()->vector, 0x72);
    EXPECT_EQ(host.machine->get_vector(0x72), &uart_isr);
    EXPECT_EQ(uart_state()->irq_bit, 0x04);
    EXPECT_EQ(host.machine->in(0xA1) & 0x04, 0) << "unmasked while open";

    // Drops the port accesses made while opening, so the end of the log belongs to this one
    // interrupt.
    machine_io_log_clear();
    fake_serial::feed("k");
    line();
    const MachineIo* io = nullptr;
    size_t n = machine_io_log(&io);
    // Keeps n - 2 from wrapping round. The last two writes must be the end-of-interrupt commands,
    // slave first and then master.
    ASSERT_GE(n, 2u);
    EXPECT_EQ(io[n - 2].port, 0xA0);
    EXPECT_EQ(io[n - 2].value, 0x20);
    EXPECT_EQ(io[n - 1].port, 0x20);
    EXPECT_EQ(io[n - 1].value, 0x20);
    EXPECT_EQ(machine_pic()->chip[0].isr, 0) << "both controllers ended the interrupt";
    EXPECT_EQ(machine_pic()->chip[1].isr, 0);
    EXPECT_EQ(held(), 1);

    com_close(port);
    EXPECT_EQ(host.machine->in(0xA1) & 0x04, 0x04) << "mask bit as found";
    EXPECT_NE(host.machine->get_vector(0x72), &uart_isr) << "vector as found";
}

TEST_F(UartTest, Irq4UsesTheMasterOnly) {
    ASSERT_EQ(com_open(port), COM_OK);
    // The master's vectors start at 0x08, so IRQ 4 gives 0x0C and mask bit 1 << 4 = 0x10. A second
    // end-of-interrupt port of 0 means there is no slave to tell.
    EXPECT_EQ(uart_state()->vector, 0x0C);
    EXPECT_EQ(uart_state()->pic_mask_port, 0x21);
    EXPECT_EQ(uart_state()->pic_eoi2_port, 0);
    EXPECT_EQ(host.machine->in(0x21) & 0x10, 0);
    com_close(port);
    EXPECT_EQ(host.machine->in(0x21) & 0x10, 0x10);
}

TEST_F(UartTest, FifoControlZeroLeavesTheFifosAlone) {
    com_set_fifo(port, 0);
    ASSERT_EQ(com_open(port), COM_OK);
    EXPECT_EQ(machine_uart()->fcr_writes, 0u);
    EXPECT_FALSE(machine_uart()->fifo_enabled);
    EXPECT_EQ(uart_state()->fifo_active, 0);
}

TEST_F(UartTest, FifoControlC1EnablesTheFifosWithA14ByteTrigger) {
    com_set_fifo(port, 0xC1);
    ASSERT_EQ(com_open(port), COM_OK);
    EXPECT_TRUE(machine_uart()->fifo_enabled);
    EXPECT_EQ(machine_uart()->trigger, 14);
    // 0xC0 are the two top bits with which a 16550 reports in its interrupt identification
    // register that the FIFOs are on.
    EXPECT_EQ(uart_state()->fifo_active, 0xC0);
    // Bursts below and above the trigger level both arrive whole.
    fake_serial::feed("short");
    line();
    EXPECT_EQ(held(), 5);
    // 40 bytes are more than the 16 the chip's FIFO holds, so the handler has to empty it
    // repeatedly within one turn. 5 + 40 = 45.
    fake_serial::feed(std::string(40, 'q'));
    line();
    EXPECT_EQ(held(), 45);
    com_purge_output(port);
    // 0xC5 is the 0xC1 set above plus 0x04, the transmit FIFO reset bit, so enable and trigger
    // level are kept.
    EXPECT_EQ(machine_uart()->fcr, 0xC5) << "purging output clears the transmit FIFO";
}

TEST_F(UartTest, OpeningFailures) {
    com_set_port(port, 9);
    EXPECT_EQ(port->address, 0);
    EXPECT_EQ(com_open(port), COM_NO_ADDRESS) << "port number 9 has no address";
    EXPECT_FALSE(port->is_open);

    com_set_address(port, 0x2F8);  // nothing is plugged in there
    // Calls the driver directly, so the result checked is its own and not one com_open might
    // choose.
    EXPECT_EQ(uart_open(port), COM_NO_UART);
}

TEST_F(UartTest, ClosingRestoresModemControlAndDtrFollowsTheFlag) {
    ASSERT_EQ(com_open(port), COM_OK);
    EXPECT_EQ(mcr() & 0x0B, 0x0B) << "DTR as found, RTS and OUT2 up";
    com_set_dtr(port, false);
    line();
    EXPECT_FALSE(fake_serial::dtr()) << "dropping DTR reaches the line";
    com_set_dtr(port, true);
    line();
    EXPECT_TRUE(fake_serial::dtr());
    uint8_t carrier = 0;
    com_carrier(port, &carrier);
    EXPECT_TRUE(carrier);
    fake_serial::set_carrier(false);
    line();
    com_carrier(port, &carrier);
    EXPECT_FALSE(carrier);
    com_close(port);
    // 0x03 is DTR and RTS. OUT2, raised while the port was open, is down again.
    EXPECT_EQ(mcr(), 0x03) << "modem control as found";
    EXPECT_EQ(ier(), 0);
}

TEST_F(UartTest, ReopeningAfterCloseWorks) {
    ASSERT_EQ(com_open(port), COM_OK);
    com_close(port);
    ASSERT_EQ(com_open(port), COM_OK);
    com_send_byte(port, 'r');
    com_flush(port);
    line();
    EXPECT_EQ(fake_serial::sent(), "r");
}

TEST_F(UartTest, OutputQueuedAtCloseStillReachesTheCaller) {
    ASSERT_EQ(com_open(port), COM_OK);
    // The fake's write limit keeps the output from leaving in one go. There is no flush and no
    // line() after the send, so com_close itself has to drain the ring before it shuts the driver
    // down.
    fake_serial::set_write_limit(7);
    std::string text(500, 'w');
    com_send_buffer(port, reinterpret_cast<const uint8_t*>(text.data()), 500);
    com_close(port);
    EXPECT_EQ(fake_serial::sent(), text);
}

}  // namespace
