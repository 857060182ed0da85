// Fuzz target: the filtered connection in front of a fake one. The input
// drives a session: the caller's bytes arrive in pieces, the door reads
// with buffers of any size and writes while the connection takes a little
// or nothing. A read never returns more than asked, a write never counts
// more than it was given, and nothing goes outside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/tessaline.h"
#include "kit/line/connect.h"
#include "kit/line/link_filter.h"
#include "kit/platform/host.h"

namespace {

struct Wire {
    std::string input;  // the caller's bytes not read yet
    size_t room;        // bytes the connection takes before it is full
} wire;

long w_read(uint8_t* buffer, size_t size) {
    const size_t n = size < wire.input.size() ? size : wire.input.size();
    memcpy(buffer, wire.input.data(), n);
    wire.input.erase(0, n);
    return static_cast<long>(n);
}
long w_write(const uint8_t*, size_t size) {
    const size_t n = size < wire.room ? size : wire.room;
    wire.room -= n;
    return static_cast<long>(n);
}
bool w_carrier() { return true; }
long w_pending() { return 0; }
void w_set_dtr(bool) {}
void w_purge() {}
int w_fd() { return -1; }
const LinkOps wire_ops{w_read, w_write, w_carrier, w_pending, w_set_dtr, w_purge, w_purge, w_fd};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    link_filter_reset();
    wire = Wire{{}, 0};
    host.link = &wire_ops;
    connect_settings.telnet = data[0] & 1;
    connect_settings.utf8 = data[0] & 2;
    link_filter_attach();
    LinkSpec where{};
    host.link->open(&where);
    static uint8_t buffer[70000];
    size_t at = 1;
    while (at + 2 < size) {
        const uint8_t op = data[at], arg = data[at + 1];
        at += 2;
        const size_t piece = 1 + static_cast<size_t>(arg % 64);
        const size_t n = piece < size - at ? piece : size - at;
        switch (op % 5) {
        case 0:  // the caller sends
            wire.input.append(reinterpret_cast<const char*>(data + at), n);
            at += n;
            break;
        case 1: {  // the door reads
            const size_t want = 1 + arg % 9;
            if (host.link->read(buffer, want) > static_cast<long>(want)) abort();
            break;
        }
        case 2: {  // the door writes, big or small
            const size_t count = op & 0x80 ? 65536 : n;
            for (size_t i = 0; i < count; i++) buffer[i] = data[at + i % n];
            if (host.link->write(buffer, count) > static_cast<long>(count)) abort();
            at += n;
            break;
        }
        case 3:  // the connection takes some more
            wire.room += static_cast<size_t>(arg) * (op & 0x80 ? 256 : 1);
            break;
        default:
            if (op & 0x80) host.link->purge_input();
            else host.link->pending();
            break;
        }
    }
    link_filter_reset();
    host = HostOps{};
    return 0;
}
