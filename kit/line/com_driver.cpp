// Method 1: the operating system's driver. The connection (host.link) does
// the buffering; this side keeps a small read-ahead so bytes can be taken
// one at a time, and waits in the kit's poll (through the seam) when the
// driver has no room or no byte.
#include <cstring>

#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/line/com_internal.h"

namespace tessaline::detail {

constexpr int READ_AHEAD = 256;

static struct ComDriverState {
    uint8_t buffer[READ_AHEAD];
    int head;
    int count;
    Timer idle_due;  // a full connection runs the idle callback once a tick
} drv;

// Reads what the connection has into the read-ahead when it is empty.
static void fill() {
    if (drv.count > 0) return;
    long n = host.link->read(drv.buffer, sizeof drv.buffer);
    drv.head = 0;
    drv.count = n > 0 ? static_cast<int>(n) : 0;
}

int com_drv_open(ComPort* port) {
    drv = ComDriverState{};
    bool rts_cts = (port->flow_control & COM_FLOW_DEFAULT) || (port->flow_control & COM_FLOW_RTS_CTS);
    uint32_t speed = com_speed_supported(port->speed) ? port->speed : 0;
    if (host.link->configure) host.link->configure(speed, port->line_control, rts_cts);
    return COM_OK;
}

void com_drv_close(ComPort*) { drv = ComDriverState{}; }

int com_drv_send(ComPort* port, const uint8_t* bytes, uint16_t length) {
    size_t left = length;
    while (left > 0) {
        long n = host.link->write(bytes, left);
        if (n < 0) return COM_OK;  // the peer has gone: the kernel sees the lost carrier
        bytes += n;
        left -= static_cast<size_t>(n);
        if (left == 0) break;
        bool never_run = drv.idle_due.start == 0 && drv.idle_due.length == 0;
        if (never_run || timer_elapsed(&drv.idle_due)) {
            com_idle(port);
            timer_start(&drv.idle_due, 0);  // due again at the next tick
        }
        kit_seam.yield(true);
    }
    return COM_OK;
}

int com_drv_receive(ComPort* port, uint8_t* byte, bool wait) {
    for (;;) {
        fill();
        if (drv.count > 0) break;
        if (!wait) return COM_NO_BYTE;
        com_idle(port);
        fill();
        if (drv.count > 0) break;
        kit_seam.yield(false);
    }
    *byte = drv.buffer[drv.head++];
    drv.count--;
    return COM_OK;
}

// The driver knows real counts, so they are given (at most 32767) where a
// resident driver could only say "some" (-1): callers test for non-zero.
int16_t com_drv_rx_available(ComPort*) {
    fill();
    return static_cast<int16_t>(drv.count);
}

int16_t com_drv_tx_pending(ComPort*) {
    long n = host.link->pending();
    return static_cast<int16_t>(n > 0x7FFF ? 0x7FFF : (n > 0 ? n : 0));
}

void com_drv_purge_input(ComPort*) {
    drv.head = drv.count = 0;
    host.link->purge_input();
}

void com_drv_reset() { drv = ComDriverState{}; }

}  // namespace tessaline::detail
