// Fuzz target: the caller's byte filters. The input, cut into pieces by
// its own bytes, goes through the telnet filter (on and off) and UTF-8 to
// CP437, and the other way through CP437 to UTF-8 and the telnet encoding;
// every result must stay within the room each filter promises.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/tessaline.h"
#include "kit/line/telnet.h"
#include "kit/line/utf8_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool on : {true, false}) {
        TelnetState telnet;
        telnet_init(&telnet, on);
        Utf8In in8{};
        Utf8Out out8{};
        size_t at = 0;
        while (at < size) {
            size_t piece = 1 + data[at] % 17;
            if (piece > size - at) piece = size - at;
            const uint8_t* p = data + at;
            std::vector<uint8_t> bytes(piece + 1), reply(piece + 2), decoded(piece + 2);
            size_t reply_length = 0;
            size_t n = telnet_input(&telnet, p, piece, bytes.data(), reply.data(), &reply_length);
            if (n > piece + 1 || reply_length > piece + 2) abort();
            if (utf8_decode(&in8, bytes.data(), n, decoded.data()) > n + 1) abort();
            std::vector<uint8_t> utf8(piece * 3), wire(piece * 6 + 1);
            size_t m = utf8_encode(&out8, p, piece, utf8.data());
            if (m > piece * 3) abort();
            if (telnet_output(&telnet, utf8.data(), m, wire.data()) > m * 2) abort();
            at += piece;
        }
    }
    return 0;
}
