// The emulated 16550 and 8259 pair on their own: register behaviour the
// direct UART driver relies on.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/tessaline.h"
#include "kit/platform/emu_pic.h"
#include "kit/platform/emu_uart.h"

namespace {

// Drives the emulated UART and the interrupt controller pair through their registers and checks
// what a driver would read back. The helper joins a line to a UART and starts with OUT2 up,
// because OUT2 gates the interrupt output. Bytes reach the receiver by being appended to the
// line's input and pumped. Many register reads clear the state they report, so the order of reads
// within a test is part of what it checks.
struct Uart {
    EmuLine line{};
    EmuUart u{};
    Uart() {
        u.line = &line;
        u.mcr = 0x0B;  // DTR, RTS, OUT2
    }
    void arrive(const char* bytes) {
        size_t n = strlen(bytes);
        memcpy(line.in + line.in_len, bytes, n);
        line.in_len += n;
        emu_uart_pump(&u);
    }
    // The mask drops the FIFO-enabled bits (0xC0), so the same cause values compare with FIFOs on
    // or off. The read itself clears a transmitter-empty cause, so two calls in a row can differ.
    uint8_t iir() { return emu_uart_read(&u, 2) & 0x0F; }
};

TEST(EmuUartTest, InterruptCausesComeInPriorityOrder) {
    Uart t;
    emu_uart_write(&t.u, 1, 0x0F);  // every cause enabled
    emu_uart_set_modem(&t.u, true, true, true);
    t.arrive("x");
    t.u.lsr_errors = 0x02;  // an overrun
    EXPECT_EQ(t.iir(), 0x06) << "line status first";
    emu_uart_read(&t.u, 5);
    EXPECT_EQ(t.iir(), 0x04) << "then received data";
    emu_uart_read(&t.u, 0);
    EXPECT_EQ(t.iir(), 0x02) << "then transmitter empty (cleared by this read)";
    EXPECT_EQ(t.iir(), 0x00) << "then modem status";
    EXPECT_TRUE(emu_uart_irq(&t.u));
    // 0xB0 is the present state, DCD 0x80, DSR 0x20 and CTS 0x10; 0x0B holds their change bits.
    // This read ends the modem cause.
    EXPECT_EQ(emu_uart_read(&t.u, 6), 0xB0 | 0x0B) << "CTS, DSR, DCD with their change bits";
    EXPECT_EQ(t.iir(), 0x01) << "nothing pending";
    EXPECT_FALSE(emu_uart_irq(&t.u));
}

TEST(EmuUartTest, FifoTriggerLevelsAndTheCharacterTimeOut) {
    struct Case {
        uint8_t fcr;
        int trigger;
    };
    for (Case c : {Case{0x01, 1}, Case{0x41, 4}, Case{0x81, 8}, Case{0xC1, 14}}) {
        Uart t;
        emu_uart_write(&t.u, 2, c.fcr);
        emu_uart_write(&t.u, 1, 0x01);
        EXPECT_EQ(t.u.trigger, c.trigger);
        EXPECT_EQ(emu_uart_read(&t.u, 2) & 0xC0, 0xC0) << "FIFOs enabled";
        t.arrive("abcdefghijklmnopqrst");  // 20 bytes: 16 in the FIFO
        EXPECT_EQ(t.u.rx_count, 16);
        EXPECT_EQ(t.iir(), 0x04) << "at or above the trigger level";
        // Sixteen reads would leave the four bytes that did not fit; twenty empty the line too, so
        // the next two bytes are counted from zero.
        for (int i = 0; i < 20; ++i) emu_uart_read(&t.u, 0);
        EXPECT_EQ(t.iir(), 0x01);
        t.arrive("ab");
        EXPECT_EQ(t.iir(), c.trigger <= 2 ? 0x04 : 0x0C) << "below the trigger: time-out";
    }
}

TEST(EmuUartTest, TransmitterEmptyAndOut2) {
    Uart t;
    EXPECT_EQ(t.iir(), 0x01);
    emu_uart_write(&t.u, 1, 0x02);
    EXPECT_EQ(t.iir(), 0x02) << "enabling it while empty raises it";
    EXPECT_EQ(t.iir(), 0x01);
    emu_uart_write(&t.u, 0, 'A');
    EXPECT_EQ(t.line.out_len, 1u);
    EXPECT_EQ(t.line.out[0], 'A');
    EXPECT_EQ(emu_uart_read(&t.u, 5) & 0x60, 0x60);
    t.u.mcr = 0x03;  // OUT2 down
    emu_uart_write(&t.u, 0, 'B');
    EXPECT_FALSE(emu_uart_irq(&t.u)) << "OUT2 gates the interrupt line";
    t.u.mcr = 0x0B;
    EXPECT_TRUE(emu_uart_irq(&t.u));
}

TEST(EmuUartTest, DivisorLatchBehindDlab) {
    Uart t;
    // Bit 0x80 turns offsets 0 and 1 into the divisor's low and high bytes, here 0x00 * 256 + 0x02
    // = 2.
    emu_uart_write(&t.u, 3, 0x83);
    emu_uart_write(&t.u, 0, 0x02);
    emu_uart_write(&t.u, 1, 0x00);
    emu_uart_write(&t.u, 3, 0x03);
    EXPECT_EQ(emu_uart_divisor(&t.u), 2);
    EXPECT_EQ(t.line.out_len, 0u) << "no byte sent";
    EXPECT_EQ(t.u.ier, 0) << "interrupt enable untouched";
}

TEST(EmuUartTest, RtsDownHoldsTheLine) {
    Uart t;
    t.u.mcr = 0x09;
    t.arrive("xy");
    EXPECT_EQ(t.u.rx_count, 0);
    // The register write alone lets the waiting byte in; no pump call follows.
    emu_uart_write(&t.u, 4, 0x0B);
    EXPECT_EQ(t.u.rx_count, 1) << "no FIFO: one byte at a time";
}

TEST(EmuPicTest, EdgeMaskPriorityAndEndOfInterrupt) {
    EmuPic pic;
    emu_pic_write(&pic, 0x21, 0x00);
    emu_pic_write(&pic, 0xA1, 0x00);
    emu_pic_set_line(&pic, 4, true);
    emu_pic_set_line(&pic, 3, true);
    EXPECT_EQ(emu_pic_acknowledge(&pic), 0x0B) << "IRQ 3 before IRQ 4";
    EXPECT_EQ(emu_pic_acknowledge(&pic), -1) << "IRQ 4 waits while 3 is in service";
    emu_pic_write(&pic, 0x20, 0x20);
    EXPECT_EQ(emu_pic_acknowledge(&pic), 0x0C);
    emu_pic_write(&pic, 0x20, 0x20);
    EXPECT_EQ(emu_pic_acknowledge(&pic), -1) << "a line held high asks once";

    emu_pic_write(&pic, 0xA1, 0x04);
    emu_pic_set_line(&pic, 10, true);
    EXPECT_EQ(emu_pic_acknowledge(&pic), -1) << "masked";
    emu_pic_write(&pic, 0xA1, 0x00);
    EXPECT_EQ(emu_pic_acknowledge(&pic), 0x72);
    EXPECT_EQ(pic.chip[0].isr, 0x04) << "the cascade is in service on the master";
    // An interrupt through the cascade is in service on both chips, so each needs its own end of
    // interrupt.
    emu_pic_write(&pic, 0xA0, 0x20);
    emu_pic_write(&pic, 0x20, 0x20);
    EXPECT_EQ(pic.chip[0].isr | pic.chip[1].isr, 0);
}

}  // namespace
