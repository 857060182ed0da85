// Output collected for the caller. com_send_byte and com_send_buffer add to
// one buffer, which goes to the access method in one call when the kit next
// waits (com_flush), when it is full, when a tick has passed since its first
// byte (a door printing for a long time without waiting), and before any
// port operation whose effect depends on what was sent. A screen drawn
// between two waits so leaves in one write instead of one per piece, and
// screens drawn for keys typed ahead leave together.
//
// Sending may wait for room and run the idle callback, whose own output (a
// warning of the kernel) is collected behind the bytes in flight; a run too
// big for the rest of the buffer then goes straight to the method, as all
// output did before it was collected.
#include <cstring>

#include "kit/line/com_internal.h"

namespace tessaline::detail {

namespace {

constexpr size_t BATCH_SIZE = COM_BATCH_SIZE;

struct ComBatchState {
    uint8_t bytes[BATCH_SIZE];
    size_t length;
    size_t in_flight;   // the first bytes, being handed to the method now
    bool flushing;
    uint64_t first_ms;  // host.clock->millis() when the first byte came
};

ComBatchState batch;

}  // namespace

// Collects `length` bytes, sending what is collected first when they do not fit.
void com_batch_put(ComPort* port, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    if (length > BATCH_SIZE - batch.length) {
        com_batch_flush(port);
        if (length > BATCH_SIZE - batch.length) {
            com_method_send(port, bytes, length);
            return;
        }
    }
    const uint64_t now = host.clock->millis();
    if (batch.length == 0) batch.first_ms = now;
    memcpy(batch.bytes + batch.length, bytes, length);
    batch.length += length;
    if (now - batch.first_ms >= static_cast<uint64_t>(COM_TICK_MS)) com_batch_flush(port);
}

// Hands everything collected to the method (nothing when already doing so).
void com_batch_flush(ComPort* port) {
    if (batch.flushing || batch.length == 0) return;
    batch.flushing = true;
    while (batch.length > 0) {
        batch.in_flight = batch.length;
        com_method_send(port, batch.bytes, batch.in_flight);
        // What the idle callback collected meanwhile moves to the front.
        memmove(batch.bytes, batch.bytes + batch.in_flight, batch.length - batch.in_flight);
        batch.length -= batch.in_flight;
        batch.in_flight = 0;
        batch.first_ms = host.clock->millis();
    }
    batch.flushing = false;
}

// Bytes collected and not yet handed to the method.
size_t com_batch_length() {
    return batch.length - batch.in_flight;
}

// Forgets what is collected (the bytes in flight cannot be called back).
void com_batch_drop() {
    batch.length = batch.in_flight;
}

void com_batch_reset() {
    batch.length = batch.in_flight = 0;
    batch.flushing = false;
    batch.first_ms = 0;
}

}  // namespace tessaline::detail
