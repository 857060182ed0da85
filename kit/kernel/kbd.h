// The local keyboard: the sysop terminal's raw input bytes turned into BIOS
// key words (scan code in the high byte, character in the low byte, 0 for
// extended keys) and a BIOS shift state.
//
// Principles of operation
// - Two layers, as in a PC: the decoder is the kit's key decoder
//   (kit/base/keydec.h) with the sysop's profile: a pure byte -> key
//   machine, table-driven, that survives input split anywhere. The
//   keyboard buffer above it reads the console, holds decoded keys and
//   answers the kernel's "key waiting?", "read key" and "shift state".
// - Printable keys carry their US-layout scan codes; control characters are
//   Ctrl+letter (Enter, Tab and Backspace their own keys); ESC followed by a
//   character, or a lone byte with the top bit set (meta), is Alt+key.
//   Cursor, editing and function keys come as xterm, VT, rxvt or Linux
//   console sequences, with xterm modifier parameters mapped to the BIOS's
//   Shift/Ctrl/Alt key words. UTF-8 characters become their code page 437
//   byte (scan code 0); characters outside it are dropped.
// - A lone ESC and an escape sequence begin alike. The decoder only says
//   "need more"; the keyboard buffer decides by a short timeout
//   (`KBD_ESCAPE_MS`) and then forces the pending bytes out
//   (`kbd_decode_force`): ESC alone is Esc, ESC plus one character is
//   Alt+that character, a longer unfinished sequence is dropped.
// - Unknown complete sequences are dropped whole, never leaked as keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/base/keydec.h"

namespace tessaline::detail {

// BIOS shift-state bits.
constexpr uint8_t KBD_RIGHT_SHIFT = KEYDEC_RIGHT_SHIFT;
constexpr uint8_t KBD_LEFT_SHIFT = KEYDEC_LEFT_SHIFT;
constexpr uint8_t KBD_CTRL = KEYDEC_CTRL;
constexpr uint8_t KBD_ALT = KEYDEC_ALT;

// How long an unfinished escape sequence may wait for its next byte.
constexpr uint32_t KBD_ESCAPE_MS = KEYDEC_ESCAPE_MS;

// One decoded key, and the bytes of a sequence still being decoded (a
// zeroed decoder has the sysop's profile).
using KbdKey = DecodedKey;
using KbdDecoder = KeyDecoder;

// Largest number of keys one byte (or one force) can finish.
constexpr int KBD_KEYS_PER_STEP = KEYDEC_KEYS_PER_STEP;

// Feeds one byte; stores the keys it finishes in `out` and returns their count.
int kbd_decode(KbdDecoder* decoder, uint8_t byte, KbdKey out[KBD_KEYS_PER_STEP]);
// True while the decoder holds the start of a sequence ("need more").
bool kbd_decode_pending(const KbdDecoder* decoder);
// Ends the pending sequence as the timeout rule says; returns the key count.
int kbd_decode_force(KbdDecoder* decoder, KbdKey out[KBD_KEYS_PER_STEP]);

// Keyboard buffer (the BIOS keyboard service).

// Reads what the local console has typed; true when a key waits.
bool kbd_key_waiting();
// Takes the next key word (0 when none); its shift state becomes current.
uint16_t kbd_read_key();
// Shift state of the key last read.
uint8_t kbd_shift_state();
// True once the local terminal has reported the end of its input.
bool kbd_console_gone();
// Whether decoded keys wait in the buffer; reads nothing.
bool kbd_keys_buffered();
// Whether part of an escape sequence waits for the rest (or its time-out).
bool kbd_sequence_pending();
// True when the last read left bytes in the terminal for want of room.
bool kbd_console_held();
// Decodes raw bytes into the buffer as if the console had sent them.
void kbd_feed(const uint8_t* bytes, size_t count);
// Adds keys that were decoded elsewhere (by a sysop console program), as
// many as the buffer has room for; returns how many it took.
int kbd_push(const KbdKey* keys, int count);
// Puts the keyboard back to program start.
void kbd_reset();

}  // namespace tessaline::detail
