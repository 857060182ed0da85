// The serial port object: one `ComPort` hides the two access methods behind
// the com_ operations.
//
// Principles of operation
// - Method 1 is the operating system's driver, in the role a resident serial
//   driver has on a PC: the connection (host.link: a tty, pseudo-terminal,
//   socket, pipe or standard input/output) does its own buffering; every
//   operation is one or a few calls on it.
// - Method 2 is the direct UART driver (kit/line/uart.h), with its own
//   interrupt handler and ring buffers, on the platform's emulated 16550
//   whose line side is the same kind of connection.
// - Method 0 (automatic) uses method 1 when the connection answers, else the
//   UART. Where the caller is comes from the settings (com_link_from_settings)
//   unless com_set_link named a connection.
// - Every operation takes the port first and returns 0 on success or a small
//   result code. Operations that wait call the idle callback on every turn and
//   then block in the platform's poll for at most one clock tick: they never
//   spin (method 1 in mt_yield, the UART driver in the emulated machine's
//   interrupt wait).
// - Output is collected in front of both methods and handed to the one in
//   use in one piece when the kit next waits (com_flush), when the buffer is
//   full, once a tick during long output, and before the operations whose
//   effect depends on it (DTR, closing, what is pending, purging, reading a
//   line that sends telnet answers), so a screen leaves in one write and
//   stays in order with what the connection itself sends and with a
//   hang-up. Looking at carrier sends nothing.
//
// Interface summary
//   com_alloc, com_free                      object with its defaults
//   com_set_*, com_get_method                settings
//   com_open, com_close                      connection (result 0, 1, 2, 6, 7)
//   com_set_dtr, com_carrier                 modem lines
//   com_send_byte, com_send_buffer           output, collected
//   com_flush                                what is collected to the method
//   com_receive, com_rx_available            input
//   com_tx_pending, com_purge_output/input   buffers
//   com_wait_fd, com_wait_write_fd           what the kit's poll waits on
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/platform/host.h"

namespace tessaline::detail {

// Result codes of the com_ operations.
enum ComResult : int {
    COM_OK = 0,
    COM_NO_METHOD = 1,       // no usable access method (the connection cannot be opened)
    COM_NO_MEMORY = 2,       // not enough memory
    COM_NO_BYTE = 3,         // no received byte waiting (non-waiting receive)
    COM_NO_ADDRESS = 6,      // port address unknown
    COM_NO_UART = 7,         // no UART at the address
};

// Values of `method`.
enum ComMethod : uint16_t {
    COM_METHOD_AUTO = 0,
    COM_METHOD_DRIVER = 1,   // the operating system's driver
    COM_METHOD_UART = 2,     // the direct UART driver
};

// Bits of `flow_control`.
constexpr uint8_t COM_FLOW_DEFAULT = 0x80;   // use the default (RTS/CTS)
constexpr uint8_t COM_FLOW_RTS_CTS = 0x02;

// Bytes of output collected before they go to the method without a wait.
constexpr size_t COM_BATCH_SIZE = 16384;

struct ComPort {
    uint8_t is_open{};
    uint8_t flow_control{COM_FLOW_DEFAULT};
    uint32_t speed{};              // bps to program; 0 = leave the port's speed
    uint8_t port_number{};         // 0 = COM1 (/dev/ttyS0), 1 = COM2 ...
    uint16_t address{};            // UART base I/O address; 0 = unknown
    uint8_t irq{};
    uint8_t line_control{0x03};    // 8 data bits, no parity, 1 stop bit
    uint16_t rx_size{1024};        // ring sizes of the direct UART driver
    uint16_t tx_size{1024};
    uint8_t fifo_control{0x81};    // 16550 FIFO control; bit 0 clear = leave the FIFOs
    uint16_t method{};             // ComMethod; after com_open the method in use
    void (*idle_callback)(){};     // called whenever an operation has to wait
    // Where the caller is; used when `link_given` is set, otherwise
    // com_open takes it from the settings.
    bool link_given{};
    LinkSpec link{};
};

// Construction and settings.
int com_alloc(ComPort** out);
int com_free(ComPort* port);
int com_set_idle_callback(ComPort* port, void (*callback)());
int com_set_flow_control(ComPort* port, uint8_t bits);
int com_set_speed(ComPort* port, uint32_t bps);
int com_set_port(ComPort* port, uint8_t number);
int com_set_address(ComPort* port, uint16_t address);
int com_set_irq(ComPort* port, uint8_t irq);
int com_set_rx_size(ComPort* port, uint16_t bytes);
int com_set_tx_size(ComPort* port, uint16_t bytes);
int com_set_fifo(ComPort* port, uint8_t fifo_control);
int com_set_method(ComPort* port, uint16_t method);
int com_get_method(ComPort* port, uint16_t* method);
int com_set_link(ComPort* port, const LinkSpec* where);

// Connection.
int com_open(ComPort* port);
int com_close(ComPort* port);
int com_set_dtr(ComPort* port, bool on);
int com_carrier(ComPort* port, uint8_t* present);

// Data.
int com_send_byte(ComPort* port, uint8_t byte);
int com_send_buffer(ComPort* port, const uint8_t* bytes, uint16_t length);
int com_receive(ComPort* port, uint8_t* byte, bool wait);
int com_rx_available(ComPort* port, int16_t* count);
int com_tx_pending(ComPort* port, int16_t* count);
int com_purge_output(ComPort* port);
int com_purge_input(ComPort* port);
// Hands the output collected by com_send_byte and com_send_buffer to the
// method (the kit's waits call it; so does every other operation on the port).
int com_flush(ComPort* port);

// Where the caller is by the settings: -STDIO, -HANDLE n, -CONNECT, else the
// serial device (-DEVICE / "SerialDevice", else /dev/ttyS<port_number>).
void com_link_from_settings(const ComPort* port, LinkSpec* where);
// The same for a port of number `port_number` (0 = COM1), without a port
// object (the dry run).
void com_link_for_port(uint8_t port_number, LinkSpec* where);

// The descriptors the kit's poll (mt_yield) waits on for the caller's side:
// readable on input, a hang-up or progress of the UART driver; writable
// when the connection takes output again (-1 under the UART driver, whose
// progress shows on the first). -1 while the port is not open.
int com_wait_fd(const ComPort* port);
int com_wait_write_fd(const ComPort* port);
// True when a hang-up of the caller wakes the kit's poll on com_wait_fd, so
// carrier need not be looked at on every tick.
bool com_hangup_wakes(const ComPort* port);

// True when `bps` is a speed the port can be programmed to (the speed table).
bool com_speed_supported(uint32_t bps);

// Resets the module state (tests).
void com_reset();

}  // namespace tessaline::detail
