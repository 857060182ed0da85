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

#include <cstdint>

// Sets the colour on both sides; -1 changes nothing.
void door_set_attrib(int16_t attrib);
// Sets the colour from a foreground (0..15) and a background (0..15).
void door_set_colour(uint8_t foreground, uint8_t background);
// Clears the caller's screen (RIP windows first) and the local window, then
// sends the colour in effect again in full.
void door_clr_scr();
