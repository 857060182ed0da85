// The console socket protocol between a node and `tessaline-console`: a
// pure encoder and decoder (no I/O).
//
// Principles of operation
// - A stream of frames: type (1 byte), payload length (2 bytes, little
//   endian), payload. The decoder takes bytes in pieces of any size and
//   hands out one complete frame at a time; a length beyond
//   CSP_MAX_PAYLOAD or an unknown type is a protocol error.
// - The node speaks first: HELLO with the protocol version and its
//   identity (node number, process id, program name). The console answers
//   HELLO with the version and what it wants: to watch (SCREEN frames
//   follow, KEYS go back) or the node's INFO (one frame, then the node
//   closes). A user the node does not accept gets REFUSED instead of HELLO.
// - SCREEN carries the cursor and runs of cells (first cell, count, the
//   cells' character/attribute bytes) that changed since the previous
//   SCREEN; a full repaint is one run of all 2000 cells. Changes between
//   two frames are coalesced: only the end state is sent.
// - KEYS carries BIOS key words with their shift state, decoded by the
//   console with the local keyboard's decoder.
// - BYE: the node is ending (text: why).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

constexpr uint8_t CSP_VERSION = 1;

enum CspType : uint8_t {
    CSP_HELLO = 1,
    CSP_SCREEN = 2,
    CSP_KEYS = 3,
    CSP_INFO = 4,
    CSP_BYE = 5,
    CSP_REFUSED = 6,
    CSP_TYPE_END,
};

// What a console asks for in its HELLO.
enum CspWant : uint8_t {
    CSP_WANT_WATCH = 1,
    CSP_WANT_INFO = 2,
};

constexpr int CSP_CELLS = 2000;
constexpr int CSP_IMAGE_BYTES = CSP_CELLS * 2;
constexpr size_t CSP_HEADER = 3;
constexpr size_t CSP_MAX_PAYLOAD = 8192;
constexpr size_t CSP_FRAME_MAX = CSP_HEADER + CSP_MAX_PAYLOAD;
constexpr size_t CSP_NAME_MAX = 39;  // program or caller name bytes

// A complete frame; `payload` points into the decoder (valid until the next decode).
struct CspFrame {
    uint8_t type;
    uint16_t length;
    const uint8_t* payload;
};

// Decoder state: the frame being assembled.
struct CspDecoder {
    uint8_t header[CSP_HEADER];
    uint8_t header_have;
    uint16_t length;
    uint16_t have;
    bool error;
    uint8_t payload[CSP_MAX_PAYLOAD];
};

// Takes bytes up to the end of the next complete frame; returns how many
// were used (the rest are for the next call) and sets *complete when
// `frame` holds a frame. Returns -1 on a protocol error (and from then on).
long csp_decode(CspDecoder* decoder, const uint8_t* bytes, size_t size, CspFrame* frame, bool* complete);

// The node's greeting and the console's answer.
struct CspHello {
    uint8_t version;
    uint8_t want;     // console: CspWant; node: 0
    uint16_t node;
    uint32_t pid;
    char program[CSP_NAME_MAX + 1];
};

// The node's summary for listings.
struct CspInfo {
    uint16_t node;
    int16_t minutes_left;
    uint32_t idle_seconds;   // since the caller's last key
    char program[CSP_NAME_MAX + 1];
    char caller[CSP_NAME_MAX + 1];
};

// One key typed on a console.
struct CspKey {
    uint16_t word;
    uint8_t shift;
};
constexpr int CSP_KEYS_MAX = static_cast<int>(CSP_MAX_PAYLOAD / 3);

// The screen state a SCREEN frame brings a console to.
struct CspScreen {
    uint8_t cells[CSP_IMAGE_BYTES];
    int cursor_col;
    int cursor_row;
    bool cursor_visible;
};

// Encoders: write one whole frame into `out` (room for `cap`); return its
// size, 0 when it does not fit.
size_t csp_encode_hello(const CspHello& hello, uint8_t* out, size_t cap);
size_t csp_encode_info(const CspInfo& info, uint8_t* out, size_t cap);
size_t csp_encode_keys(const CspKey* keys, int count, uint8_t* out, size_t cap);
// A text frame (BYE, REFUSED).
size_t csp_encode_text(uint8_t type, const char* text, uint8_t* out, size_t cap);
// SCREEN taking a console that shows `before` to `after` (null `before`:
// a full repaint). Falls back to a full repaint when the runs would be
// larger. CSP_FRAME_MAX always suffices.
size_t csp_encode_screen(const uint8_t* before, const uint8_t* after, int cursor_col, int cursor_row,
                         bool cursor_visible, uint8_t* out, size_t cap);

// Parsers of a frame's payload; false when it is malformed.
bool csp_parse_hello(const CspFrame& frame, CspHello* hello);
bool csp_parse_info(const CspFrame& frame, CspInfo* info);
// Keys into `keys` (room for CSP_KEYS_MAX); their count, -1 when malformed.
int csp_parse_keys(const CspFrame& frame, CspKey* keys);
// Applies a SCREEN frame's runs and cursor to `screen`; false (and
// `screen` untouched) when a run lies outside the image or is cut short.
bool csp_apply_screen(const CspFrame& frame, CspScreen* screen);
// A text frame's text, NUL-terminated into `text` (room for `size`).
void csp_parse_text(const CspFrame& frame, char* text, size_t size);

}  // namespace tessaline::detail
