// Private interface between the serial port object and its two methods.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/line/com_port.h"

namespace tessaline::detail {

// Method 1: the operating system's driver over host.link (com_driver.cpp).
int com_drv_open(ComPort* port);
void com_drv_close(ComPort* port);
int com_drv_send(ComPort* port, const uint8_t* bytes, uint16_t length);
int com_drv_receive(ComPort* port, uint8_t* byte, bool wait);
int16_t com_drv_rx_available(ComPort* port);
int16_t com_drv_tx_pending(ComPort* port);
void com_drv_purge_input(ComPort* port);
void com_drv_reset();

// Sends `length` bytes through the method in use (com_port.cpp).
void com_method_send(ComPort* port, const uint8_t* bytes, size_t length);

// Output collected for the caller (com_batch.cpp).
void com_batch_put(ComPort* port, const uint8_t* bytes, size_t length);
void com_batch_flush(ComPort* port);
size_t com_batch_length();
void com_batch_drop();
void com_batch_reset();

// One clock tick: the longest a wait blocks before the idle callback runs again.
constexpr int COM_TICK_MS = 55;

// Calls the port's idle callback when it has one.
inline void com_idle(ComPort* port) {
    if (port->idle_callback) port->idle_callback();
}

}  // namespace tessaline::detail
