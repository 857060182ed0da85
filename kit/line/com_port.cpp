// The serial port object: defaults, settings, the method choice and the
// dispatch of every operation to the method in use.
#include "kit/line/com_port.h"

#include <new>

#include "kit/line/com_internal.h"
#include "kit/line/link_filter.h"
#include "kit/line/uart.h"
#include "kit/line/winsize.h"

namespace tessaline::detail {

// UART base addresses of ports 0 to 7 when the BIOS data area gives none.
constexpr uint16_t default_addresses[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};

// Speeds the port can be programmed to: the resident driver's table, with
// 57600 and 115200 added (the operating system's driver knows them).
struct SpeedRow {
    uint32_t bps;
    uint8_t code;  // bits 7-5 of the driver's initialisation byte
};
constexpr SpeedRow speed_table[] = {
    {300, 0x40},   {600, 0x60},   {1200, 0x80},  {2400, 0xA0},  {4800, 0xC0},
    {9600, 0xE0},  {19200, 0x00}, {38400, 0x20}, {57600, 0x00}, {115200, 0x00},
};

bool com_speed_supported(uint32_t bps) {
    for (const SpeedRow& row : speed_table)
        if (row.bps == bps) return true;
    return false;
}

int com_alloc(ComPort** out) {
    *out = new (std::nothrow) ComPort{};
    if (!*out) return COM_NO_MEMORY;
    com_set_port(*out, 0);
    return COM_OK;
}

int com_free(ComPort* port) {
    if (!port) return COM_OK;
    if (port->is_open) com_close(port);
    if (host.link && host.link->close) host.link->close(true);
    link_filter_detach();
    delete port;
    return COM_OK;
}

int com_set_idle_callback(ComPort* port, void (*callback)()) {
    port->idle_callback = callback;
    return COM_OK;
}

int com_set_flow_control(ComPort* port, uint8_t bits) {
    port->flow_control = bits;
    return COM_OK;
}

int com_set_speed(ComPort* port, uint32_t bps) {
    port->speed = bps;
    return COM_OK;
}

int com_set_port(ComPort* port, uint8_t number) {
    port->port_number = number;
    uint16_t address = 0;
    if (number < 4) address = host.machine->bios_com_address(number);
    if (address == 0 && number < 8) address = default_addresses[number];
    port->address = address;
    port->irq = (number == 0 || number == 2) ? 4 : 3;
    return COM_OK;
}

int com_set_address(ComPort* port, uint16_t address) {
    port->address = address;
    return COM_OK;
}

int com_set_irq(ComPort* port, uint8_t irq) {
    port->irq = irq;
    return COM_OK;
}

int com_set_rx_size(ComPort* port, uint16_t bytes) {
    port->rx_size = bytes;
    return COM_OK;
}

int com_set_tx_size(ComPort* port, uint16_t bytes) {
    port->tx_size = bytes;
    return COM_OK;
}

int com_set_fifo(ComPort* port, uint8_t fifo_control) {
    port->fifo_control = fifo_control;
    return COM_OK;
}

int com_set_method(ComPort* port, uint16_t method) {
    port->method = method;
    return COM_OK;
}

int com_get_method(ComPort* port, uint16_t* method) {
    *method = port->method;
    return COM_OK;
}

int com_set_link(ComPort* port, const LinkSpec* where) {
    port->link = *where;
    port->link_given = true;
    return COM_OK;
}

// True when the port is open with the direct UART driver.
static bool on_uart(const ComPort* port) {
    return port->is_open && port->method == COM_METHOD_UART;
}

int com_open(ComPort* port) {
    if (port->is_open) return COM_OK;
    LinkSpec where{};
    if (port->link_given)
        where = port->link;
    else
        com_link_from_settings(port, &where);
    // Both methods run over the connection: when it cannot be opened there
    // is no way to reach the caller.
    uint16_t method = port->method;
    if (method > COM_METHOD_UART || host.link == nullptr) return COM_NO_METHOD;
    // Every byte to and from the caller passes the telnet and UTF-8 filters.
    link_filter_attach();
    if (host.link->open && host.link->open(&where) != 0) return COM_NO_METHOD;
    // The caller on standard input and output: the terminal there is the
    // caller's, so the local console shows nothing.
    if (where.kind == LINK_STDIO && host.console == &console_posix_ops) host.console = &console_headless_ops;
    if (method == COM_METHOD_AUTO || method == COM_METHOD_DRIVER) {
        // The operating system's driver always answers for an open connection.
        port->method = COM_METHOD_DRIVER;
        com_drv_open(port);
        port->is_open = 1;
        return COM_OK;
    }
    // The direct UART driver on the emulated UART, bridged to the connection.
    if (host.link->configure)
        host.link->configure(com_speed_supported(port->speed) ? port->speed : 0, port->line_control, false);
    winsize_defer(true);  // the line pump reads the connection on its own thread
    if (port->address != 0) host.machine->attach(port->address, port->irq);
    int result = uart_open(port);
    if (result != COM_OK) {
        host.machine->detach();
        winsize_defer(false);
        if (host.link->close) host.link->close(false);
        return result;
    }
    port->is_open = 1;
    return COM_OK;
}

int com_close(ComPort* port) {
    if (!port->is_open) return COM_OK;
    com_batch_flush(port);
    com_batch_drop();  // a close from inside a send: what waits behind it has nowhere to go
    if (port->method == COM_METHOD_UART) {
        // Let what is queued reach the caller (at most two seconds) before
        // the rings go: the connection itself keeps whatever it holds.
        for (int i = 0; i < 40 && uart_tx_pending() > 0 && uart_carrier(); ++i) host.machine->wait(50);
        uart_close(port);
        host.machine->detach();
        winsize_defer(false);
    } else {
        com_drv_close(port);
    }
    if (host.link->close) host.link->close(false);
    port->is_open = 0;
    return COM_OK;
}

int com_set_dtr(ComPort* port, bool on) {
    if (!port->is_open) return COM_OK;
    com_batch_flush(port);  // what was said before a hang-up reaches the caller
    if (on_uart(port))
        uart_set_dtr(on);
    else
        host.link->set_dtr(on);
    return COM_OK;
}

// Carrier shows without sending (a look at the line, or a poll for a
// hang-up): the kernel pass that looks before every key sends nothing, so
// keys typed ahead do not cost a write each.
int com_carrier(ComPort* port, uint8_t* present) {
    if (!port->is_open)
        *present = 0;
    else if (on_uart(port))
        *present = uart_carrier() ? 1 : 0;
    else
        *present = host.link->carrier() ? 1 : 0;
    return COM_OK;
}

// Output is collected (com_batch.cpp) and reaches the method at the next
// com_flush: every wait of the kit, a full buffer, a tick, or another
// operation on the port.
int com_send_byte(ComPort* port, uint8_t byte) {
    if (!port->is_open) return COM_OK;
    com_batch_put(port, &byte, 1);
    return COM_OK;
}

int com_send_buffer(ComPort* port, const uint8_t* bytes, uint16_t length) {
    if (!port->is_open || length == 0) return COM_OK;
    com_batch_put(port, bytes, length);
    return COM_OK;
}

void com_method_send(ComPort* port, const uint8_t* bytes, size_t length) {
    constexpr size_t piece_max = 32767;
    while (length > 0 && port->is_open) {
        const uint16_t n = static_cast<uint16_t>(length < piece_max ? length : piece_max);
        if (on_uart(port))
            uart_send_buffer(port, bytes, n);
        else
            com_drv_send(port, bytes, n);
        bytes += n;
        length -= n;
    }
}

// Telnet answers to what is read go out after what was said before them:
// on a line that answers, the collected output goes first.
static void flush_before_reading(ComPort* port) {
    if (!on_uart(port) && link_filter_answers()) com_batch_flush(port);
}

int com_flush(ComPort* port) {
    if (port != nullptr && port->is_open) com_batch_flush(port);
    return COM_OK;
}

int com_receive(ComPort* port, uint8_t* byte, bool wait) {
    if (!port->is_open) return COM_NO_BYTE;
    flush_before_reading(port);
    const int result = on_uart(port) ? uart_receive(port, byte, wait) : com_drv_receive(port, byte, wait);
    link_filter_take_window_size();
    return result;
}

int com_rx_available(ComPort* port, int16_t* count) {
    if (port->is_open) flush_before_reading(port);
    if (!port->is_open)
        *count = 0;
    else
        *count = on_uart(port) ? uart_rx_available() : com_drv_rx_available(port);
    return COM_OK;
}

// What is collected goes first; bytes still collected (behind a send in
// progress) count as pending too.
int com_tx_pending(ComPort* port, int16_t* count) {
    if (port->is_open) com_batch_flush(port);
    if (!port->is_open) {
        *count = 0;
        return COM_OK;
    }
    const long method = on_uart(port) ? uart_tx_pending() : com_drv_tx_pending(port);
    const long total = method + static_cast<long>(com_batch_length());
    *count = static_cast<int16_t>(total > 0x7FFF ? 0x7FFF : total);
    return COM_OK;
}

int com_purge_output(ComPort* port) {
    if (!port->is_open) return COM_OK;
    com_batch_drop();
    if (on_uart(port))
        uart_flush_tx();
    else
        host.link->purge_output();
    return COM_OK;
}

int com_purge_input(ComPort* port) {
    if (!port->is_open) return COM_OK;
    if (on_uart(port))
        uart_flush_rx();
    else
        com_drv_purge_input(port);
    return COM_OK;
}

int com_wait_fd(const ComPort* port) {
    if (!port || !port->is_open || !host.link) return -1;
    return on_uart(port) ? host.machine->wake_fd() : host.link->fd();
}

int com_wait_write_fd(const ComPort* port) {
    if (!port || !port->is_open || !host.link || on_uart(port)) return -1;
    return host.link->out_fd ? host.link->out_fd() : host.link->fd();
}

bool com_hangup_wakes(const ComPort* port) {
    if (!port || !port->is_open || !host.link) return false;
    // Under the UART the connection is the line pump's: the machine knows.
    if (on_uart(port)) return host.machine->hangup_wakes && host.machine->hangup_wakes();
    return host.link->hangup_wakes && host.link->hangup_wakes();
}

void com_reset() {
    com_batch_reset();
    com_drv_reset();
    uart_reset();
}

}  // namespace tessaline::detail
