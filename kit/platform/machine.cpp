// The emulated PC of the direct UART driver: bus, interrupt mask, vector
// table and the line pump.
#include "kit/platform/machine.h"

#include <cstring>
#include <mutex>

namespace tessaline::detail {

constexpr size_t IO_LOG_SIZE = 256;

struct MachineState {
    EmuUart uart{};
    EmuPic pic{};
    EmuLine line{};
    bool attached{};
    bool threaded{};
    uint16_t base{};
    uint8_t irq{};
    IsrFn vectors[256]{};
    uint16_t bios_com[4]{};
    std::recursive_mutex* bus{};    // the interrupt mask and bus lock
    bool in_delivery{};             // the pump is running a handler
    // Line side, touched by the pump alone.
    uint8_t wire[EMU_LINE_SIZE]{};
    size_t wire_pos{};
    size_t wire_len{};
    bool line_gone{};
    bool carrier{};                 // as the last round found it
    bool dtr_applied{};
    bool rts_applied{};
    MachineIo io_log[IO_LOG_SIZE]{};
    size_t io_count{};
};

static MachineState machine;

// Handler of an unset vector: returns at once.
static void machine_default_isr() {}

// The bus lock, created on first use.
static std::recursive_mutex* bus() {
    if (!machine.bus) machine.bus = new std::recursive_mutex;
    return machine.bus;
}

// Passes the UART's interrupt output to its IRQ input.
static void update_irq_line() {
    if (!machine.attached) return;
    emu_pic_set_line(&machine.pic, machine.irq, emu_uart_irq(&machine.uart));
}

// True when the PIC has an interrupt it could deliver now.
static bool interrupt_ready() {
    EmuPic probe = machine.pic;
    return emu_pic_acknowledge(&probe) >= 0;
}

static bool is_uart_port(uint16_t port) {
    return machine.attached && port >= machine.base && port < machine.base + 8;
}

static bool is_pic_port(uint16_t port) {
    return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1;
}

static uint8_t machine_in(uint16_t port) {
    std::lock_guard<std::recursive_mutex> hold(*bus());
    uint8_t v = 0xFF;
    if (is_uart_port(port)) {
        v = emu_uart_read(&machine.uart, port - machine.base);
        update_irq_line();
    } else if (is_pic_port(port)) {
        v = emu_pic_read(&machine.pic, port);
    }
    return v;
}

static void machine_out(uint16_t port, uint8_t value) {
    std::lock_guard<std::recursive_mutex> hold(*bus());
    machine.io_log[machine.io_count % IO_LOG_SIZE] = MachineIo{port, value};
    machine.io_count++;
    if (is_uart_port(port)) {
        emu_uart_write(&machine.uart, port - machine.base, value);
        update_irq_line();
    } else if (is_pic_port(port)) {
        emu_pic_write(&machine.pic, port, value);
    } else {
        return;
    }
    // Main-line changes wake the pump when there is something for it to do.
    if (machine.threaded && !machine.in_delivery &&
        (interrupt_ready() || machine.line.out_len > 0 ||
         static_cast<bool>(machine.uart.mcr & 0x01) != machine.dtr_applied ||
         static_cast<bool>(machine.uart.mcr & 0x02) != machine.rts_applied))
        machine_posix_kick();
}

static void machine_cli() { bus()->lock(); }
static void machine_sti() { bus()->unlock(); }

static IsrFn machine_get_vector(uint8_t number) {
    std::lock_guard<std::recursive_mutex> hold(*bus());
    IsrFn h = machine.vectors[number];
    return h ? h : machine_default_isr;
}

static void machine_set_vector(uint8_t number, IsrFn handler) {
    std::lock_guard<std::recursive_mutex> hold(*bus());
    machine.vectors[number] = handler;
}

// Linux has no BIOS data area: every word is 0 unless a test sets one.
static uint16_t machine_bios_com_address(uint8_t n) {
    return n < 4 ? machine.bios_com[n] : 0;
}

// Runs the handlers of deliverable interrupts (bus lock held); their count.
static int deliver() {
    int delivered = 0;
    machine.in_delivery = true;
    for (int guard = 0; guard < 65536; ++guard) {
        update_irq_line();
        int vector = emu_pic_acknowledge(&machine.pic);
        if (vector < 0) break;
        IsrFn handler = machine.vectors[vector] ? machine.vectors[vector] : machine_default_isr;
        handler();
        delivered++;
    }
    machine.in_delivery = false;
    return delivered;
}

void machine_round() {
    const LinkOps* link = host.link;
    uint8_t input[EMU_LINE_SIZE];
    long got = 0;
    bool want_input;
    {
        std::lock_guard<std::recursive_mutex> hold(*bus());
        if (!machine.attached) return;
        want_input = machine.line.in_len == 0 && (machine.uart.mcr & 0x02);
    }
    // Carrier first: the look also tells the connection whether a read
    // would find anything.
    bool carrier = !machine.line_gone && link->carrier();
    if (want_input && !machine.line_gone) {
        got = link->read(input, sizeof input);
        if (got < 0) {
            machine.line_gone = true;
            carrier = false;
            got = 0;
        }
    }
    bool cts = link->cts ? link->cts() : true;
    bool dtr, rts, dtr_changed, rts_changed;
    int delivered;
    {
        std::lock_guard<std::recursive_mutex> hold(*bus());
        machine.carrier = carrier;
        if (got > 0) {
            memcpy(machine.line.in, input, static_cast<size_t>(got));
            machine.line.in_pos = 0;
            machine.line.in_len = static_cast<size_t>(got);
        }
        emu_uart_set_modem(&machine.uart, cts, carrier, carrier);
        emu_uart_pump(&machine.uart);
        delivered = deliver();
        if (machine.wire_pos == machine.wire_len && machine.line.out_len > 0) {
            // The wire takes what the UART sent; the UART may send more.
            memcpy(machine.wire, machine.line.out, machine.line.out_len);
            machine.wire_pos = 0;
            machine.wire_len = machine.line.out_len;
            machine.line.out_len = 0;
            emu_uart_pump(&machine.uart);
            delivered += deliver();
        }
        dtr = machine.uart.mcr & 0x01;
        rts = machine.uart.mcr & 0x02;
        dtr_changed = dtr != machine.dtr_applied;
        rts_changed = rts != machine.rts_applied;
        machine.dtr_applied = dtr;
        machine.rts_applied = rts;
    }
    // Only changes go to the connection: DTR as found stays as it is.
    if (dtr_changed) link->set_dtr(dtr);
    if (rts_changed && link->set_rts) link->set_rts(rts);
    if (machine.wire_pos < machine.wire_len) {
        long n = machine.line_gone ? -1 : link->write(machine.wire + machine.wire_pos,
                                                      machine.wire_len - machine.wire_pos);
        if (n < 0) {
            machine.line_gone = true;
            machine.wire_pos = machine.wire_len = 0;  // nobody to send to
        } else {
            machine.wire_pos += static_cast<size_t>(n);
        }
    }
    if (delivered > 0 && machine.threaded) machine_posix_signal();
}

// Called on the pump's thread (the connection is the pump's).
void machine_pump_wants(MachinePumpWants* wants) {
    const LinkOps* link = host.link;
    wants->tick = !(link->hangup_wakes && link->hangup_wakes());
    std::lock_guard<std::recursive_mutex> hold(*bus());
    wants->input = !machine.line_gone && machine.line.in_len == 0 && (machine.uart.mcr & 0x02);
    wants->output = !machine.line_gone && (machine.wire_pos < machine.wire_len || machine.line.out_len > 0);
    wants->hangup = !machine.line_gone && machine.carrier;
}

void machine_flush_line(int max_ms) {
    for (int waited = 0; waited <= max_ms; waited += 20) {
        MachinePumpWants wants{};
        machine_round();
        machine_pump_wants(&wants);
        if (!wants.output) return;
        int out_fd = host.link->out_fd ? host.link->out_fd() : host.link->fd();
        host.wait->wait(nullptr, 0, out_fd, 20);
    }
}

static int machine_attach(uint16_t address, uint8_t irq) {
    {
        std::lock_guard<std::recursive_mutex> hold(*bus());
        machine.uart = EmuUart{};
        machine.line = EmuLine{};
        machine.uart.line = &machine.line;
        machine.uart.mcr = 0x03;  // DTR and RTS up, as the BBS left the line
        machine.base = address;
        machine.irq = static_cast<uint8_t>(irq & 15);
        machine.wire_pos = machine.wire_len = 0;
        machine.line_gone = false;
        machine.dtr_applied = true;
        machine.rts_applied = true;
        bool carrier = host.link->carrier();
        machine.carrier = carrier;
        emu_uart_set_modem(&machine.uart, host.link->cts ? host.link->cts() : true, carrier, carrier);
        machine.uart.msr &= 0xF0;
        machine.attached = true;
    }
    machine.threaded = host.link->fd() >= 0 && machine_posix_start();
    return 0;
}

static void machine_detach() {
    if (!machine.attached) return;
    if (machine.threaded) machine_posix_stop();
    machine.threaded = false;
    machine_flush_line(2000);
    std::lock_guard<std::recursive_mutex> hold(*bus());
    emu_pic_set_line(&machine.pic, machine.irq, false);
    machine.attached = false;
}

static void machine_wait(int timeout_ms) {
    if (machine.threaded)
        machine_posix_wait(timeout_ms);
    else
        machine_round();
}

static int machine_wake_fd() {
    return machine.threaded ? machine_posix_wake_fd() : -1;
}

// In manual mode nothing runs the pump while the main line sleeps.
static bool machine_hangup_wakes() {
    return machine.threaded && machine_posix_hangup_wakes();
}

EmuUart* machine_uart() { return &machine.uart; }
EmuPic* machine_pic() { return &machine.pic; }

void machine_set_bios_com(int n, uint16_t address) {
    if (n >= 0 && n < 4) machine.bios_com[n] = address;
}

size_t machine_io_log(const MachineIo** entries) {
    *entries = machine.io_log;
    return machine.io_count < IO_LOG_SIZE ? machine.io_count : IO_LOG_SIZE;
}

void machine_io_log_clear() { machine.io_count = 0; }

void machine_reset() {
    if (machine.attached) machine_detach();
    std::recursive_mutex* keep = machine.bus;
    machine = MachineState{};
    machine.bus = keep;
}

const MachineOps machine_ops{machine_in,         machine_out,          machine_cli,
                             machine_sti,        machine_get_vector,   machine_set_vector,
                             machine_bios_com_address, machine_attach, machine_detach,
                             machine_wait,       machine_wake_fd,      machine_hangup_wakes};

}  // namespace tessaline::detail
