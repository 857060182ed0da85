// The key decoder: its tables and the byte machine of both profiles.
#include "kit/base/keydec.h"

#include "kit/platform/cp437.h"

namespace tessaline::detail {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t SHIFT = KEYDEC_LEFT_SHIFT;

// Scan code and shift flag of every printable ASCII character, 0x20..0x7E
// (US layout: the physical key, shifted or not).
struct Printable {
    uint8_t scan;
    bool shifted;
};
constexpr Printable printable_keys[95] = {
    {0x39, 0}, {0x02, 1}, {0x28, 1}, {0x04, 1}, {0x05, 1}, {0x06, 1}, {0x08, 1}, {0x28, 0},  //  !"#$%&'
    {0x0A, 1}, {0x0B, 1}, {0x09, 1}, {0x0D, 1}, {0x33, 0}, {0x0C, 0}, {0x34, 0}, {0x35, 0},  // ()*+,-./
    {0x0B, 0}, {0x02, 0}, {0x03, 0}, {0x04, 0}, {0x05, 0}, {0x06, 0}, {0x07, 0}, {0x08, 0},  // 01234567
    {0x09, 0}, {0x0A, 0}, {0x27, 1}, {0x27, 0}, {0x33, 1}, {0x0D, 0}, {0x34, 1}, {0x35, 1},  // 89:;<=>?
    {0x03, 1}, {0x1E, 1}, {0x30, 1}, {0x2E, 1}, {0x20, 1}, {0x12, 1}, {0x21, 1}, {0x22, 1},  // @ABCDEFG
    {0x23, 1}, {0x17, 1}, {0x24, 1}, {0x25, 1}, {0x26, 1}, {0x32, 1}, {0x31, 1}, {0x18, 1},  // HIJKLMNO
    {0x19, 1}, {0x10, 1}, {0x13, 1}, {0x1F, 1}, {0x14, 1}, {0x16, 1}, {0x2F, 1}, {0x11, 1},  // PQRSTUVW
    {0x2D, 1}, {0x15, 1}, {0x2C, 1}, {0x1A, 0}, {0x2B, 0}, {0x1B, 0}, {0x07, 1}, {0x0C, 1},  // XYZ[\]^_
    {0x29, 0}, {0x1E, 0}, {0x30, 0}, {0x2E, 0}, {0x20, 0}, {0x12, 0}, {0x21, 0}, {0x22, 0},  // `abcdefg
    {0x23, 0}, {0x17, 0}, {0x24, 0}, {0x25, 0}, {0x26, 0}, {0x32, 0}, {0x31, 0}, {0x18, 0},  // hijklmno
    {0x19, 0}, {0x10, 0}, {0x13, 0}, {0x1F, 0}, {0x14, 0}, {0x16, 0}, {0x2F, 0}, {0x11, 0},  // pqrstuvw
    {0x2D, 0}, {0x15, 0}, {0x2C, 0}, {0x1A, 1}, {0x2B, 1}, {0x1B, 1}, {0x29, 1},             // xyz{|}~
};

// Control characters that are keys of their own (the rest are Ctrl+letter).
struct ControlKey {
    uint8_t byte;
    uint16_t word;
    uint8_t shift;
};
constexpr ControlKey control_keys[] = {
    {0x00, 0x0300, KEYDEC_CTRL},  // Ctrl-@ (Ctrl-2)
    {0x08, 0x0E08, 0},            // Backspace (some terminals)
    {0x09, 0x0F09, 0},            // Tab
    {0x0A, 0x1C0A, KEYDEC_CTRL},  // Ctrl-Enter
    {0x0D, 0x1C0D, 0},            // Enter
    {0x1C, 0x2B1C, KEYDEC_CTRL},  // Ctrl-backslash
    {0x1D, 0x1B1D, KEYDEC_CTRL},  // Ctrl-]
    {0x1E, 0x071E, KEYDEC_CTRL},  // Ctrl-^ (Ctrl-6)
    {0x1F, 0x0C1F, KEYDEC_CTRL},  // Ctrl-_ (Ctrl-minus)
    {0x7F, 0x0E08, 0},            // Backspace (most terminals send DEL)
};

// Alt+key words of keys that are not printable characters.
struct AltControl {
    uint8_t byte;
    uint16_t word;
};
constexpr AltControl alt_controls[] = {
    {0x08, 0x0E00}, {0x7F, 0x0E00}, {0x09, 0xA500}, {0x0D, 0x1C00}, {ESC, 0x0100},
};

// Cursor, editing and function keys with their BIOS words plain and with
// Shift, Ctrl and Alt.
enum NamedKey : uint8_t {
    K_UP, K_DOWN, K_RIGHT, K_LEFT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL,
    K_F1, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
    K_BACKTAB, K_CENTRE, K_NAMED_COUNT
};
struct NamedWords {
    uint16_t plain, shifted, ctrl, alt;
};
constexpr NamedWords named_words[] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab
    {0x4C00, 0x4C00, 0x8F00, 0x4C00},  // keypad 5
};
static_assert(sizeof named_words / sizeof named_words[0] == K_NAMED_COUNT);

