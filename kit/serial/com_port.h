// The serial port object: one `ComPort` hides the access methods (the
// operating system's driver, or the emulated UART) behind the com_
// operations. Every operation takes the port first and returns 0 on
// success or a small result code; operations that wait call the idle
// callback on every turn.
#pragma once

#include <cstdint>

// Result codes of the com_ operations.
enum ComResult : int {
    COM_OK = 0,
    COM_NO_METHOD = 1,       // no usable access method
    COM_NO_MEMORY = 2,       // not enough memory
    COM_NO_BYTE = 3,         // no received byte waiting (non-waiting receive)
    COM_NO_ADDRESS = 6,      // port address unknown
    COM_NO_UART = 7,         // no UART at the address
};

struct ComPort {
    uint8_t is_open{};
    uint8_t flow_control{0x80};
    uint32_t speed{};
    uint8_t port_number{};
    uint16_t address{};
    uint8_t irq{};
    uint8_t line_control{0x03};
    uint16_t rx_size{1024};
    uint16_t tx_size{1024};
    uint8_t fifo_control{0x81};
    uint16_t method{};
    void (*idle_callback)(){};
};

int com_alloc(ComPort** out);
int com_free(ComPort* port);
int com_set_idle_callback(ComPort* port, void (*callback)());
int com_open(ComPort* port);
int com_close(ComPort* port);
int com_set_dtr(ComPort* port, bool on);
int com_carrier(ComPort* port, uint8_t* present);
int com_send_byte(ComPort* port, uint8_t byte);
int com_send_buffer(ComPort* port, const uint8_t* bytes, uint16_t length);
int com_receive(ComPort* port, uint8_t* byte, bool wait);
int com_rx_available(ComPort* port, int16_t* count);
int com_tx_pending(ComPort* port, int16_t* count);
int com_purge_output(ComPort* port);
int com_purge_input(ComPort* port);
