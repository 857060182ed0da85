// Fuzz target: the rlogin preamble reader. The input, cut into pieces by
// its own bytes, is read as a preamble; what follows a whole one goes
// through the window-size control filter in pieces. The reader must never
// take more than 512 bytes, its parts must end within their buffers and
// hold no control character, nothing may be taken once it has stopped,
// and the filter must stay within the room it promises. The parts are
// then judged as the hand-over reads them (terminal type and speed) and
// the whole input is read as a board's network too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/tessaline.h"
#include "kit/base/net_address.h"
#include "kit/line/rlogin.h"

namespace {

// A part must end within its buffer and hold no C0 control or DEL.
void check_part(const char* part) {
    const size_t n = strnlen(part, tessaline::detail::RLOGIN_PREAMBLE_MAX);
    if (n == tessaline::detail::RLOGIN_PREAMBLE_MAX) abort();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(part[i]);
        if (b < 0x20 || b == 0x7F) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessaline::detail;
    RloginPreamble p;
    rlogin_preamble_init(&p);
    size_t at = 0;
    while (at < size && p.status == RLOGIN_READING) {
        size_t piece = 1 + data[at] % 61;
        if (piece > size - at) piece = size - at;
        const size_t used = rlogin_preamble_feed(&p, data + at, piece);
        if (used > piece || p.length > RLOGIN_PREAMBLE_MAX) abort();
        if (p.status == RLOGIN_READING && used != piece) abort();
        at += used;
        if (used < piece) break;
    }
    if (p.status != RLOGIN_READING && rlogin_preamble_feed(&p, data, size) != 0) abort();
    if ((p.status == RLOGIN_MALFORMED) != (p.problem != nullptr)) abort();
    if (p.status == RLOGIN_DONE) {
        check_part(p.client);
        check_part(p.server);
        check_part(p.terminal);
        (void)rlogin_terminal_is_ansi(p.terminal);
        (void)rlogin_terminal_speed(p.terminal);
        RloginControl control;
        rlogin_control_init(&control);
        while (at < size) {
            size_t piece = 1 + data[at] % 13;
            if (piece > size - at) piece = size - at;
            std::vector<uint8_t> out(piece + 3);
            if (rlogin_control_input(&control, data + at, piece, out.data()) > piece + 3) abort();
            at += piece;
        }
    }
    rlogin_preamble_wipe(&p);
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    NetNetwork network;
    if (net_parse_network(text.c_str(), &network)) {
        char shown[48];
        net_format_address(network.address, shown, sizeof shown);
        NetAddress again;
        if (!net_parse_address(shown, &again) || !net_in_network(again, network)) abort();
    }
    return 0;
}
