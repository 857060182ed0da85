// Stand-ins for services of other modules that start-up completion and
// door_exit call but that are not linked in yet. Each has the name and
// arguments of the real operation, so including the real header makes the
// stand-in ambiguous and it is deleted here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/core/control.h"
#include "kit/serial/com_port.h"

namespace {

// Status line
inline void door_set_status_line(int) {}

// Start-up messages
inline void door_fatal_message(const char* text) {
    printf("%s: %s\n", door_control.program_name, text);
    if (kit_state.command_line_handled) {
        printf("Use the -HELP command line option for help, or -LOCAL for local mode.\n");
    }
}

// Serial port settings
inline int com_set_flow_control(ComPort* port, uint8_t bits) { port->flow_control = bits; return 0; }
inline int com_set_port(ComPort* port, uint8_t n) { port->port_number = n; return 0; }
inline int com_set_address(ComPort* port, uint16_t address) { port->address = address; return 0; }
inline int com_set_irq(ComPort* port, uint8_t irq) { port->irq = irq; return 0; }
inline int com_set_speed(ComPort* port, uint32_t bps) { port->speed = bps; return 0; }
inline int com_set_method(ComPort* port, uint16_t method) { port->method = method; return 0; }
inline int com_set_rx_size(ComPort* port, uint16_t bytes) { port->rx_size = bytes; return 0; }
inline int com_set_tx_size(ComPort* port, uint16_t bytes) { port->tx_size = bytes; return 0; }
inline int com_set_fifo(ComPort* port, uint8_t byte) { port->fifo_control = byte; return 0; }
inline int com_get_method(ComPort* port, uint16_t* method) { *method = port->method; return 0; }

}  // namespace
