// A UTF-8 caller: the door's CP437 bytes become UTF-8 on the way out and
// the caller's UTF-8 becomes CP437 on the way in. Pure filters with their
// state in small records, fed in pieces of any size.
//
// Principles of operation
// - Out: printable text bytes 0x80-0xFF, 0x7F and the control bytes the
//   local screen also shows as pictures (all of 0x01-0x1F except BEL, BS,
//   TAB, LF, FF, CR and ESC) become the UTF-8 form of their glyph. An escape
//   sequence (ESC and the byte after it; ESC [ up to its final byte) passes
//   untouched, as do NUL and the controls named.
// - In: a UTF-8 sequence becomes the CP437 byte of its character, or '?'
//   when code page 437 has none; a sequence split across reads is joined.
//   Malformed input (a stray continuation byte, a lead byte that cannot
//   start a sequence, a sequence cut short, an overlong form, a surrogate)
//   becomes one '?', and the byte that cut a sequence short is still read.
// - Both directions use the one glyph table of kit/platform/cp437.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

struct Utf8Out {
    uint8_t state;  // text, after ESC, inside ESC [
};

struct Utf8In {
    uint32_t code;   // bits of the sequence so far
    uint32_t least;  // smallest code point its length may carry
    uint8_t need;    // continuation bytes still expected
};

// Encodes `count` CP437 bytes into `out` (room for 3 * count); returns the
// count written.
size_t utf8_encode(Utf8Out* state, const uint8_t* in, size_t count, uint8_t* out);
// Decodes `count` UTF-8 bytes into CP437 bytes in `out` (room for
// count + 1: a sequence cut short by the first byte gives a '?' too);
// returns the count written.
size_t utf8_decode(Utf8In* state, const uint8_t* in, size_t count, uint8_t* out);

}  // namespace tessaline::detail
