// The local keyboard: decoder tables, the decoder, and the key buffer.
#include "kit/kernel/kbd.h"

#include <cstring>

#include "kit/base/timer.h"
#include "kit/platform/cp437.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t SHIFT = KBD_LEFT_SHIFT;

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
    {0x00, 0x0300, KBD_CTRL},  // Ctrl-@ (Ctrl-2)
    {0x08, 0x0E08, 0},         // Backspace (some terminals)
    {0x09, 0x0F09, 0},         // Tab
    {0x0A, 0x1C0A, KBD_CTRL},  // Ctrl-Enter
    {0x0D, 0x1C0D, 0},         // Enter
    {0x1C, 0x2B1C, KBD_CTRL},  // Ctrl-backslash
    {0x1D, 0x1B1D, KBD_CTRL},  // Ctrl-]
    {0x1E, 0x071E, KBD_CTRL},  // Ctrl-^ (Ctrl-6)
    {0x1F, 0x0C1F, KBD_CTRL},  // Ctrl-_ (Ctrl-minus)
    {0x7F, 0x0E08, 0},         // Backspace (most terminals send DEL)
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
    K_BACKTAB, K_CENTRE, K_NONE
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

// Final byte of CSI ("ESC [") and SS3 ("ESC O") sequences -> key.
struct FinalKey {
    uint8_t final;
    NamedKey key;
    uint8_t shift;  // implied modifier (rxvt's shifted arrows, back-tab)
};
constexpr FinalKey csi_finals[] = {
    {'A', K_UP, 0}, {'B', K_DOWN, 0}, {'C', K_RIGHT, 0}, {'D', K_LEFT, 0},
    {'E', K_CENTRE, 0}, {'H', K_HOME, 0}, {'F', K_END, 0}, {'P', K_F1, 0},
    {'Q', K_F2, 0}, {'R', K_F3, 0}, {'S', K_F4, 0}, {'Z', K_BACKTAB, SHIFT},
    {'a', K_UP, SHIFT}, {'b', K_DOWN, SHIFT}, {'c', K_RIGHT, SHIFT}, {'d', K_LEFT, SHIFT},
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

}  // namespace

// Word and shift state of a single byte below 0x80 typed on its own.
static KbdKey kbd_plain_key(uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) {
        const Printable& p = printable_keys[byte - 0x20];
        return KbdKey{static_cast<uint16_t>(p.scan << 8 | byte), p.shifted ? SHIFT : uint8_t{0}};
    }
    for (const ControlKey& c : control_keys) {
        if (c.byte == byte) return KbdKey{c.word, c.shift};
    }
    if (byte == ESC) return KbdKey{0x011B, 0};
    // Ctrl+letter: the letter's scan code with the control character.
    const Printable& letter = printable_keys['a' + byte - 1 - 0x20];
    return KbdKey{static_cast<uint16_t>(letter.scan << 8 | byte), KBD_CTRL};
}

// Alt+key word of a byte below 0x80; 0 when the key has none.
static KbdKey kbd_alt_key(uint8_t byte) {
    for (const AltControl& a : alt_controls) {
        if (a.byte == byte) return KbdKey{a.word, KBD_ALT};
    }
    if (byte < 0x20 || byte > 0x7E) return KbdKey{0, 0};
    const Printable& p = printable_keys[byte - 0x20];
    uint8_t shift = static_cast<uint8_t>(KBD_ALT | (p.shifted ? SHIFT : 0));
    // The digit row has Alt words of its own: Alt-1 0x7800 .. Alt-0 0x8100, Alt-- 0x8200, Alt-= 0x8300.
    if (p.scan >= 0x02 && p.scan <= 0x0D) return KbdKey{static_cast<uint16_t>((0x78 + p.scan - 0x02) << 8), shift};
    return KbdKey{static_cast<uint16_t>(p.scan << 8), shift};
}

// BIOS word of a named key under an xterm modifier parameter (1 + bits:
// 1 Shift, 2 Alt, 4 Ctrl) and an implied shift.
static KbdKey kbd_named_key(NamedKey key, int modifier, uint8_t implied) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    uint8_t shift = implied;
    if (bits & 1) shift |= SHIFT;
    if (bits & 2) shift |= KBD_ALT;
    if (bits & 4) shift |= KBD_CTRL;
    const NamedWords& w = named_words[key];
    uint16_t word = (shift & KBD_CTRL) ? w.ctrl : (shift & KBD_ALT) ? w.alt : (shift & SHIFT) ? w.shifted : w.plain;
    return KbdKey{word, shift};
}

// Number of bytes of a UTF-8 sequence that starts with `lead`; 0 when it is
// not a valid lead byte.
static int kbd_utf8_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A byte with the top bit set taken as meta (Alt) + the byte without it.
static int kbd_meta(uint8_t byte, KbdKey* out) {
    KbdKey k = kbd_alt_key(byte & 0x7F);
    if (k.word == 0) return 0;
    *out = k;
    return 1;
}