// Final byte of CSI ("ESC [") and SS3 ("ESC O") sequences -> key.
struct FinalKey {
    uint8_t final;
    NamedKey key;
    uint8_t shift;  // implied modifier (rxvt's shifted arrows, back-tab); SS3 takes only rows without one
};
constexpr FinalKey csi_finals[] = {
    {'A', K_UP, 0},       // cursor keys
    {'B', K_DOWN, 0},
    {'C', K_RIGHT, 0},
    {'D', K_LEFT, 0},
    {'E', K_CENTRE, 0},   // keypad 5
    {'H', K_HOME, 0},
    {'F', K_END, 0},
    {'P', K_F1, 0},       // F1-F4 (SS3, or CSI with a modifier)
    {'Q', K_F2, 0},
    {'R', K_F3, 0},
    {'S', K_F4, 0},
    {'Z', K_BACKTAB, SHIFT},
    {'a', K_UP, SHIFT},   // rxvt's shifted cursor keys
    {'b', K_DOWN, SHIFT},
    {'c', K_RIGHT, SHIFT},
    {'d', K_LEFT, SHIFT},
};
// "ESC [ n ~" keys by their number (VT and rxvt).
struct TildeKey {
    uint8_t number;
    NamedKey key;
};
constexpr TildeKey tilde_keys[] = {
    {1, K_HOME}, {2, K_INS}, {3, K_DEL}, {4, K_END}, {5, K_PGUP}, {6, K_PGDN},
    {7, K_HOME}, {8, K_END}, {11, K_F1}, {12, K_F2}, {13, K_F3}, {14, K_F4},
    {15, K_F5}, {17, K_F6}, {18, K_F7}, {19, K_F8}, {20, K_F9}, {21, K_F10},
    {23, K_F11}, {24, K_F12},
};
// Linux console "ESC [ [ x" function keys.
constexpr FinalKey linux_finals[] = {
    {'A', K_F1, 0}, {'B', K_F2, 0}, {'C', K_F3, 0}, {'D', K_F4, 0}, {'E', K_F5, 0},
};

// Where a sequence's parameter bytes begin in `pending`: after ESC and the
// introducer, and after the second '[' of the Linux console's form.
constexpr int PARAMS_AT = 2;

// Helpers, by role.
// Single keys
DecodedKey plain_key(uint8_t byte);
DecodedKey alt_key(uint8_t byte);
DecodedKey named_key(NamedKey key, int modifier, uint8_t implied);
int meta(uint8_t byte, DecodedKey* out);
int utf8_length(uint8_t lead);
// Sequences
int finish_csi(const KeyDecoder* d, uint8_t final, DecodedKey* out);
int finish_ss3(const KeyDecoder* d, uint8_t final, DecodedKey* out);
int finish_linux(uint8_t final, DecodedKey* out);
// The machine
int start(KeyDecoder* d, uint8_t byte, DecodedKey* out);
int step_escape(KeyDecoder* d, uint8_t byte, DecodedKey* out);
int step_sequence(KeyDecoder* d, uint8_t byte, DecodedKey* out);
int step_utf8(KeyDecoder* d, uint8_t byte, DecodedKey* out);

bool caller(const KeyDecoder* d) { return d->profile == KEYDEC_CALLER; }

// Word and shift state of a single byte below 0x80 typed on the sysop's keyboard.
DecodedKey plain_key(uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) {
        const Printable& p = printable_keys[byte - 0x20];
        return DecodedKey{static_cast<uint16_t>(p.scan << 8 | byte), p.shifted ? SHIFT : uint8_t{0}};
    }
    for (const ControlKey& c : control_keys) {
        if (c.byte == byte) return DecodedKey{c.word, c.shift};
    }
    if (byte == ESC) return DecodedKey{0x011B, 0};
    // Ctrl+letter: the letter's scan code with the control character.
    const Printable& letter = printable_keys['a' + byte - 1 - 0x20];
    return DecodedKey{static_cast<uint16_t>(letter.scan << 8 | byte), KEYDEC_CTRL};
}

