// The rlogin protocol (RFC 1282) on the caller's byte stream: a pure reader
// of the client's opening preamble and a filter for its window-size
// reports. Bytes in, fields and bytes out; no I/O.
//
// Principles of operation
// - The client opens with four parts, each ended by NUL: an empty one, the
//   client user name, the server user name and "terminal/speed". The reader
//   takes them in pieces of any size and stops at the last NUL (RLOGIN_DONE;
//   what follows is the caller's input). It stops RLOGIN_MALFORMED when the
//   first byte is not NUL or a part holds a control character, and
//   RLOGIN_TOO_LONG once more than RLOGIN_PREAMBLE_MAX bytes came without
//   the end. `problem` then says what was malformed, for the log. Nothing the
//   reader took is ever the caller's input.
// - The server answers with one NUL and may ask, with the urgent byte 0x80,
//   for the client's window size; the client then reports it (and again
//   whenever it changes) as 0xFF 0xFF 's' 's' and four 16-bit big-endian
//   numbers: rows, columns, width and height in pixels. The control filter
//   removes every report from the data and records rows and columns; all
//   other bytes pass unchanged. A report's start cut off by the end of a read
//   is held until the next read shows whether it is one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

// Longest preamble taken, its four NULs included.
constexpr size_t RLOGIN_PREAMBLE_MAX = 512;
// How long the preamble may take to arrive, from the line's opening.
constexpr uint64_t RLOGIN_PREAMBLE_MS = 10000;
// The byte the server sends as urgent data to ask for the window size.
constexpr uint8_t RLOGIN_ASK_WINDOW = 0x80;

enum RloginStatus : uint8_t {
    RLOGIN_READING = 0,  // more bytes are needed
    RLOGIN_DONE,         // the whole preamble has been read
    RLOGIN_MALFORMED,
    RLOGIN_TOO_LONG,
    RLOGIN_TIMED_OUT,    // not whole within RLOGIN_PREAMBLE_MS (the hand-over's verdict)
    RLOGIN_CLOSED,       // the connection ended before it was whole (the hand-over's verdict)
};

struct RloginPreamble {
    RloginStatus status;
    uint8_t part;        // 0: the leading NUL, 1 client name, 2 server name, 3 terminal
    size_t length;       // bytes taken so far
    size_t fill;         // characters of the part being read
    char client[RLOGIN_PREAMBLE_MAX];
    char server[RLOGIN_PREAMBLE_MAX];
    char terminal[RLOGIN_PREAMBLE_MAX];  // "terminal/speed" as sent
    const char* problem;  // what was malformed (a static text), or null
};

// Sets the reader up for a new preamble.
void rlogin_preamble_init(RloginPreamble* p);
// Takes up to `count` bytes; returns how many were part of the preamble
// (the rest, once it is RLOGIN_DONE, is the caller's input). Nothing is
// taken once the status is no longer RLOGIN_READING.
size_t rlogin_preamble_feed(RloginPreamble* p, const uint8_t* in, size_t count);
// Forgets what the parts held (the server name may carry a board's secret).
void rlogin_preamble_wipe(RloginPreamble* p);

// True when the terminal type (the part before '/') means ANSI: "ansi...",
// "vt..." or "xterm...", in any case.
bool rlogin_terminal_is_ansi(const char* terminal);
// The speed after the '/' of "terminal/speed"; 0 when there is none or it
// is not a number.
uint32_t rlogin_terminal_speed(const char* terminal);

struct RloginControl {
    uint8_t state;       // how much of a report has been read (rlogin.cpp)
    uint8_t body[8];     // the report's numbers so far
    uint8_t body_length;
    uint16_t rows;       // the last report
    uint16_t cols;
    bool size_seen;      // a report arrived since the last take
};

// Sets the filter up.
void rlogin_control_init(RloginControl* c);
// Filters `count` bytes into `out` (room for count + 3: the start of a
// report held from the last read may turn out to be data); returns the
// data count.
size_t rlogin_control_input(RloginControl* c, const uint8_t* in, size_t count, uint8_t* out);

}  // namespace tessaline::detail