// Parses "ESC [ params final" held in the decoder into a key (or none).
static int kbd_finish_csi(const KbdDecoder* d, KbdKey* out) {
    uint8_t final = d->pending[d->count - 1];
    int params[4] = {0, 0, 0, 0};
    int n = 0;
    bool digits = false;
    for (int i = 2; i < d->count - 1; i++) {
        uint8_t c = d->pending[i];
        if (c >= '0' && c <= '9') {
            if (n < 4 && params[n] < 1000) params[n] = params[n] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            n++;
        } else {
            return 0;  // private or intermediate bytes: not a key
        }
    }
    (void)digits;
    int modifier = params[1];
    if (final == '~') {
        for (const TildeKey& t : tilde_keys) {
            if (t.number == params[0]) {
                *out = kbd_named_key(t.key, modifier, 0);
                return 1;
            }
        }
        return 0;
    }
    if (params[0] > 1) return 0;  // "ESC [ 2 A" and the like are no keys
    for (const FinalKey& f : csi_finals) {
        if (f.final == final) {
            *out = kbd_named_key(f.key, modifier, f.shift);
            return 1;
        }
    }
    return 0;
}

// Parses "ESC O [modifier] final" into a key (or none).
static int kbd_finish_ss3(const KbdDecoder* d, KbdKey* out) {
    uint8_t final = d->pending[d->count - 1];
    int modifier = 0;
    for (int i = 2; i < d->count - 1; i++) {
        uint8_t c = d->pending[i];
        if (c < '0' || c > '9') return 0;
        modifier = modifier * 10 + (c - '0');
    }
    if (final == 'M') {  // keypad Enter
        *out = KbdKey{0x1C0D, 0};
        return 1;
    }
    for (const FinalKey& f : csi_finals) {
        if (f.final == final && f.shift == 0) {
            *out = kbd_named_key(f.key, modifier, 0);
            return 1;
        }
    }
    return 0;
}

// Starts decoding a byte with nothing pending.
static int kbd_start(KbdDecoder* d, uint8_t byte, KbdKey* out) {
    if (byte == ESC || kbd_utf8_length(byte) > 0) {
        d->pending[0] = byte;
        d->count = 1;
        return 0;
    }
    if (byte >= 0x80) return kbd_meta(byte, out);  // never a UTF-8 lead: meta
    *out = kbd_plain_key(byte);
    return 1;
}

// Continues a UTF-8 sequence.
static int kbd_step_utf8(KbdDecoder* d, uint8_t byte, KbdKey* out) {
    if ((byte & 0xC0) != 0x80) {
        // Broken sequence: a lone lead byte was meta + key; the new byte starts afresh.
        int n = d->count == 1 ? kbd_meta(d->pending[0], out) : 0;
        d->count = 0;
        return n + kbd_start(d, byte, out + n);
    }
    d->pending[d->count++] = byte;
    int length = kbd_utf8_length(d->pending[0]);
    if (d->count < length) return 0;
    uint32_t code = d->pending[0] & (0x7F >> length);
    for (int i = 1; i < length; i++) code = code << 6 | (d->pending[i] & 0x3F);
    d->count = 0;
    const int ch = cp437_from_unicode(code);
    if (ch < 0) return 0;  // no such character in code page 437
    *out = KbdKey{static_cast<uint16_t>(ch), 0};
    return 1;
}

// Continues an escape sequence.
static int kbd_step_escape(KbdDecoder* d, uint8_t byte, KbdKey* out) {
    if (d->count == 1) {
        if (byte == '[' || byte == 'O') {
            d->pending[d->count++] = byte;
            return 0;
        }
        d->count = 0;
        KbdKey alt = byte < 0x80 ? kbd_alt_key(byte) : KbdKey{0, 0};
        if (alt.word != 0 && byte != ESC) {
            *out = alt;
            return 1;
        }
        // Esc on its own, then the byte as a key of its own.
        out[0] = kbd_plain_key(ESC);
        return 1 + kbd_start(d, byte, out + 1);
    }
    bool linux_console = d->pending[1] == '[' && d->count >= 3 && d->pending[2] == '[';
    if (byte < 0x20 || byte >= 0x7F) {
        // A control or 8-bit byte cuts the sequence off: it is dropped.
        d->count = 0;
        return kbd_start(d, byte, out);
    }
    if (d->count == sizeof d->pending) {
        d->count = 0;  // too long to be a key
        return 0;
    }
    d->pending[d->count++] = byte;
    if (d->pending[1] == '[' && d->count == 3 && byte == '[') return 0;  // Linux console prefix
    if (linux_console) {
        d->count = 0;
        for (const FinalKey& f : linux_finals) {
            if (f.final == byte) {
                *out = kbd_named_key(f.key, 0, 0);
                return 1;
            }
        }
        return 0;
    }
    if (byte < 0x40) return 0;  // parameter or intermediate byte: more to come
    int n = d->pending[1] == '[' ? kbd_finish_csi(d, out) : kbd_finish_ss3(d, out);
    d->count = 0;
    return n;
}

// One byte through the decoder.
int kbd_decode(KbdDecoder* decoder, uint8_t byte, KbdKey out[KBD_KEYS_PER_STEP]) {
    if (decoder->count == 0) return kbd_start(decoder, byte, out);
    if (decoder->pending[0] == ESC) return kbd_step_escape(decoder, byte, out);
    return kbd_step_utf8(decoder, byte, out);
}