// Alt+key word of a byte below 0x80; 0 when the key has none.
DecodedKey alt_key(uint8_t byte) {
    for (const AltControl& a : alt_controls) {
        if (a.byte == byte) return DecodedKey{a.word, KEYDEC_ALT};
    }
    if (byte < 0x20 || byte > 0x7E) return DecodedKey{0, 0};
    const Printable& p = printable_keys[byte - 0x20];
    uint8_t shift = static_cast<uint8_t>(KEYDEC_ALT | (p.shifted ? SHIFT : 0));
    // The digit row has Alt words of its own: Alt-1 0x7800 .. Alt-0 0x8100, Alt-- 0x8200, Alt-= 0x8300.
    if (p.scan >= 0x02 && p.scan <= 0x0D) return DecodedKey{static_cast<uint16_t>((0x78 + p.scan - 0x02) << 8), shift};
    return DecodedKey{static_cast<uint16_t>(p.scan << 8), shift};
}

// BIOS word of a named key under an xterm modifier parameter (1 + bits:
// 1 Shift, 2 Alt, 4 Ctrl) and an implied shift.
DecodedKey named_key(NamedKey key, int modifier, uint8_t implied) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    uint8_t shift = implied;
    if (bits & 1) shift |= SHIFT;
    if (bits & 2) shift |= KEYDEC_ALT;
    if (bits & 4) shift |= KEYDEC_CTRL;
    const NamedWords& w = named_words[key];
    uint16_t word = (shift & KEYDEC_CTRL) ? w.ctrl : (shift & KEYDEC_ALT) ? w.alt : (shift & SHIFT) ? w.shifted : w.plain;
    return DecodedKey{word, shift};
}

// Number of bytes of a UTF-8 sequence that starts with `lead`; 0 when it is
// not a valid lead byte.
int utf8_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A byte with the top bit set taken as meta (Alt) + the byte without it.
int meta(uint8_t byte, DecodedKey* out) {
    DecodedKey k = alt_key(byte & 0x7F);
    if (k.word == 0) return 0;
    *out = k;
    return 1;
}

// "ESC [ params final" into a key (or none): numbers separated by ';'
// only; private markers (?, <, =, >) and intermediate bytes make no key.
int finish_csi(const KeyDecoder* d, uint8_t final, DecodedKey* out) {
    int params[4] = {0, 0, 0, 0};
    int n = 0;
    for (int i = PARAMS_AT; i < d->count; i++) {
        uint8_t c = d->pending[i];
        if (c >= '0' && c <= '9') {
            if (n < 4 && params[n] < 1000) params[n] = params[n] * 10 + (c - '0');
        } else if (c == ';') {
            n++;
        } else {
            return 0;
        }
    }
    int modifier = params[1];
    if (final == '~') {
        for (const TildeKey& t : tilde_keys) {
            if (t.number == params[0]) {
                *out = named_key(t.key, modifier, 0);
                return 1;
            }
        }
        return 0;
    }
    if (params[0] > 1) return 0;  // "ESC [ 2 A" (cursor movement) and the like are no keys
    for (const FinalKey& f : csi_finals) {
        if (f.final == final) {
            *out = named_key(f.key, modifier, f.shift);
            return 1;
        }
    }
    return 0;
}

// "ESC O [modifier] final" into a key (or none).
int finish_ss3(const KeyDecoder* d, uint8_t final, DecodedKey* out) {
    int modifier = 0;
    for (int i = PARAMS_AT; i < d->count; i++) {
        uint8_t c = d->pending[i];
        if (c < '0' || c > '9') return 0;
        if (modifier < 1000) modifier = modifier * 10 + (c - '0');
    }
    if (final == 'M') {  // keypad Enter: the caller's is a CR
        *out = DecodedKey{static_cast<uint16_t>(caller(d) ? 0x0D : 0x1C0D), 0};
        return 1;
    }
    for (const FinalKey& f : csi_finals) {
        if (f.final == final && f.shift == 0) {
            *out = named_key(f.key, modifier, 0);
            return 1;
        }
    }
    return 0;
}

// "ESC [ [ x": the Linux console's F1-F5.
int finish_linux(uint8_t final, DecodedKey* out) {
    for (const FinalKey& f : linux_finals) {
        if (f.final == final) {
            *out = named_key(f.key, 0, 0);
            return 1;
        }
    }
    return 0;
}

// A byte with nothing pending.
int start(KeyDecoder* d, uint8_t byte, DecodedKey* out) {
    d->overflow = false;
    if (byte == ESC || (!caller(d) && utf8_length(byte) > 0)) {
        d->pending[0] = byte;
        d->count = 1;
        return 0;
    }
    if (caller(d)) {
        *out = DecodedKey{byte, 0};  // the caller's character, as it is
        return 1;
    }
    if (byte >= 0x80) return meta(byte, out);  // never a UTF-8 lead: meta
    *out = plain_key(byte);
    return 1;
}

