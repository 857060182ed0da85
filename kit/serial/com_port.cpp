// The serial port object over the platform's connection (host.link).
#include "kit/serial/com_port.h"

#include <new>

#include "kit/platform/host.h"

int com_alloc(ComPort** out) {
    *out = new (std::nothrow) ComPort{};
    return *out ? COM_OK : COM_NO_MEMORY;
}

int com_free(ComPort* port) {
    delete port;
    return COM_OK;
}

int com_set_idle_callback(ComPort* port, void (*callback)()) {
    port->idle_callback = callback;
    return COM_OK;
}

int com_open(ComPort* port) {
    // Opening only needs a link to exist; it marks the port and leaves the link itself untouched.
    if (host.link == nullptr) return COM_NO_METHOD;
    port->method = 1;
    port->is_open = 1;
    return COM_OK;
}

int com_close(ComPort* port) {
    // Only the flag changes: the connection stays up, and com_open can set the flag again.
    port->is_open = 0;
    return COM_OK;
}

int com_set_dtr(ComPort*, bool on) {
    if (host.link) host.link->set_dtr(on);
    return COM_OK;
}

int com_carrier(ComPort*, uint8_t* present) {
    *present = host.link && host.link->carrier() ? 1 : 0;
    return COM_OK;
}

int com_send_byte(ComPort* port, uint8_t byte) {
    // The address of the local copy is good enough because com_send_buffer keeps no pointer after
    // it returns.
    return com_send_buffer(port, &byte, 1);
}

int com_send_buffer(ComPort* port, const uint8_t* bytes, uint16_t length) {
    // A write may take only part of the bytes, so the loop advances by n. On 0 it runs the idle
    // callback and tries again, so the call blocks until everything is taken, the link disappears
    // or a write fails; COM_OK is returned in each case.
    while (length > 0 && host.link) {
        long n = host.link->write(bytes, length);
        if (n < 0) break;  // peer gone: the kernel notices the lost carrier
        if (n == 0) {
            if (port->idle_callback) port->idle_callback();
            continue;
        }
        bytes += n;
        length = static_cast<uint16_t>(length - n);
    }
    return COM_OK;
}

int com_receive(ComPort*, uint8_t* byte, bool) {
    if (host.link && host.link->read(byte, 1) == 1) return COM_OK;
    return COM_NO_BYTE;
}

int com_rx_available(ComPort*, int16_t* count) {
    *count = 0;
    return COM_OK;
}

int com_tx_pending(ComPort*, int16_t* count) {
    *count = host.link ? static_cast<int16_t>(host.link->pending()) : 0;
    return COM_OK;
}

int com_purge_output(ComPort*) {
    if (host.link) host.link->purge_output();
    return COM_OK;
}

int com_purge_input(ComPort*) {
    if (host.link) host.link->purge_input();
    return COM_OK;
}
