// The rlogin boards: their lines read, and the board a connection comes from.
#include "kit/config/rlogin_boards.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/line/rlogin.h"
#include "kit/platform/host.h"

namespace tessaline::detail {

// Reads board lines into a table and decides from it whether a connecting peer is accepted.
// rlogin_board_parse fills a caller's RloginBoard and rlogin_board_add copies it to the end of the
// shared table, whose order settles which line wins. rlogin_board_find walks that table with the
// peer's address and server user name, and rlogin_board_after_secret splits the same name at the
// same colon.
RloginBoards rlogin_boards;

namespace {

// True for a blank or a tab.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of `p` into `out` (room for `size`); false when there is
// none or it is longer. *p moves past it.
bool next_word(const char** p, char* out, size_t size, bool* too_long) {
    *too_long = false;
    while (is_blank(**p)) ++*p;
    const char* start = *p;
    while (**p != '\0' && !is_blank(**p)) ++*p;
    const size_t n = static_cast<size_t>(*p - start);
    // No word and an overlong word both return false; only too_long tells them apart, which lets a
    // caller treat a missing word as optional.
    if (n == 0) return false;
    // One byte is kept for the NUL: in the tag's 17 bytes, 16 characters fit and 17 do not.
    if (n >= size) {
        *too_long = true;
        return false;
    }
    memcpy(out, start, n);
    out[n] = '\0';
    return true;
}

// True for a tag's characters: letters, digits, '-', '_' and '.'.
bool tag_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// The secret a server user name carries: its part before the first ':'
// into `out` (room for `size`); false when it does not fit.
bool secret_of(const char* server, char* out, size_t size) {
    const char* colon = strchr(server, ':');
    const size_t n = colon != nullptr ? static_cast<size_t>(colon - server) : strlen(server);
    if (n >= size) return false;
    memcpy(out, server, n);
    out[n] = '\0';
    return true;
}

}  // namespace

bool rlogin_board_parse(const char* value, RloginBoard* out, std::string* problem) {
    *out = RloginBoard{};
    const char* p = value;
    bool too_long = false;
    if (!next_word(&p, out->tag, sizeof out->tag, &too_long)) {
        *problem = too_long ? "the tag is longer than " + std::to_string(RLOGIN_TAG_MAX) + " characters"
                            : "no tag, address or secret given";
        return false;
    }
    for (const char* c = out->tag; *c != '\0'; ++c) {
        if (!tag_char(*c)) {
            *problem = "the tag may hold only letters, digits, '-', '_' and '.'";
            return false;
        }
    }
    char network[96];
    if (!next_word(&p, network, sizeof network, &too_long) || !net_parse_network(network, &out->network)) {
        *problem = "no IPv4 or IPv6 address (with /PREFIX for a network) after the tag";
        return false;
    }
    char hash[RLOGIN_HASH_MAX + 1];
    // The hash is optional: false with too_long unset means nothing follows the address, and
    // out->hash stays empty from the reset at the top.
    if (next_word(&p, hash, sizeof hash, &too_long)) {
        // Without a host.secret service no hash can be checked, so a line that has one is refused
        // here.
        if (host.secret == nullptr || !host.secret->hash_usable(hash)) {
            *problem = "the secret must be written as its crypt(3) hash (made with `openssl passwd -6`), never "
                       "as itself";
            return false;
        }
        str_copy(out->hash, hash);
    } else if (too_long) {
        *problem = "the secret's hash is longer than " + std::to_string(RLOGIN_HASH_MAX) + " characters";
        return false;
    }
    while (is_blank(*p)) ++p;
    if (*p != '\0') {
        *problem = "more than a tag, an address and a secret";
        return false;
    }
    return true;
}

bool rlogin_board_add(const RloginBoard& board) {
    if (rlogin_boards.count == RLOGIN_BOARDS_MAX) return false;
    rlogin_boards.boards[rlogin_boards.count++] = board;
    return true;
}

RloginBoardVerdict rlogin_board_find(const NetAddress& peer, const char* server, const RloginBoard** board) {
    *board = nullptr;
    NetAddress from = peer;
    if (from.family == NET_NONE) net_parse_address("127.0.0.1", &from);
    if (rlogin_boards.count == 0) return net_is_loopback(from) ? RLOGIN_BOARD_TAKEN : RLOGIN_BOARD_UNKNOWN;
    char secret[RLOGIN_PREAMBLE_MAX];
    // A secret too long for the buffer matches no hash, but a line without a hash still takes the
    // connection.
    const bool secret_fits = secret_of(server != nullptr ? server : "", secret, sizeof secret);
    bool named = false;
    for (int i = 0; i < rlogin_boards.count; ++i) {
        const RloginBoard& b = rlogin_boards.boards[i];
        if (!net_in_network(from, b.network)) continue;
        named = true;
        // A wrong secret does not end the search: lines may share a network with different hashes,
        // and a later one can still take the peer.
        if (b.hash[0] == '\0' || (secret_fits && host.secret != nullptr && host.secret->matches(secret, b.hash))) {
            *board = &b;
            return RLOGIN_BOARD_TAKEN;
        }
    }
    return named ? RLOGIN_BOARD_BAD_SECRET : RLOGIN_BOARD_UNKNOWN;
}

const char* rlogin_board_after_secret(const char* server) {
    // Only the first colon splits, so "SECRET:a:b" gives "a:b". The result points into server and
    // lives only as long as it does.
    const char* colon = strchr(server, ':');
    return colon != nullptr ? colon + 1 : server + strlen(server);
}

void rlogin_boards_reset() {
    rlogin_boards = RloginBoards{};
}

}  // namespace tessaline::detail
