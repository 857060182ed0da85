// The console socket protocol: frame decoder, message encoders and parsers.
#include "kit/sysop/csp.h"

#include <cstring>

namespace tessaline::detail {

namespace {

// Builds a frame in a fixed buffer; remembers when it ran out of room.
struct Writer {
    // `size` counts the bytes written, header included. Once `full` is set, later writes do
    // nothing, so an encoder can put its fields unchecked and leave the verdict to end_frame.
    uint8_t* out;
    size_t cap;
    size_t size;
    bool full;
};

// Helpers, by role.
// Writing
void put_u8(Writer* w, uint8_t v);
void put_u16(Writer* w, uint16_t v);
void put_u32(Writer* w, uint32_t v);
void put_bytes(Writer* w, const void* bytes, size_t n);
void put_name(Writer* w, const char* name);
Writer begin_frame(uint8_t type, uint8_t* out, size_t cap);
size_t end_frame(Writer* w);
// Reading
uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
bool get_name(const uint8_t** p, const uint8_t* end, char* name);

void put_bytes(Writer* w, const void* bytes, size_t n) {
    // `size` stays at or below `cap`, so this subtraction cannot wrap, as adding `n` to `size`
    // could.
    if (w->full || w->cap - w->size < n) {
        w->full = true;
        return;
    }
    memcpy(w->out + w->size, bytes, n);
    w->size += n;
}
void put_u8(Writer* w, uint8_t v) { put_bytes(w, &v, 1); }
void put_u16(Writer* w, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put_bytes(w, b, 2);
}
void put_u32(Writer* w, uint32_t v) {
    put_u16(w, static_cast<uint16_t>(v));
    put_u16(w, static_cast<uint16_t>(v >> 16));
}

// A name as a length byte and at most CSP_NAME_MAX bytes.
void put_name(Writer* w, const char* name) {
    // A longer name is cut, not refused, so its length fits the byte and get_name accepts it.
    size_t n = strnlen(name, CSP_NAME_MAX);
    put_u8(w, static_cast<uint8_t>(n));
    put_bytes(w, name, n);
}

// Reserves the header; the length is filled in by end_frame.
Writer begin_frame(uint8_t type, uint8_t* out, size_t cap) {
    Writer w{out, cap, 0, false};
    put_u8(&w, type);
    put_u16(&w, 0);
    return w;
}

// Writes the payload length; the frame size, or 0 when it did not fit.
size_t end_frame(Writer* w) {
    // If the header itself did not fit, this wraps to a huge value, but `full` is set then and the
    // result is 0. A payload of 300 bytes (0x012C) is stored as 2C 01.
    const size_t payload = w->size - CSP_HEADER;
    if (w->full || payload > CSP_MAX_PAYLOAD) return 0;
    w->out[1] = static_cast<uint8_t>(payload);
    w->out[2] = static_cast<uint8_t>(payload >> 8);
    return w->size;
}

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Widening before the shift keeps the high half unsigned; as an int it would overflow from 0x8000
// up.
uint32_t get_u32(const uint8_t* p) { return get_u16(p) | static_cast<uint32_t>(get_u16(p + 2)) << 16; }

// Reads a length-prefixed name; false when it is cut short or too long.
bool get_name(const uint8_t** p, const uint8_t* end, char* name) {
    if (*p >= end) return false;
    const size_t n = **p;
    // The bytes left after the length byte must cover the name. `name` needs room for CSP_NAME_MAX
    // + 1 bytes, and `*p` moves past the name only on success.
    if (n > CSP_NAME_MAX || static_cast<size_t>(end - *p - 1) < n) return false;
    memcpy(name, *p + 1, n);
    name[n] = '\0';
    *p += 1 + n;
    return true;
}

}  // namespace

// Progress is kept in the decoder, so a frame may be split anywhere, even inside its header.
// `header_have` and `error` must be zero before the first call. The caller passes the unused bytes
// again, and must be done with a frame before the next call overwrites its payload.
long csp_decode(CspDecoder* d, const uint8_t* bytes, size_t size, CspFrame* frame, bool* complete) {
    *complete = false;
    if (d->error) return -1;
    size_t used = 0;
    while (d->header_have < CSP_HEADER) {
        if (used == size) return static_cast<long>(used);
        d->header[d->header_have++] = bytes[used++];
        if (d->header_have == CSP_HEADER) {
            d->length = get_u16(d->header + 1);
            d->have = 0;
            // Checked once, when the third byte arrives and before any payload is stored: the
            // length limit keeps the memcpy below inside `payload`.
            if (d->header[0] == 0 || d->header[0] >= CSP_TYPE_END || d->length > CSP_MAX_PAYLOAD) {
                d->error = true;
                return -1;
            }
        }
    }
    const size_t take = size - used < static_cast<size_t>(d->length - d->have) ? size - used
                                                                                 : static_cast<size_t>(d->length - d->have);
    memcpy(d->payload + d->have, bytes + used, take);
    d->have = static_cast<uint16_t>(d->have + take);
    used += take;
    // An empty payload gets here with both at 0, so such a frame completes in the call that brings
    // its last header byte.
    if (d->have == d->length) {
        *frame = CspFrame{d->header[0], d->length, d->payload};
        *complete = true;
        // Enough to start the next frame: `length` and `have` are set anew once its header is in.
        d->header_have = 0;
    }
    return static_cast<long>(used);
}

size_t csp_encode_hello(const CspHello& hello, uint8_t* out, size_t cap) {
    Writer w = begin_frame(CSP_HELLO, out, cap);
    put_u8(&w, hello.version);
    put_u8(&w, hello.want);
    put_u16(&w, hello.node);
    put_u32(&w, hello.pid);
    put_name(&w, hello.program);
    return end_frame(&w);
}

size_t csp_encode_info(const CspInfo& info, uint8_t* out, size_t cap) {
    Writer w = begin_frame(CSP_INFO, out, cap);
    put_u16(&w, info.node);
    // A negative value survives the trip: -5 travels as 0xFFFB and csp_parse_info casts it back to
    // int16_t.
    put_u16(&w, static_cast<uint16_t>(info.minutes_left));
    put_u32(&w, info.idle_seconds);
    put_name(&w, info.program);
    put_name(&w, info.caller);
    return end_frame(&w);
}

size_t csp_encode_keys(const CspKey* keys, int count, uint8_t* out, size_t cap) {
    // At three bytes a key, CSP_KEYS_MAX is 2730, which makes 8190 bytes and stays within the
    // payload limit.
    if (count < 0 || count > CSP_KEYS_MAX) return 0;
    Writer w = begin_frame(CSP_KEYS, out, cap);
    for (int i = 0; i < count; i++) {
        put_u16(&w, keys[i].word);
        put_u8(&w, keys[i].shift);
    }
    return end_frame(&w);
}

size_t csp_encode_text(uint8_t type, const char* text, uint8_t* out, size_t cap) {
    Writer w = begin_frame(type, out, cap);
    // The text is cut at 200 bytes and carries no length byte or NUL; the frame length marks its
    // end.
    put_bytes(&w, text, strnlen(text, 200));
    return end_frame(&w);
}

size_t csp_encode_screen(const uint8_t* before, const uint8_t* after, int cursor_col, int cursor_row,
                         bool cursor_visible, uint8_t* out, size_t cap) {
    // A run's header costs as much as two unchanged cells: shorter gaps are sent along.
    constexpr int GAP = 2;
    Writer w = begin_frame(CSP_SCREEN, out, cap);
    // 255 stands for a negative position, so real ones are capped at 254; csp_apply_screen turns
    // 255 back into -1.
    put_u8(&w, static_cast<uint8_t>(cursor_col < 0 ? 255 : cursor_col > 254 ? 254 : cursor_col));
    put_u8(&w, static_cast<uint8_t>(cursor_row < 0 ? 255 : cursor_row > 254 ? 254 : cursor_row));
    put_u8(&w, cursor_visible ? 1 : 0);
    // Size of a repaint frame: 6 bytes so far, 4 for the run header and 4000 for the cells, 4010
    // in total.
    const size_t full_size = w.size + 4 + CSP_IMAGE_BYTES;
    if (before != nullptr) {
        int cell = 0;
        while (cell < CSP_CELLS && !w.full && w.size < full_size) {
            if (memcmp(before + cell * 2, after + cell * 2, 2) == 0) {
                cell++;
                continue;
            }
            int end = cell + 1;  // one past the run's last changed cell
            // `end` moves up to each further change that lies behind at most two unchanged cells.
            // Changes in cells 10 and 13 make one run, first 10 and count 4; changes in 10 and 14
            // make two runs.
            for (int next = end; next < CSP_CELLS && next - end <= GAP; next++) {
                if (memcmp(before + next * 2, after + next * 2, 2) != 0) end = next + 1;
            }
            put_u16(&w, static_cast<uint16_t>(cell));
            put_u16(&w, static_cast<uint16_t>(end - cell));
            put_bytes(&w, after + cell * 2, static_cast<size_t>(end - cell) * 2);
            cell = end;
        }
        if (!w.full && w.size < full_size) return end_frame(&w);
        // Starting over also clears `full`, so the repaint still goes out if `cap` has room for
        // it.
        w = begin_frame(CSP_SCREEN, out, cap);  // the runs outgrew a repaint
        put_u8(&w, static_cast<uint8_t>(cursor_col < 0 ? 255 : cursor_col > 254 ? 254 : cursor_col));
        put_u8(&w, static_cast<uint8_t>(cursor_row < 0 ? 255 : cursor_row > 254 ? 254 : cursor_row));
        put_u8(&w, cursor_visible ? 1 : 0);
    }
    put_u16(&w, 0);
    put_u16(&w, CSP_CELLS);
    put_bytes(&w, after, CSP_IMAGE_BYTES);
    return end_frame(&w);
}

bool csp_parse_hello(const CspFrame& f, CspHello* hello) {
    // The fixed fields take 8 bytes, so after this test they can be read unchecked; get_name
    // checks the rest.
    if (f.type != CSP_HELLO || f.length < 8) return false;
    const uint8_t* p = f.payload;
    const uint8_t* end = p + f.length;
    *hello = CspHello{};
    hello->version = p[0];
    hello->want = p[1];
    hello->node = get_u16(p + 2);
    hello->pid = get_u32(p + 4);
    p += 8;
    return get_name(&p, end, hello->program);
}

bool csp_parse_info(const CspFrame& f, CspInfo* info) {
    if (f.type != CSP_INFO || f.length < 8) return false;
    const uint8_t* p = f.payload;
    const uint8_t* end = p + f.length;
    *info = CspInfo{};
    info->node = get_u16(p);
    info->minutes_left = static_cast<int16_t>(get_u16(p + 2));
    info->idle_seconds = get_u32(p + 4);
    p += 8;
    // The first call leaves `p` at the caller's length byte, so the names must be read in the
    // order they were written.
    return get_name(&p, end, info->program) && get_name(&p, end, info->caller);
}

int csp_parse_keys(const CspFrame& f, CspKey* keys) {
    if (f.type != CSP_KEYS || f.length % 3 != 0) return -1;
    const int count = f.length / 3;
    for (int i = 0; i < count; i++) {
        keys[i].word = get_u16(f.payload + i * 3);
        keys[i].shift = f.payload[i * 3 + 2];
    }
    return count;
}

bool csp_apply_screen(const CspFrame& f, CspScreen* screen) {
    if (f.type != CSP_SCREEN || f.length < 3) return false;
    // Check every run before changing anything.
    size_t at = 3;
    while (at < f.length) {
        if (f.length - at < 4) return false;
        const uint16_t first = get_u16(f.payload + at);
        const uint16_t count = get_u16(f.payload + at + 2);
        // The sum is done in int, so two large 16-bit values cannot wrap to a small one. First
        // 1999 with count 1 is the last cell and passes.
        if (first + count > CSP_CELLS || f.length - at - 4 < static_cast<size_t>(count) * 2) return false;
        at += 4 + static_cast<size_t>(count) * 2;
    }
    // The first pass has checked the runs, so this one copies without tests of its own.
    for (at = 3; at < f.length;) {
        const uint16_t first = get_u16(f.payload + at);
        const uint16_t count = get_u16(f.payload + at + 2);
        memcpy(screen->cells + first * 2, f.payload + at + 4, static_cast<size_t>(count) * 2);
        at += 4 + static_cast<size_t>(count) * 2;
    }
    screen->cursor_col = f.payload[0] == 255 ? -1 : f.payload[0];
    screen->cursor_row = f.payload[1] == 255 ? -1 : f.payload[1];
    screen->cursor_visible = f.payload[2] != 0;
    return true;
}

void csp_parse_text(const CspFrame& f, char* text, size_t size) {
    if (size == 0) return;
    size_t n = f.length < size - 1 ? f.length : size - 1;
    memcpy(text, f.payload, n);
    text[n] = '\0';
}

}  // namespace tessaline::detail
