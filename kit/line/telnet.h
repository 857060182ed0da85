// Telnet on the caller's byte streams: a pure filter, bytes in and bytes out.
//
// Principles of operation
// - On (`telnet_init(state, true)`): input IAC commands are removed. IAC IAC
//   is one 0xFF data byte; IAC WILL/WONT/DO/DONT x and IAC SB ... IAC SE are
//   consumed whole, also when a read ends in the middle of one. Requests are
//   answered by the rules of RFC 1143 (a state already in force is never
//   answered, and an option is refused at most once), so no negotiation loop
//   can start. The door does ECHO and SUPPRESS-GO-AHEAD itself and accepts
//   BINARY both ways and the caller's NAWS; it refuses everything else.
//   A NAWS subnegotiation records the caller's window size (`cols`, `rows`,
//   `size_seen`). On output 0xFF goes out as IAC IAC, and a CR is always
//   followed by LF or NUL, never by a byte a telnet client would swallow.
// - Off (the guard): what is plainly negotiation (IAC followed by WILL, WONT,
//   DO or DONT and its option byte, or an IAC SB ... IAC SE block) is dropped
//   unanswered; every other byte passes untouched both ways (an IAC that
//   ends a read is held until the next byte shows what it starts).
// - The input parser is a table of byte-range rows per state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

// Telnet command and option bytes used here.
enum TelnetByte : uint8_t {
    TELNET_SE = 0xF0,
    TELNET_SB = 0xFA,
    TELNET_WILL = 0xFB,
    TELNET_WONT = 0xFC,
    TELNET_DO = 0xFD,
    TELNET_DONT = 0xFE,
    TELNET_IAC = 0xFF,
    TELNET_OPT_BINARY = 0,
    TELNET_OPT_ECHO = 1,
    TELNET_OPT_SGA = 3,
    TELNET_OPT_NAWS = 31,
};

// Longest subnegotiation kept (NAWS needs 4); longer ones are skipped, and
// one running past TELNET_SB_LIMIT bytes without IAC SE is abandoned.
constexpr size_t TELNET_SB_KEEP = 8;
constexpr size_t TELNET_SB_LIMIT = 256;

struct TelnetState {
    bool on;                      // telnet, or only the guard
    uint8_t parse;                // where the input parser is (telnet.cpp)
    uint8_t command;              // WILL/WONT/DO/DONT being read
    uint8_t sb_option;            // option of the subnegotiation being read
    uint8_t sb_data[TELNET_SB_KEEP];
    size_t sb_length;             // bytes of the subnegotiation so far
    uint8_t us[256];              // our side of each option (RFC 1143 states)
    uint8_t him[256];             // the caller's side of each option
    uint8_t refused_us[32];       // bit per option: a DO already refused
    uint8_t refused_him[32];      // bit per option: a WILL already refused
    uint16_t cols;                // last NAWS report
    uint16_t rows;
    bool size_seen;               // a NAWS report arrived since the last take
};

// Sets the state up: telnet `on`, or the guard only.
void telnet_init(TelnetState* state, bool on);
// Our opening requests (telnet on): WILL ECHO, WILL SUPPRESS-GO-AHEAD and
// DO NAWS; writes them to `out` (room for 9) and returns the count.
size_t telnet_start(TelnetState* state, uint8_t* out);
// Filters `count` input bytes: the data bytes go to `out` (room for
// count + 1: an IAC held from the previous read may be released) and the
// answers to `reply` (room for count + 2: the option byte may complete a
// command begun in the previous read); returns the data count and adds
// the answer count to *reply_length.
size_t telnet_input(TelnetState* state, const uint8_t* in, size_t count, uint8_t* out, uint8_t* reply,
                    size_t* reply_length);
// Encodes `count` output bytes into `out` (room for 2 * count); returns the
// count written. Off, the bytes are copied unchanged.
size_t telnet_output(const TelnetState* state, const uint8_t* in, size_t count, uint8_t* out);
// True once the caller has refused to report its window size (telnet on,
// NAWS asked for and answered WONT, or switched off).
bool telnet_size_refused(const TelnetState* state);
// Forgets a half-read command (input purged); option states stay.
void telnet_purge(TelnetState* state);

}  // namespace tessaline::detail
