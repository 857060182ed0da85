// CP437 to UTF-8 for output, UTF-8 to CP437 for input.
#include "kit/line/utf8_filter.h"

#include "kit/platform/cp437.h"

namespace tessaline::detail {

namespace {

enum OutState : uint8_t { OUT_TEXT = 0, OUT_ESC = 1, OUT_CSI = 2 };

// Control bytes a terminal acts on: they go out as they are.
bool is_control(uint8_t b) {
    switch (b) {
    case 0x00:  // NUL
    case 0x07:  // BEL
    case 0x08:  // BS
    case 0x09:  // TAB
    case 0x0A:  // LF
    case 0x0C:  // FF: clears the screen
    case 0x0D:  // CR
    case 0x1B:  // ESC
        return true;
    default:
        return false;
    }
}

// True for a byte that is sent as the UTF-8 form of its glyph.
bool is_glyph(uint8_t b) {
    return b >= 0x7F || (b < 0x20 && !is_control(b));
}

// The CP437 byte for a decoded code point, '?' when there is none.
uint8_t to_cp437(uint32_t code) {
    int ch = cp437_from_unicode(code);
    return ch < 0 ? '?' : static_cast<uint8_t>(ch);
}

}  // namespace

size_t utf8_encode(Utf8Out* s, const uint8_t* in, size_t count, uint8_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = in[i];
        bool raw = true;
        switch (s->state) {
        case OUT_ESC:
            // ESC [ opens a control sequence; any other byte ends a two-byte escape.
            if (b >= 0x80) {
                raw = false;
                s->state = OUT_TEXT;
            } else {
                s->state = b == '[' ? OUT_CSI : b == 0x1B ? OUT_ESC : OUT_TEXT;
            }
            break;
        case OUT_CSI:
            if (b >= 0x40 && b <= 0x7E) {
                s->state = OUT_TEXT;  // the final byte
            } else if (b == 0x1B) {
                s->state = OUT_ESC;
            } else if (b == 0x18 || b == 0x1A) {
                s->state = OUT_TEXT;  // CAN, SUB: the sequence is cancelled
            } else if (b >= 0x80) {
                raw = false;  // not part of a sequence: text again
                s->state = OUT_TEXT;
            }
            break;
        default:
            if (b == 0x1B)
                s->state = OUT_ESC;
            else
                raw = !is_glyph(b);
            break;
        }
        if (raw) {
            out[n++] = b;
        } else {
            char glyph[3];
            int length = cp437_glyph_utf8(b, glyph);
            for (int k = 0; k < length; ++k) out[n++] = static_cast<uint8_t>(glyph[k]);
        }
    }
    return n;
}

size_t utf8_decode(Utf8In* s, const uint8_t* in, size_t count, uint8_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = in[i];
        if (s->need > 0) {
            if ((b & 0xC0) == 0x80) {
                s->code = s->code << 6 | (b & 0x3Fu);
                if (--s->need == 0) {
                    bool valid = s->code >= s->least && s->code <= 0x10FFFF &&
                                 !(s->code >= 0xD800 && s->code <= 0xDFFF);
                    out[n++] = valid ? to_cp437(s->code) : '?';
                }
                continue;
            }
            out[n++] = '?';  // cut short: the byte is read on its own below
            s->need = 0;
        }
        if (b < 0x80) {
            out[n++] = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            *s = Utf8In{b & 0x1Fu, 0x80, 1};
        } else if (b >= 0xE0 && b <= 0xEF) {
            *s = Utf8In{b & 0x0Fu, 0x800, 2};
        } else if (b >= 0xF0 && b <= 0xF4) {
            *s = Utf8In{b & 0x07u, 0x10000, 3};
        } else {
            out[n++] = '?';  // a stray continuation byte or a lead that cannot start a sequence
        }
    }
    return n;
}

}  // namespace tessaline::detail
