// The emulated 16550 UART: its registers, FIFOs and interrupt logic, with a
// line side of two staging buffers that the machine exchanges with the
// caller's connection.
//
// Principles of operation
// - The line is infinitely fast: a byte written to the transmitter moves to
//   the line at once while the line buffer has room, and the receiver refills
//   from the line at once while the FIFO has room and RTS is up (the far end
//   obeys RTS). So the driver sees "transmitter empty" again right after each
//   byte, and the character time-out as soon as the line has nothing more.
// - Interrupt identification follows the 16550's priorities: line status,
//   received data (or character time-out, 0x0C), transmitter empty, modem
//   status. Reading IIR clears a transmitter-empty interrupt it reports;
//   reading MSR clears the change bits.
// - `emu_uart_irq` is the UART's interrupt output, gated by OUT2.
// - No locking here: the machine calls these under its bus lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

constexpr size_t EMU_LINE_SIZE = 4096;

// Bytes between the UART and the caller's connection.
struct EmuLine {
    uint8_t in[EMU_LINE_SIZE]{};     // received from the connection, not yet in the UART
    size_t in_pos{};
    size_t in_len{};
    uint8_t out[EMU_LINE_SIZE]{};    // sent by the UART, not yet written to the connection
    size_t out_len{};
};

constexpr int EMU_FIFO_SIZE = 16;

struct EmuUart {
    uint8_t rx_fifo[EMU_FIFO_SIZE]{};
    int rx_head{};
    int rx_count{};
    uint8_t tx_fifo[EMU_FIFO_SIZE]{};
    int tx_head{};
    int tx_count{};
    uint8_t ier{};
    uint8_t lcr{};
    uint8_t mcr{};
    uint8_t lsr_errors{};
    uint8_t msr{};
    uint8_t scr{};
    uint8_t dll{0x0C};               // 9600 bps at power-on
    uint8_t dlm{};
    uint8_t fcr{};                   // last value written to the FIFO control register
    uint32_t fcr_writes{};           // how often it was written
    bool fifo_enabled{};
    int trigger{1};
    bool thre_pending{true};
    EmuLine* line{};
};

// Register read and write by offset 0 to 7.
uint8_t emu_uart_read(EmuUart* uart, int reg);
void emu_uart_write(EmuUart* uart, int reg, uint8_t value);
// Modem inputs as the connection reports them.
void emu_uart_set_modem(EmuUart* uart, bool cts, bool dsr, bool dcd);
// Moves bytes between the line buffers and the FIFOs.
void emu_uart_pump(EmuUart* uart);
// The interrupt output: an enabled cause is pending and OUT2 is up.
bool emu_uart_irq(const EmuUart* uart);
// Divisor latch value.
uint16_t emu_uart_divisor(const EmuUart* uart);

}  // namespace tessaline::detail
