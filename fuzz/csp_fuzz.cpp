// Fuzz target: the console socket protocol. The input, cut into pieces by
// its own bytes, goes through the frame decoder; every frame is given to
// every parser, which must stay inside the frame and leave a screen alone
// when it refuses a SCREEN. Screen frames encoded from the input's bytes
// must bring the before-image to the after-image exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/tessaline.h"
#include "kit/sysop/csp.h"

namespace {

CspDecoder decoder;
CspScreen screen;
CspScreen copy;
uint8_t before[CSP_IMAGE_BYTES];
uint8_t after[CSP_IMAGE_BYTES];
uint8_t frame_bytes[CSP_FRAME_MAX];

void parse_all(const CspFrame& frame) {
    CspHello hello;
    CspInfo info;
    CspKey keys[CSP_KEYS_MAX];
    char text[64];
    if (csp_parse_hello(frame, &hello) && strlen(hello.program) > CSP_NAME_MAX) abort();
    if (csp_parse_info(frame, &info) && (strlen(info.program) > CSP_NAME_MAX || strlen(info.caller) > CSP_NAME_MAX))
        abort();
    if (csp_parse_keys(frame, keys) > CSP_KEYS_MAX) abort();
    csp_parse_text(frame, text, sizeof text);
    if (strlen(text) >= sizeof text) abort();
    copy = screen;
    if (!csp_apply_screen(frame, &screen) && memcmp(&copy, &screen, sizeof screen) != 0) abort();
}

// Two images from the input (its bytes repeated, the second shifted) and
// their diff frame applied to the first.
void round_trip(const uint8_t* data, size_t size) {
    if (size == 0) return;
    for (size_t i = 0; i < CSP_IMAGE_BYTES; i++) {
        before[i] = data[i % size];
        after[i] = (i / 2) % 7 < static_cast<size_t>(data[0] % 8) ? data[(i * 3) % size] : before[i];
    }
    const size_t n = csp_encode_screen(before, after, data[0] % 100, 3, true, frame_bytes, sizeof frame_bytes);
    if (n == 0) abort();
    CspDecoder d{};
    CspFrame frame{};
    bool complete = false;
    if (csp_decode(&d, frame_bytes, n, &frame, &complete) != static_cast<long>(n) || !complete) abort();
    memcpy(copy.cells, before, sizeof before);
    if (!csp_apply_screen(frame, &copy) || memcmp(copy.cells, after, sizeof after) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decoder = CspDecoder{};
    screen = CspScreen{};
    size_t at = 0;
    while (at < size) {
        size_t piece = 1 + data[at] % 23;
        if (piece > size - at) piece = size - at;
        size_t used_all = 0;
        while (used_all < piece) {
            CspFrame frame{};
            bool complete = false;
            const long used = csp_decode(&decoder, data + at + used_all, piece - used_all, &frame, &complete);
            if (used < 0) break;
            if (used == 0 && !complete) abort();  // no progress on bytes offered
            used_all += static_cast<size_t>(used);
            if (complete) parse_all(frame);
        }
        if (decoder.error) break;
        at += piece;
    }
    round_trip(data, size);
    return 0;
}