// Whether a sequence is waiting for its next byte.
bool kbd_decode_pending(const KbdDecoder* decoder) {
    return decoder->count > 0;
}

// Ends the pending bytes: ESC alone is Esc, ESC + one character Alt+it, a
// lone lead byte meta; anything longer is dropped.
int kbd_decode_force(KbdDecoder* decoder, KbdKey out[KBD_KEYS_PER_STEP]) {
    int n = 0;
    if (decoder->count == 1) {
        if (decoder->pending[0] == ESC) {
            out[0] = kbd_plain_key(ESC);
            n = 1;
        } else {
            n = kbd_meta(decoder->pending[0], out);
        }
    } else if (decoder->count == 2 && decoder->pending[0] == ESC) {
        KbdKey alt = kbd_alt_key(decoder->pending[1]);
        if (alt.word != 0) {
            out[0] = alt;
            n = 1;
        }
    }
    decoder->count = 0;
    return n;
}

// The key buffer above the decoder.

constexpr int KBD_BUFFER_SIZE = 32;

static struct KbdState {
    KbdDecoder decoder;
    KbdKey keys[KBD_BUFFER_SIZE];  // decoded keys not yet read
    uint8_t head;
    uint8_t count;
    uint8_t shift;       // shift state of the key last read
    Timer escape_timer;  // runs while the decoder waits for the rest of a sequence
    bool console_gone;   // the terminal reported end of input: it is not read again
    bool console_held;   // bytes may wait in the terminal: the buffer had no room for them
} kbd;

// Empties the decoder and the key buffer.
void kbd_reset() {
    kbd = KbdState{};
}

// Appends decoded keys; a full buffer drops the newest (reads take only
// what fits, so only a forced escape sequence could meet a full buffer).
static int kbd_store(const KbdKey* keys, int n) {
    for (int i = 0; i < n; i++) {
        if (kbd.count == KBD_BUFFER_SIZE) return i;
        kbd.keys[(kbd.head + kbd.count) % KBD_BUFFER_SIZE] = keys[i];
        kbd.count++;
    }
    return n;
}

// Decodes raw bytes; a sequence left open starts (or restarts) its timeout.
void kbd_feed(const uint8_t* bytes, size_t count) {
    KbdKey out[KBD_KEYS_PER_STEP];
    for (size_t i = 0; i < count; i++) kbd_store(out, kbd_decode(&kbd.decoder, bytes[i], out));
    if (count > 0 && kbd_decode_pending(&kbd.decoder)) timer_start(&kbd.escape_timer, KBD_ESCAPE_MS);
}

// Keys decoded elsewhere (a sysop console) join the buffer while it has room.
int kbd_push(const KbdKey* keys, int count) {
    return kbd_store(keys, count);
}

// Reads from the console only as many bytes as the buffer surely has room
// for (one byte finishes at most KBD_KEYS_PER_STEP keys): the rest waits
// in the terminal, never thrown away. Then answers whether a key waits. An
// unfinished sequence whose timeout has run out is forced out first.
bool kbd_key_waiting() {
    if (host.console != nullptr && !kbd.console_gone) {
        uint8_t bytes[64];
        kbd.console_held = false;
        for (;;) {
            size_t room = static_cast<size_t>(KBD_BUFFER_SIZE - kbd.count) / KBD_KEYS_PER_STEP;
            if (room == 0) {
                kbd.console_held = true;
                break;
            }
            long n = host.console->read(bytes, room < sizeof bytes ? room : sizeof bytes);
            if (n < 0) kbd.console_gone = true;
            if (n <= 0) break;
            kbd_feed(bytes, static_cast<size_t>(n));
        }
    }
    if (kbd_decode_pending(&kbd.decoder) && timer_elapsed(&kbd.escape_timer)) {
        KbdKey out[KBD_KEYS_PER_STEP];
        kbd_store(out, kbd_decode_force(&kbd.decoder, out));
    }
    return kbd.count > 0;
}

// Takes the oldest key.
uint16_t kbd_read_key() {
    if (kbd.count == 0) return 0;
    KbdKey k = kbd.keys[kbd.head];
    kbd.head = static_cast<uint8_t>((kbd.head + 1) % KBD_BUFFER_SIZE);
    kbd.count--;
    kbd.shift = k.shift;
    return k.word;
}

// Whether decoded keys wait in the buffer (the console is not read).
bool kbd_keys_buffered() {
    return kbd.count > 0;
}

// Whether part of an escape sequence waits for the rest (or its time-out).
bool kbd_sequence_pending() {
    return kbd_decode_pending(&kbd.decoder);
}

// Whether bytes may still wait in the terminal because the buffer was full.
bool kbd_console_held() {
    return kbd.console_held;
}

// Whether the local terminal has gone (its input ended).
bool kbd_console_gone() {
    return kbd.console_gone;
}

// Shift state of the key last read.
uint8_t kbd_shift_state() {
    return kbd.shift;
}

}  // namespace tessaline::detail
