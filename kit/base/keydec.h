// Key decoding: the bytes a terminal sends turned into keys. One decoder
// serves the sysop's terminal (kit/kernel/kbd) and the caller's line (the
// kernel's remote side).
//
// Principles of operation
// - A pure byte -> key machine (no clock, no I/O), table-driven, that
//   survives input split anywhere. Keys come out as PC key words (scan code
//   in the high byte, character in the low byte, 0 there for an extended
//   key) with a BIOS shift state.
// - Cursor, editing and function keys arrive as escape sequences: CSI
//   ("ESC [", parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a
//   final byte 0x40-0x7E) and SS3 ("ESC O", framed the same way), in their
//   xterm, VT, rxvt and Linux console forms, with xterm's modifier parameter
//   ("ESC [ 1 ; 5 A" is Ctrl-Up). A sequence that is no key is consumed
//   whole, however long, and dropped; a control or 8-bit byte inside one
//   cuts it off (what came before is dropped) and counts as itself.
// - A lone ESC and a sequence begin alike: the decoder only says "need
//   more" (`keydec_pending`). Whoever reads the terminal decides by a short
//   timeout (`KEYDEC_ESCAPE_MS`) and then forces the pending bytes out
//   (`keydec_force`); a longer unfinished sequence is then dropped.
// - Two profiles (`KeyDecoder::profile`):
//   - KEYDEC_LOCAL, the sysop's terminal: characters carry their US-layout
//     scan codes; ESC + character, or a byte with the top bit set that is no
//     UTF-8 lead (meta), is Alt+key; UTF-8 becomes code page 437 (a
//     character outside it is dropped). Forced, ESC is Esc, ESC [ and ESC O
//     are Alt-[ and Alt-O.
//   - KEYDEC_CALLER, the caller's line: every byte outside a sequence is
//     the character it is (code page 437, scan code 0, NUL included); ESC
//     followed by anything but '[' or 'O' is ESC and then that character,
//     so a caller has no Alt keys. Forced, ESC is ESC, and ESC [ and ESC O
//     are ESC and the character.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// BIOS shift-state bits.
constexpr uint8_t KEYDEC_RIGHT_SHIFT = 0x01;
constexpr uint8_t KEYDEC_LEFT_SHIFT = 0x02;
constexpr uint8_t KEYDEC_CTRL = 0x04;
constexpr uint8_t KEYDEC_ALT = 0x08;

// How long an unfinished escape sequence may wait for its next byte.
constexpr uint32_t KEYDEC_ESCAPE_MS = 100;

// Whose terminal the bytes come from.
enum KeyDecProfile : uint8_t {
    KEYDEC_LOCAL = 0,   // the sysop's terminal (the default of a zeroed decoder)
    KEYDEC_CALLER = 1,  // the caller's line
};

// One decoded key.
struct DecodedKey {
    uint16_t word;  // key word; for a caller's character the character alone
    uint8_t shift;  // BIOS shift state while it was pressed
};

// Bytes of a sequence still being decoded.
struct KeyDecoder {
    uint8_t profile{};      // a KeyDecProfile
    uint8_t pending[16]{};  // ESC, the introducer, the parameter bytes (or a UTF-8 sequence)
    uint8_t count{};
    bool overflow{};        // more parameter bytes than kept: the sequence is no key
};

// Largest number of keys one byte (or one force) can finish.
constexpr int KEYDEC_KEYS_PER_STEP = 2;

// Feeds one byte; stores the keys it finishes in `out` and returns their count.
int keydec_feed(KeyDecoder* decoder, uint8_t byte, DecodedKey out[KEYDEC_KEYS_PER_STEP]);
// True while the decoder holds the start of a sequence ("need more").
bool keydec_pending(const KeyDecoder* decoder);
// Ends the pending bytes as the timeout rule says; returns the key count.
int keydec_force(KeyDecoder* decoder, DecodedKey out[KEYDEC_KEYS_PER_STEP]);

}  // namespace tessaline::detail
