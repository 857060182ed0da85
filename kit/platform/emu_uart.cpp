// The emulated 16550 UART.
#include "kit/platform/emu_uart.h"

namespace tessaline::detail {

// Register offsets and bits.
enum : int { REG_DATA = 0, REG_IER = 1, REG_IIR = 2, REG_LCR = 3, REG_MCR = 4, REG_LSR = 5, REG_MSR = 6, REG_SCR = 7 };
constexpr uint8_t IER_RX = 0x01, IER_TX = 0x02, IER_LS = 0x04, IER_MS = 0x08;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t MCR_RTS = 0x02, MCR_OUT2 = 0x08;

// Cause codes of the interrupt identification register.
constexpr uint8_t IIR_NONE = 0x01, IIR_MS = 0x00, IIR_TX = 0x02, IIR_RX = 0x04, IIR_LS = 0x06, IIR_TIMEOUT = 0x0C;

// Receive FIFO trigger levels by FIFO control bits 7-6.
constexpr int fifo_triggers[4] = {1, 4, 8, 14};

// Without FIFO mode each direction holds a single byte, in the same ring arrays.
static int rx_capacity(const EmuUart* u) { return u->fifo_enabled ? EMU_FIFO_SIZE : 1; }
static int tx_capacity(const EmuUart* u) { return u->fifo_enabled ? EMU_FIFO_SIZE : 1; }

// Highest-priority pending cause, without side effects.
static uint8_t pending_cause(const EmuUart* u) {
    // The order of these tests is the priority: the first enabled cause that is pending hides the
    // rest.
    if ((u->ier & IER_LS) && u->lsr_errors) return IIR_LS;
    // With the FIFO on and a trigger of 8, three waiting bytes report IIR_TIMEOUT at once, with no
    // timer; eight report IIR_RX.
    if ((u->ier & IER_RX) && u->rx_count > 0)
        return (u->fifo_enabled && u->rx_count < u->trigger) ? IIR_TIMEOUT : IIR_RX;
    if ((u->ier & IER_TX) && u->thre_pending) return IIR_TX;
    if ((u->ier & IER_MS) && (u->msr & 0x0F)) return IIR_MS;
    return IIR_NONE;
}

// Moves transmitted bytes to the line while it has room.
static void shift_out(EmuUart* u) {
    // Only going from some bytes to none raises the interrupt, so pumping an idle transmitter does
    // not bring back one the driver has already cleared.
    bool had = u->tx_count > 0;
    while (u->tx_count > 0 && u->line && u->line->out_len < EMU_LINE_SIZE) {
        u->line->out[u->line->out_len++] = u->tx_fifo[u->tx_head];
        u->tx_head = (u->tx_head + 1) % EMU_FIFO_SIZE;
        u->tx_count--;
    }
    if (had && u->tx_count == 0) u->thre_pending = true;
}

// Refills the receiver from the line while the FIFO has room and RTS is up.
static void shift_in(EmuUart* u) {
    if (!u->line || !(u->mcr & MCR_RTS)) return;
    while (u->rx_count < rx_capacity(u) && u->line->in_pos < u->line->in_len) {
        // The ring wraps: with rx_head 14 and rx_count 3 the byte goes to slot 1.
        u->rx_fifo[(u->rx_head + u->rx_count) % EMU_FIFO_SIZE] = u->line->in[u->line->in_pos++];
        u->rx_count++;
    }
    // The indexes return to zero only once everything staged is consumed, which makes the whole
    // buffer free again.
    if (u->line->in_pos == u->line->in_len) u->line->in_pos = u->line->in_len = 0;
}

static void clear_rx(EmuUart* u) { u->rx_head = u->rx_count = 0; }

static void clear_tx(EmuUart* u) {
    u->tx_head = u->tx_count = 0;
    u->thre_pending = true;
}

uint8_t emu_uart_read(EmuUart* u, int reg) {
    switch (reg & 7) {
    case REG_DATA: {
        if (u->lcr & LCR_DLAB) return u->dll;
        uint8_t b = 0;
        if (u->rx_count > 0) {
            b = u->rx_fifo[u->rx_head];
            u->rx_head = (u->rx_head + 1) % EMU_FIFO_SIZE;
            u->rx_count--;
        }
        // The pop made room, so the next staged byte moves up now; an empty receiver reads as 0.
        shift_in(u);
        return b;
    }
    case REG_IER:
        return (u->lcr & LCR_DLAB) ? u->dlm : u->ier;
    case REG_IIR: {
        uint8_t cause = pending_cause(u);
        // When a higher cause is reported, the transmitter interrupt stays pending for a later
        // read.
        if (cause == IIR_TX) u->thre_pending = false;
        return static_cast<uint8_t>(cause | (u->fifo_enabled ? 0xC0 : 0x00));
    }
    case REG_LCR:
        return u->lcr;
    case REG_MCR:
        return u->mcr;
    case REG_LSR: {
        uint8_t v = u->lsr_errors;
        u->lsr_errors = 0;
        if (u->rx_count > 0) v |= 0x01;
        if (u->tx_count == 0) v |= 0x60;
        return v;
    }
    case REG_MSR: {
        uint8_t v = u->msr;
        u->msr &= 0xF0;
        return v;
    }
    default:
        return u->scr;
    }
}

void emu_uart_write(EmuUart* u, int reg, uint8_t value) {
    switch (reg & 7) {
    case REG_DATA:
        if (u->lcr & LCR_DLAB) {
            u->dll = value;
            return;
        }
        // Cleared before shift_out, which sets it again if the byte leaves at once; the other
        // order would lose that interrupt.
        u->thre_pending = false;
        // A byte written while the transmitter is full is dropped.
        if (u->tx_count < tx_capacity(u)) {
            u->tx_fifo[(u->tx_head + u->tx_count) % EMU_FIFO_SIZE] = value;
            u->tx_count++;
        }
        shift_out(u);
        return;
    case REG_IER:
        if (u->lcr & LCR_DLAB) {
            u->dlm = value;
            return;
        }
        // Enabling the transmitter interrupt while it is empty raises it.
        if ((value & IER_TX) && !(u->ier & IER_TX) && u->tx_count == 0) u->thre_pending = true;
        u->ier = value & 0x0F;
        return;
    case REG_IIR: {  // FIFO control
        u->fcr = value;
        u->fcr_writes++;
        bool enable = value & 0x01;
        // A mode change empties both sides, since the capacity switches between 1 and 16; clear_tx
        // also leaves a transmitter interrupt pending.
        if (enable != u->fifo_enabled) {
            clear_rx(u);
            clear_tx(u);
        }
        u->fifo_enabled = enable;
        if (enable) {
            if (value & 0x02) clear_rx(u);
            if (value & 0x04) clear_tx(u);
            // Bits 7-6 give an index of 0 to 3: 0xC1 selects entry 3, a trigger of 14.
            u->trigger = fifo_triggers[value >> 6];
        }
        shift_in(u);
        return;
    }
    case REG_LCR:
        u->lcr = value;
        return;
    case REG_MCR:
        u->mcr = value & 0x1F;
        // Raising RTS lets in bytes held back on the line; dropping it leaves those already in the
        // FIFO readable.
        shift_in(u);
        return;
    case REG_LSR:
    case REG_MSR:
        return;  // read-only here
    default:
        u->scr = value;
        return;
    }
}

void emu_uart_set_modem(EmuUart* u, bool cts, bool dsr, bool dcd) {
    uint8_t lines = static_cast<uint8_t>((cts ? 0x10 : 0) | (dsr ? 0x20 : 0) | (dcd ? 0x80 : 0));
    uint8_t old = u->msr & 0xF0 & ~0x40;
    uint8_t changed = lines ^ old;
    // Unread change bits are carried over: CTS dropping and returning between two reads ends as
    // 0x11, level up and change still noted.
    uint8_t deltas = u->msr & 0x0F;
    if (changed & 0x10) deltas |= 0x01;
    if (changed & 0x20) deltas |= 0x02;
    if (changed & 0x80) deltas |= 0x08;
    u->msr = static_cast<uint8_t>(lines | deltas);
}

void emu_uart_pump(EmuUart* u) {
    // Bytes stuck behind a full line buffer leave here once the caller has made room.
    shift_out(u);
    shift_in(u);
}

bool emu_uart_irq(const EmuUart* u) {
    return (u->mcr & MCR_OUT2) && pending_cause(u) != IIR_NONE;
}

uint16_t emu_uart_divisor(const EmuUart* u) {
    // The power-on latches 0x0C and 0 give 12; a dlm of 1 with a dll of 0x80 gives 384.
    return static_cast<uint16_t>(u->dll | (u->dlm << 8));
}

}  // namespace tessaline::detail
