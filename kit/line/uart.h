// The direct UART driver: an 8250-family UART (16550 FIFOs when present)
// driven through its registers, with the kit's own interrupt handler,
// receive and transmit rings and RTS/CTS flow control.
//
// Principles of operation
// - Port input/output, the interrupt mask (cli/sti) and the interrupt vector
//   table are the platform's (host.machine). The handler `uart_isr` moves
//   bytes between the UART and the rings; the main line touches the ring
//   indexes and the interrupt-enable and modem-control registers only with
//   interrupts off, and reads single counts without masking.
// - One port at a time: the driver's state is one static record.
// - RTS drops when a byte arrives while three quarters of the receive ring
//   are held, and rises when a read leaves a quarter or less. While the modem
//   holds CTS low, transmission pauses (transmitter interrupts off) and
//   resumes from the handler when CTS returns.
// - The ring storage is allocated at opening and released at closing.
#pragma once

#include <cstdint>

#include "kit/line/com_port.h"

namespace tessaline::detail {

struct UartState {
    uint16_t data_port{}, ier_port{}, iir_port{}, lcr_port{}, mcr_port{}, lsr_port{}, msr_port{};
    uint8_t vector{};
    uint8_t irq_bit{};
    uint16_t pic_mask_port{};
    uint16_t pic_eoi_port{};
    uint16_t pic_eoi2_port{};
    uint8_t saved_ier{}, saved_mcr{}, saved_pic_mask{};
    IsrFn saved_vector{};
    uint8_t fcr_value{};
    uint8_t fifo_active{};          // FIFOs working (program-wide: kept across openings)
    uint8_t flow_bits{};            // 0x02 = RTS/CTS on
    uint8_t cts_blocked{};
    uint8_t* rx_buffer{};
    int16_t rx_size{}, rx_head{}, rx_tail{}, rx_count{};
    int16_t rx_high{}, rx_low{};
    uint8_t* tx_buffer{};
    int16_t tx_size{}, tx_head{}, tx_tail{}, tx_count{};
};

// The UART branch of com_open: 0, or 2 (buffers), 6 (address 0), 7 (no UART).
int uart_open(ComPort* port);
// The UART branch of com_close: registers, mask bit and vector as found.
void uart_close(ComPort* port);
// The interrupt handler.
void uart_isr();

int uart_send_byte(ComPort* port, uint8_t byte);
int uart_send_buffer(ComPort* port, const uint8_t* bytes, uint16_t length);
int uart_receive(ComPort* port, uint8_t* byte, bool wait);
int16_t uart_rx_available();
int16_t uart_tx_pending();
void uart_flush_tx();
void uart_flush_rx();
void uart_set_dtr(bool on);
bool uart_carrier();

// The driver's state (tests).
const UartState* uart_state();
void uart_reset();

}  // namespace tessaline::detail
