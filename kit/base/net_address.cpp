// Numeric internet addresses and networks: reading, matching, writing.
#include "kit/base/net_address.h"

#include <cstdio>
#include <cstring>

namespace tessaline::detail {

namespace {

// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A dotted quad filling exactly the text from `p` to `end` into out[0..3].
bool parse_quad(const char* p, const char* end, uint8_t* out) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        const char* start = p;
        unsigned value = 0;
        while (p != end && *p >= '0' && *p <= '9' && p - start < 3) value = value * 10u + static_cast<unsigned>(*p++ - '0');
        if (p == start || value > 255 || (p - start > 1 && *start == '0')) return false;
        out[part] = static_cast<uint8_t>(value);
    }
    return p == end;
}

// IPv6 text from `p` to `end`: hexadecimal groups, at most one "::", and
// perhaps a dotted quad in place of the last two groups.
bool parse_ipv6(const char* p, const char* end, uint8_t* out) {
    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1;  // where "::" stands (index into groups), -1: none
    if (p + 1 < end && p[0] == ':' && p[1] == ':') {
        gap = 0;
        p += 2;
    } else if (p != end && *p == ':') {
        return false;  // a lone leading ':'
    }
    while (p != end) {
        // A dotted quad ends the address: it is two groups.
        const char* part_end = p;
        while (part_end != end && *part_end != ':') ++part_end;
        if (memchr(p, '.', static_cast<size_t>(part_end - p)) != nullptr) {
            uint8_t quad[4];
            if (part_end != end || count > 6 || !parse_quad(p, end, quad)) return false;
            groups[count++] = static_cast<uint16_t>(quad[0] << 8 | quad[1]);
            groups[count++] = static_cast<uint16_t>(quad[2] << 8 | quad[3]);
            p = end;
            break;
        }
        if (part_end - p < 1 || part_end - p > 4 || count == 8) return false;
        unsigned value = 0;
        for (const char* q = p; q != part_end; ++q) {
            int digit = hex_value(*q);
            if (digit < 0) return false;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<uint16_t>(value);
        p = part_end;
        if (p == end) break;
        ++p;  // the ':'
        if (p != end && *p == ':') {
            if (gap >= 0) return false;  // a second "::"
            gap = count;
            ++p;
        } else if (p == end) {
            return false;  // a trailing lone ':'
        }
    }
    if (gap < 0 && count != 8) return false;
    if (gap >= 0 && count > 7) return false;
    // Groups after the gap move to the end; the gap is zeros.
    uint16_t full[8] = {};
    const int after = gap < 0 ? 0 : count - gap;
    for (int i = 0; i < count - after; ++i) full[i] = groups[i];
    for (int i = 0; i < after; ++i) full[8 - after + i] = groups[count - after + i];
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<uint8_t>(full[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(full[i] & 0xFF);
    }
    return true;
}

// True for ::ffff:a.b.c.d.
bool maps_ipv4(const uint8_t* b) {
    for (int i = 0; i < 10; ++i)
        if (b[i] != 0) return false;
    return b[10] == 0xFF && b[11] == 0xFF;
}

// The address of the text from `p` to `end`.
bool parse_span(const char* p, const char* end, NetAddress* out) {
    *out = NetAddress{};
    uint8_t bytes[16] = {};
    if (memchr(p, ':', static_cast<size_t>(end - p)) == nullptr) {
        if (!parse_quad(p, end, bytes)) return false;
        *out = net_from_bytes(bytes, 4);
        return true;
    }
    if (!parse_ipv6(p, end, bytes)) return false;
    *out = net_from_bytes(bytes, 16);
    return true;
}

}  // namespace

NetAddress net_from_bytes(const uint8_t* bytes, size_t count) {
    NetAddress a{};
    if (count == 4) {
        a.family = NET_IPV4;
        memcpy(a.bytes, bytes, 4);
    } else if (count == 16 && maps_ipv4(bytes)) {
        a.family = NET_IPV4;
        memcpy(a.bytes, bytes + 12, 4);
    } else if (count == 16) {
        a.family = NET_IPV6;
        memcpy(a.bytes, bytes, 16);
    }
    return a;
}

bool net_parse_address(const char* text, NetAddress* out) {
    *out = NetAddress{};
    if (text == nullptr || text[0] == '\0') return false;
    return parse_span(text, text + strlen(text), out);
}

bool net_parse_network(const char* text, NetNetwork* out) {
    *out = NetNetwork{};
    if (text == nullptr || text[0] == '\0') return false;
    const char* slash = strchr(text, '/');
    const char* end = slash != nullptr ? slash : text + strlen(text);
    NetAddress address{};
    if (end == text || !parse_span(text, end, &address)) return false;
    const bool written_v6 = memchr(text, ':', static_cast<size_t>(end - text)) != nullptr;
    const unsigned bits = written_v6 ? 128u : 32u;
    unsigned prefix = bits;
    if (slash != nullptr) {
        const char* p = slash + 1;
        if (*p == '\0') return false;
        prefix = 0;
        for (; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9' || prefix > bits) return false;
            prefix = prefix * 10u + static_cast<unsigned>(*p - '0');
        }
        if (prefix > bits) return false;
    }
    // A mapped IPv4 network written in IPv6 counts its IPv4 bits.
    if (address.family == NET_IPV4 && written_v6) {
        if (prefix < 96) return false;
        prefix -= 96;
    }
    out->address = address;
    out->prefix = static_cast<uint8_t>(prefix);
    return true;
}

bool net_in_network(const NetAddress& address, const NetNetwork& network) {
    if (address.family == NET_NONE || address.family != network.address.family) return false;
    const unsigned whole = network.prefix / 8u, rest = network.prefix % 8u;
    if (memcmp(address.bytes, network.address.bytes, whole) != 0) return false;
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (address.bytes[whole] & mask) == (network.address.bytes[whole] & mask);
}

bool net_is_loopback(const NetAddress& address) {
    if (address.family == NET_IPV4) return address.bytes[0] == 127;
    if (address.family != NET_IPV6) return false;
    for (int i = 0; i < 15; ++i)
        if (address.bytes[i] != 0) return false;
    return address.bytes[15] == 1;
}

void net_format_address(const NetAddress& a, char* out, size_t size) {
    if (size == 0) return;
    if (a.family == NET_IPV4) {
        snprintf(out, size, "%u.%u.%u.%u", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
        return;
    }
    if (a.family != NET_IPV6) {
        snprintf(out, size, "?");
        return;
    }
    // The longest run of two or more zero groups becomes "::".
    uint16_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>(a.bytes[2 * i] << 8 | a.bytes[2 * i + 1]);
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && g[j] == 0) ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j > i ? j : i + 1;
    }
    char text[48];
    size_t n = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            n += static_cast<size_t>(snprintf(text + n, sizeof text - n, "::"));
            i += best_length - 1;
            continue;
        }
        if (n > 0 && text[n - 1] != ':') text[n++] = ':';
        n += static_cast<size_t>(snprintf(text + n, sizeof text - n, "%x", g[i]));
    }
    text[n] = '\0';
    snprintf(out, size, "%s", text);
}

}  // namespace tessaline::detail
