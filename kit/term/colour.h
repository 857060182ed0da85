// Colour attributes and the terminal sequences that carry them.
//
// Principles of operation
// - A colour is the PC text-mode attribute byte: bits 0-2 foreground,
//   bit 3 bright, bits 4-6 background, bit 7 flashing; -1 means no colour.
// - A change goes to the caller as the shortest sequence the terminal knows:
//   the AVATAR code 0x16 0x01 attr, or an ANSI SGR sequence with only the
//   parameters that changed; a caller with neither gets nothing.
// - `current_attrib` holds the colour last sent; -1 forces a complete
//   sequence next time. `colour_full_always` sends it complete every time.
// - The local screen gets the attribute itself, never the sequence.
#pragma once

#include <tessaline/output.h>

#include <cstdint>

namespace tessaline::detail {


}  // namespace tessaline::detail