// The byte after ESC: a sequence's introducer, else (the sysop's) Alt+key
// or (the caller's) ESC and the byte.
int step_escape(KeyDecoder* d, uint8_t byte, DecodedKey* out) {
    if (byte == '[' || byte == 'O') {
        d->pending[d->count++] = byte;
        return 0;
    }
    d->count = 0;
    if (caller(d)) {
        out[0] = DecodedKey{ESC, 0};
        return 1 + start(d, byte, out + 1);
    }
    DecodedKey alt = byte < 0x80 ? alt_key(byte) : DecodedKey{0, 0};
    if (alt.word != 0 && byte != ESC) {
        *out = alt;
        return 1;
    }
    // Esc on its own, then the byte as a key of its own.
    out[0] = plain_key(ESC);
    return 1 + start(d, byte, out + 1);
}

// A byte of a CSI or SS3 sequence: parameters and intermediates are kept
// (or, beyond room, only counted as overflow), the final byte ends it.
int step_sequence(KeyDecoder* d, uint8_t byte, DecodedKey* out) {
    if (byte < 0x20 || byte >= 0x7F) {
        // A control or 8-bit byte cuts the sequence off: it is dropped.
        d->count = 0;
        return start(d, byte, out);
    }
    const bool csi = d->pending[1] == '[';
    const bool linux_prefix = csi && d->count > PARAMS_AT && d->pending[PARAMS_AT] == '[';
    if (csi && d->count == PARAMS_AT && byte == '[') {  // "ESC [ [": the Linux console's prefix
        d->pending[d->count++] = byte;
        return 0;
    }
    if (linux_prefix) {
        d->count = 0;
        return finish_linux(byte, out);
    }
    if (byte < 0x40) {  // a parameter or intermediate byte: more to come
        if (d->count < sizeof d->pending)
            d->pending[d->count++] = byte;
        else
            d->overflow = true;
        return 0;
    }
    int n = 0;
    if (!d->overflow) n = csi ? finish_csi(d, byte, out) : finish_ss3(d, byte, out);
    d->count = 0;
    d->overflow = false;
    return n;
}

// A byte of a UTF-8 sequence (the sysop's terminal).
int step_utf8(KeyDecoder* d, uint8_t byte, DecodedKey* out) {
    if ((byte & 0xC0) != 0x80) {
        // Broken sequence: a lone lead byte was meta + key; the new byte starts afresh.
        int n = d->count == 1 ? meta(d->pending[0], out) : 0;
        d->count = 0;
        return n + start(d, byte, out + n);
    }
    d->pending[d->count++] = byte;
    int length = utf8_length(d->pending[0]);
    if (d->count < length) return 0;
    uint32_t code = d->pending[0] & (0x7F >> length);
    for (int i = 1; i < length; i++) code = code << 6 | (d->pending[i] & 0x3F);
    d->count = 0;
    const int ch = cp437_from_unicode(code);
    if (ch < 0) return 0;  // no such character in code page 437
    *out = DecodedKey{static_cast<uint16_t>(ch), 0};
    return 1;
}

}  // namespace

// One byte through the decoder.
int keydec_feed(KeyDecoder* decoder, uint8_t byte, DecodedKey out[KEYDEC_KEYS_PER_STEP]) {
    if (decoder->count == 0) return start(decoder, byte, out);
    if (decoder->pending[0] != ESC) return step_utf8(decoder, byte, out);
    if (decoder->count == 1) return step_escape(decoder, byte, out);
    return step_sequence(decoder, byte, out);
}

// Whether a sequence is waiting for its next byte.
bool keydec_pending(const KeyDecoder* decoder) {
    return decoder->count > 0;
}

// Ends the pending bytes: ESC alone is Esc; ESC and an introducer are the
// sysop's Alt-[ or Alt-O, or the caller's ESC and that character; a lone
// UTF-8 lead byte is meta; anything longer is dropped.
int keydec_force(KeyDecoder* decoder, DecodedKey out[KEYDEC_KEYS_PER_STEP]) {
    int n = 0;
    const uint8_t* p = decoder->pending;
    if (decoder->count == 1 && p[0] == ESC) {
        out[0] = caller(decoder) ? DecodedKey{ESC, 0} : plain_key(ESC);
        n = 1;
    } else if (decoder->count == 1) {
        n = meta(p[0], out);
    } else if (decoder->count == 2 && p[0] == ESC && !decoder->overflow) {
        if (caller(decoder)) {
            out[0] = DecodedKey{ESC, 0};
            out[1] = DecodedKey{p[1], 0};
            n = 2;
        } else {
            out[0] = alt_key(p[1]);
            n = out[0].word != 0 ? 1 : 0;
        }
    }
    decoder->count = 0;
    decoder->overflow = false;
    return n;
}

}  // namespace tessaline::detail
