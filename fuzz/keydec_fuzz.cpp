// Fuzz target: the key decoder of both profiles. Every byte of the input
// goes through it, with a forced end (the escape timeout) wherever the byte
// 0xFE stands; at most KEYDEC_KEYS_PER_STEP keys come out of each step,
// the pending bytes stay within their buffer, a forced end leaves nothing
// pending, and the caller's keys are characters or extended key words.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "kit/base/keydec.h"

using namespace tessaline::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint8_t profile : {KEYDEC_LOCAL, KEYDEC_CALLER}) {
        KeyDecoder d{profile};
        DecodedKey out[KEYDEC_KEYS_PER_STEP];
        for (size_t i = 0; i < size; ++i) {
            int n;
            if (data[i] == 0xFE) {
                n = keydec_force(&d, out);
                if (keydec_pending(&d)) abort();
            } else {
                n = keydec_feed(&d, data[i], out);
            }
            if (n < 0 || n > KEYDEC_KEYS_PER_STEP || d.count > sizeof d.pending) abort();
            if (profile == KEYDEC_CALLER)
                for (int k = 0; k < n; ++k)
                    if (out[k].word > 0xFF && (out[k].word & 0xFF) != 0) abort();
        }
    }
    return 0;
}
