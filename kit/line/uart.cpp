// The direct UART driver.
#include "kit/line/uart.h"

#include <atomic>
#include <new>

#include "kit/line/com_internal.h"

namespace tessaline::detail {

// UART register bits.
constexpr uint8_t IER_RX = 0x01, IER_TX = 0x02, IER_MS = 0x08;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t MSR_DCTS = 0x01, MSR_CTS = 0x10, MSR_DCD = 0x80;
constexpr uint8_t FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint32_t UART_CLOCK = 115200;  // divisor 1

static UartState uart;

// Counts shared with the handler: stored and read as whole 16-bit values.
static int16_t load(int16_t& v) { return std::atomic_ref<int16_t>(v).load(std::memory_order_relaxed); }
// Takes an int so that callers can pass sums such as held + 1; the narrowing happens here. A load
// followed by a store is not one atomic step, so main-line code that changes a count must do it
// between cli and sti.
static void store(int16_t& v, int v2) {
    std::atomic_ref<int16_t>(v).store(static_cast<int16_t>(v2), std::memory_order_relaxed);
}

static uint8_t inp(uint16_t port) { return host.machine->in(port); }
static void outp(uint16_t port, uint8_t value) { host.machine->out(port, value); }
static void cli() { host.machine->cli(); }
static void sti() { host.machine->sti(); }

static bool rts_cts_on() { return uart.flow_bits & 0x02; }

// A ring size as the 16-bit signed counters hold it (at least one byte).
static int16_t ring_size(uint16_t bytes) {
    // Limits the size to 1 through 32767: 0 becomes 1, and 40000 becomes 32767.
    if (bytes == 0) return 1;
    return bytes > 0x7FFF ? int16_t{0x7FFF} : static_cast<int16_t>(bytes);
}

// Deleting null does nothing and the pointers are cleared, so this may be called repeatedly, or
// with only one ring allocated.
static void free_rings() {
    delete[] uart.rx_buffer;
    delete[] uart.tx_buffer;
    uart.rx_buffer = uart.tx_buffer = nullptr;
}

// Each failure returns with both rings freed, before the interrupt controller or the vector is
// changed.
int uart_open(ComPort* port) {
    // Flow control and the RTS thresholds.
    uart.flow_bits = (port->flow_control & COM_FLOW_DEFAULT) ? COM_FLOW_RTS_CTS : port->flow_control;
    uart.rx_size = ring_size(port->rx_size);
    uart.tx_size = ring_size(port->tx_size);
    // A ring of 4096 gives a high mark of 3072 and a low mark of 1024. The gap keeps RTS from
    // toggling on each byte.
    uart.rx_high = static_cast<int16_t>(uart.rx_size * 3 / 4);
    uart.rx_low = static_cast<int16_t>(uart.rx_size / 4);

    // The rings.
    free_rings();
    uart.tx_buffer = new (std::nothrow) uint8_t[uart.tx_size];
    uart.rx_buffer = new (std::nothrow) uint8_t[uart.rx_size];
    if (!uart.tx_buffer || !uart.rx_buffer) {
        free_rings();
        return COM_NO_MEMORY;
    }

    // Addresses.
    if (port->address == 0) {
        free_rings();
        return COM_NO_ADDRESS;
    }
    uint16_t base = port->address;
    uart.data_port = base;
    uart.ier_port = static_cast<uint16_t>(base + 1);
    // One address, two registers: reading gives the interrupt identification, writing sets the
    // FIFO control.
    uart.iir_port = static_cast<uint16_t>(base + 2);
    uart.lcr_port = static_cast<uint16_t>(base + 3);
    uart.mcr_port = static_cast<uint16_t>(base + 4);
    uart.lsr_port = static_cast<uint16_t>(base + 5);
    uart.msr_port = static_cast<uint16_t>(base + 6);
    uint8_t irq = port->irq & 0x0F;
    if (irq < 8) {
        // First controller: IRQ 4 gives vector 0x0C and mask bit 0x10. A zero second EOI port
        // means that one EOI is enough.
        uart.vector = static_cast<uint8_t>(irq + 0x08);
        uart.irq_bit = static_cast<uint8_t>(1u << irq);
        uart.pic_mask_port = 0x21;
        uart.pic_eoi_port = 0x20;
        uart.pic_eoi2_port = 0;
    } else {
        // Second controller: IRQ 10 gives vector 0x72 and mask bit 0x04. It reaches the processor
        // through the first, so both need an EOI.
        uart.vector = static_cast<uint8_t>(irq + 0x68);
        uart.irq_bit = static_cast<uint8_t>(1u << (irq - 8));
        uart.pic_mask_port = 0xA1;
        uart.pic_eoi_port = 0xA0;
        uart.pic_eoi2_port = 0x20;
    }

    // Is there a UART? Its interrupt enable register must read back 0.
    uart.saved_ier = inp(uart.ier_port);
    outp(uart.ier_port, 0);
    if (inp(uart.ier_port) != 0) {
        free_rings();
        return COM_NO_UART;
    }

    // CTS as the modem holds it now.
    if (rts_cts_on()) uart.cts_blocked = (inp(uart.msr_port) & MSR_CTS) ? 0 : 1;

    // Keep the IRQ masked during set-up; empty both rings.
    cli();
    uart.saved_pic_mask = inp(uart.pic_mask_port);
    outp(uart.pic_mask_port, static_cast<uint8_t>(uart.saved_pic_mask | uart.irq_bit));
    uart_flush_tx();
    uart_flush_rx();
    sti();

    // The handler.
    uart.saved_vector = host.machine->get_vector(uart.vector);
    // Installed once the rings exist and before the IRQ is unmasked, because the handler uses the
    // rings without checking them for null.
    host.machine->set_vector(uart.vector, uart_isr);

    // Line format.
    outp(uart.lcr_port, port->line_control);

    // RTS and OUT2 on, DTR as found; the FIFOs.
    cli();
    uart.saved_mcr = inp(uart.mcr_port);
    // On PC hardware OUT2 gates the UART's interrupt line, so the handler would get no interrupts
    // without it. Keeping DTR avoids a drop that many modems take as a hang-up.
    outp(uart.mcr_port, static_cast<uint8_t>((uart.saved_mcr & MCR_DTR) | MCR_RTS | MCR_OUT2));
    if (port->fifo_control & 0x01) {
        uart.fcr_value = port->fifo_control;
        outp(uart.iir_port, uart.fcr_value);
        // The top two bits read back set when the FIFOs are working. A chip without them gives 0,
        // and the flushes then leave the FIFO control register alone.
        uart.fifo_active = inp(uart.iir_port) & 0xC0;
    }
    sti();

    // Received data and modem status interrupts.
    outp(uart.ier_port, IER_RX | IER_MS);

    // Unmask the IRQ.
    cli();
    // The mask is read afresh, so only this IRQ's bit changes.
    outp(uart.pic_mask_port, static_cast<uint8_t>(inp(uart.pic_mask_port) & ~uart.irq_bit));
    sti();

    // Speed, when 115200 is a multiple of it.
    if (port->speed != 0 && UART_CLOCK % port->speed == 0) {
        // A speed of 38400 gives divisor 3; 300 gives 384, sent as low byte 0x80 and high byte
        // 0x01. A speed that does not divide evenly leaves the divisor as it was, without an
        // error.
        uint32_t divisor = UART_CLOCK / port->speed;
        cli();
        // While DLAB is set, the data and interrupt-enable addresses reach the divisor latch
        // instead. Interrupts stay off so that the handler cannot use those ports meanwhile.
        outp(uart.lcr_port, static_cast<uint8_t>(inp(uart.lcr_port) | LCR_DLAB));
        outp(uart.data_port, static_cast<uint8_t>(divisor & 0xFF));
        outp(uart.ier_port, static_cast<uint8_t>(divisor >> 8));
        outp(uart.lcr_port, static_cast<uint8_t>(inp(uart.lcr_port) & ~LCR_DLAB));
        sti();
    }
    return COM_OK;
}

void uart_close(ComPort*) {
    outp(uart.mcr_port, uart.saved_mcr);
    outp(uart.ier_port, uart.saved_ier);
    cli();
    uint8_t mask = inp(uart.pic_mask_port);
    // Only our bit goes back to its saved value. With bit 0x10, a saved mask of 0xB8 and a current
    // one of 0xA8 give 0xB8; the other bits keep their present state.
    mask = static_cast<uint8_t>((mask & ~uart.irq_bit) | (uart.saved_pic_mask & uart.irq_bit));
    outp(uart.pic_mask_port, mask);
    sti();
    host.machine->set_vector(uart.vector, uart.saved_vector);
    // The handler can no longer run: the rings go.
    free_rings();
    uart.rx_size = uart.tx_size = 0;
    store(uart.rx_count, 0);
    store(uart.tx_count, 0);
}

// Serves every pending cause before the EOI. The PC's interrupt controller is normally
// edge-triggered, so a cause left pending could hold the line high and block later interrupts.
void uart_isr() {
    for (;;) {
        uint8_t iir = inp(uart.iir_port);
        if (iir & 0x01) break;
        // The mask drops bit 0x08, so a FIFO time-out (0x0C) lands in the received-data case 0x04.
        switch (iir & 0x06) {
        case 0x00: {  // modem status
            uint8_t msr = inp(uart.msr_port);
            if (rts_cts_on() && (msr & MSR_DCTS)) {
                if (msr & MSR_CTS) {
                    uart.cts_blocked = 0;
                    // With the transmitter already empty, enabling its interrupt raises one at
                    // once, which restarts sending.
                    if (load(uart.tx_count) > 0)
                        outp(uart.ier_port, static_cast<uint8_t>(inp(uart.ier_port) | IER_TX));
                } else {
                    uart.cts_blocked = 1;
                }
            }
            break;
        }
        case 0x02:  // transmitter empty
            if (load(uart.tx_count) <= 0 || uart.cts_blocked) {
                // Left enabled with nothing to send, this interrupt would serve no purpose; the
                // send functions or the return of CTS enable it again.
                outp(uart.ier_port, static_cast<uint8_t>(inp(uart.ier_port) & ~IER_TX));
            } else if (inp(uart.lsr_port) & LSR_THRE) {
                outp(uart.data_port, uart.tx_buffer[uart.tx_tail]);
                if (++uart.tx_tail >= uart.tx_size) uart.tx_tail = 0;
                store(uart.tx_count, load(uart.tx_count) - 1);
            }
            break;
        case 0x04: {  // received data, or the FIFO's character time-out
            // The byte is read even when the ring is full, since the read clears the interrupt; a
            // byte with no room is dropped.
            uint8_t b = inp(uart.data_port);
            int16_t held = load(uart.rx_count);
            // `held` excludes the new byte: with a high mark of 3072, RTS drops as byte 3073
            // arrives.
            if (held >= uart.rx_high && rts_cts_on())
                outp(uart.mcr_port, static_cast<uint8_t>(inp(uart.mcr_port) & ~MCR_RTS));
            if (held < uart.rx_size) {
                uart.rx_buffer[uart.rx_head] = b;
                if (++uart.rx_head >= uart.rx_size) uart.rx_head = 0;
                store(uart.rx_count, held + 1);
            }
            break;
        }
        default:  // line status: read and ignored
            // Reading the register clears this cause; otherwise the loop would meet it again.
            inp(uart.lsr_port);
            break;
        }
    }
    outp(uart.pic_eoi_port, PIC_EOI);
    if (uart.pic_eoi2_port) outp(uart.pic_eoi2_port, PIC_EOI);
}

int uart_send_byte(ComPort* port, uint8_t byte) {
    while (load(uart.tx_count) >= uart.tx_size) {
        com_idle(port);
        // The handler may have made room during com_idle, so the count is checked again before
        // sleeping.
        if (load(uart.tx_count) >= uart.tx_size) host.machine->wait(COM_TICK_MS);
    }
    cli();
    uart.tx_buffer[uart.tx_head] = byte;
    if (++uart.tx_head >= uart.tx_size) uart.tx_head = 0;
    store(uart.tx_count, load(uart.tx_count) + 1);
    // Starts an idle transmitter. If CTS is blocked, the handler switches the interrupt off again
    // and the byte stays in the ring.
    outp(uart.ier_port, static_cast<uint8_t>(inp(uart.ier_port) | IER_TX));
    sti();
    return COM_OK;
}

// Copies as much as fits on each pass, then idles until the rest can follow. A full ring gives n =
// 0, so that pass copies nothing.
int uart_send_buffer(ComPort* port, const uint8_t* bytes, uint16_t length) {
    uint16_t left = length;
    while (left > 0) {
        cli();
        int room = uart.tx_size - load(uart.tx_count);
        int n = left < room ? left : room;
        // The copy may wrap. With size 10, head 7 and n = 5, three bytes go to 7-9 and two to 0-1,
        // and head becomes 12 - 10 = 2.
        int first = uart.tx_size - uart.tx_head;
        if (first > n) first = n;
        for (int i = 0; i < first; ++i) uart.tx_buffer[uart.tx_head + i] = bytes[i];
        for (int i = first; i < n; ++i) uart.tx_buffer[i - first] = bytes[i];
        int head = uart.tx_head + n;
        if (head >= uart.tx_size) head -= uart.tx_size;
        uart.tx_head = static_cast<int16_t>(head);
        store(uart.tx_count, load(uart.tx_count) + n);
        outp(uart.ier_port, static_cast<uint8_t>(inp(uart.ier_port) | IER_TX));
        sti();
        bytes += n;
        left = static_cast<uint16_t>(left - n);
        if (left > 0) {
            com_idle(port);
            if (load(uart.tx_count) >= uart.tx_size) host.machine->wait(COM_TICK_MS);
        }
    }
    return COM_OK;
}

// Without `wait`, an empty ring returns COM_NO_BYTE and leaves *byte unchanged.
int uart_receive(ComPort* port, uint8_t* byte, bool wait) {
    if (!wait) {
        if (load(uart.rx_count) == 0) {
            host.machine->wait(0);  // takes the wake-up this check answers
            if (load(uart.rx_count) == 0) return COM_NO_BYTE;
        }
    } else {
        while (load(uart.rx_count) == 0) {
            com_idle(port);
            if (load(uart.rx_count) == 0) host.machine->wait(COM_TICK_MS);
        }
    }
    // The handler also changes rx_count; an arrival between this load and store would otherwise be
    // lost from the count.
    cli();
    *byte = uart.rx_buffer[uart.rx_tail];
    if (++uart.rx_tail >= uart.rx_size) uart.rx_tail = 0;
    store(uart.rx_count, load(uart.rx_count) - 1);
    sti();
    if (rts_cts_on() && load(uart.rx_count) <= uart.rx_low) {
        cli();
        outp(uart.mcr_port, static_cast<uint8_t>(inp(uart.mcr_port) | MCR_RTS));
        sti();
    }
    return COM_OK;
}

int16_t uart_rx_available() { return load(uart.rx_count); }
// Counts the ring only; at 0 the UART may still be sending its last bytes.
int16_t uart_tx_pending() { return load(uart.tx_count); }

void uart_flush_tx() {
    cli();
    // The saved control value is combined with the clear bit so that the FIFOs keep their
    // settings.
    if (uart.fifo_active) outp(uart.iir_port, static_cast<uint8_t>(uart.fcr_value | FCR_CLEAR_TX));
    uart.tx_head = uart.tx_tail = 0;
    store(uart.tx_count, 0);
    sti();
}

void uart_flush_rx() {
    cli();
    if (uart.fifo_active) outp(uart.iir_port, static_cast<uint8_t>(uart.fcr_value | FCR_CLEAR_RX));
    uart.rx_head = uart.rx_tail = 0;
    store(uart.rx_count, 0);
    // RTS may have dropped while the ring was filling, and an emptied ring offers no read that
    // would raise it again.
    if (rts_cts_on()) outp(uart.mcr_port, static_cast<uint8_t>(inp(uart.mcr_port) | MCR_RTS));
    sti();
}

void uart_set_dtr(bool on) {
    // The handler changes RTS in this same register, so the read and write must not be split by an
    // interrupt.
    cli();
    uint8_t mcr = inp(uart.mcr_port);
    outp(uart.mcr_port, static_cast<uint8_t>(on ? (mcr | MCR_DTR) : (mcr & ~MCR_DTR)));
    sti();
}

bool uart_carrier() { return inp(uart.msr_port) & MSR_DCD; }

const UartState* uart_state() { return &uart; }

// Touches no register or vector, so an open port must go through uart_close first. It also forgets
// fifo_active, which closing keeps.
void uart_reset() {
    free_rings();
    uart = UartState{};
}

}  // namespace tessaline::detail
