// Internet addresses as the sysop writes them and as a connection reports
// them: IPv4 dotted quads, IPv6 in its text forms (with "::" and a dotted
// quad at the end), each with an optional "/PREFIX", and the test whether
// an address lies in such a network. Pure functions on NUL-terminated
// texts and 16-byte addresses.
//
// Principles of operation
// - An IPv4 address is kept in the first four bytes (NET_IPV4); an IPv6
//   address that maps an IPv4 one (::ffff:a.b.c.d) is kept as that IPv4
//   address, so a network written either way matches a connection reported
//   either way.
// - Only numeric forms are read: a host name is no address (nothing is
//   looked up). Leading zeros in a quad's part are refused, as "010" would
//   be octal to other readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

enum NetFamily : uint8_t {
    NET_NONE = 0,  // no address
    NET_IPV4 = 4,
    NET_IPV6 = 6,
};

struct NetAddress {
    uint8_t family{NET_NONE};
    uint8_t bytes[16]{};
};

struct NetNetwork {
    NetAddress address;
    uint8_t prefix{};  // leading bits that count: at most 32 (IPv4) or 128 (IPv6)
};

// Reads an address; false (and `out` family NET_NONE) when the text is none.
bool net_parse_address(const char* text, NetAddress* out);
// Reads "ADDRESS" (the whole address counts) or "ADDRESS/PREFIX"; false
// when the text is neither or the prefix is too long for the family.
bool net_parse_network(const char* text, NetNetwork* out);
// True when `address` lies in `network` (same family, same leading bits).
bool net_in_network(const NetAddress& address, const NetNetwork& network);
// True for 127.0.0.0/8 and ::1.
bool net_is_loopback(const NetAddress& address);
// Writes the address in its usual text form into `out` (room for `size`;
// 46 holds every form); "?" for no address.
void net_format_address(const NetAddress& address, char* out, size_t size);
// An address from the raw bytes a connection reports: 4 bytes IPv4, 16
// bytes IPv6 (an IPv4-mapped one becomes IPv4).
NetAddress net_from_bytes(const uint8_t* bytes, size_t count);

}  // namespace tessaline::detail
