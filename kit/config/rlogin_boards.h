// The boards that may hand callers over by rlogin, from the configuration
// file's "RLoginBoard TAG ADDRESS[/PREFIX] [HASH]" lines, and which
// preamble field names the caller ("RLoginName client|server").
//
// Principles of operation
// - A connection is taken from the first line (in the file's order) whose
//   network holds the peer's address and which either has no secret or
//   whose secret the server user name carries, as "SECRET" or
//   "SECRET:anything". A line's secret is kept only as a crypt(3) hash
//   ("$6$...", "$y$..."), so the configuration file never holds the secret
//   itself; the secret the board sends is hashed and compared.
// - A connection without an internet address (a Unix-domain socket, a pipe,
//   a terminal) comes from this machine and counts as 127.0.0.1.
// - With no line at all, only this machine (loopback) may connect.
#pragma once

#include <cstddef>
#include <string>

#include "kit/base/net_address.h"

namespace tessaline::detail {

constexpr int RLOGIN_BOARDS_MAX = 64;
constexpr size_t RLOGIN_TAG_MAX = 16;
constexpr size_t RLOGIN_HASH_MAX = 255;

struct RloginBoard {
    char tag[RLOGIN_TAG_MAX + 1]{};     // the board's name in voter names (Name@TAG)
    NetNetwork network{};
    char hash[RLOGIN_HASH_MAX + 1]{};   // crypt(3) hash of its secret; empty: no secret
};

struct RloginBoards {
    RloginBoard boards[RLOGIN_BOARDS_MAX]{};
    int count{};
    bool name_from_server{};  // "RLoginName server": the caller is the server user name
};

extern RloginBoards rlogin_boards;

enum RloginBoardVerdict {
    RLOGIN_BOARD_TAKEN = 0,      // a line takes the connection (or loopback, without lines)
    RLOGIN_BOARD_UNKNOWN,        // no line names the address (or not loopback, without lines)
    RLOGIN_BOARD_BAD_SECRET,     // lines name it, but the server user name carries none of their secrets
};

// Reads the value of an RLoginBoard line into `out`; false with the reason
// in `problem` (which never repeats the secret).
bool rlogin_board_parse(const char* value, RloginBoard* out, std::string* problem);
// Adds a board read by rlogin_board_parse; false when the table is full.
bool rlogin_board_add(const RloginBoard& board);
// The verdict for a connection from `peer` (NET_NONE: from this machine)
// with the server user name `server`; `board` is the line that took it
// (null without lines).
RloginBoardVerdict rlogin_board_find(const NetAddress& peer, const char* server, const RloginBoard** board);
// The part of a server user name after the secret ("SECRET:Jane" gives
// "Jane", "SECRET" gives "").
const char* rlogin_board_after_secret(const char* server);
// Back to no lines, the client user name naming the caller.
void rlogin_boards_reset();

}  // namespace tessaline::detail
