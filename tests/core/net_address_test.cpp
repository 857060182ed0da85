// Numeric addresses and networks as a sysop writes them: the forms read
// and refused, which addresses a network holds (IPv4 written as IPv6 too),
// and the text written back.
#include <string>

#include <gtest/gtest.h>

#include "kit/base/net_address.h"

using namespace tessaline::detail;

namespace {

// The longest IPv6 text has 45 characters, so 48 bytes hold any address with its terminator.
std::string shown(const NetAddress& a) {
    char text[48];
    net_format_address(a, text, sizeof text);
    return text;
}

TEST(NetAddress, TheTextFormsReadAndWrittenBack) {
    struct Case {
        const char* text;
        NetFamily family;
        const char* written;
    } cases[] = {
        {"10.0.0.5", NET_IPV4, "10.0.0.5"},
        {"255.255.255.255", NET_IPV4, "255.255.255.255"},
        {"0.0.0.0", NET_IPV4, "0.0.0.0"},
        {"::1", NET_IPV6, "::1"},
        {"::", NET_IPV6, "::"},
        {"2001:db8::7", NET_IPV6, "2001:db8::7"},
        {"2001:DB8:0:0:1:0:0:1", NET_IPV6, "2001:db8::1:0:0:1"},
        {"fe80::1:2:3:4", NET_IPV6, "fe80::1:2:3:4"},
        {"1:2:3:4:5:6:7:8", NET_IPV6, "1:2:3:4:5:6:7:8"},
        {"1::", NET_IPV6, "1::"},
        {"::ffff:192.0.2.9", NET_IPV4, "192.0.2.9"},  // an IPv4 address written as IPv6 is IPv4
        {"64:ff9b::192.0.2.9", NET_IPV6, "64:ff9b::c000:209"},
    };
    for (const Case& c : cases) {
        NetAddress a;
        ASSERT_TRUE(net_parse_address(c.text, &a)) << c.text;
        EXPECT_EQ(a.family, c.family) << c.text;
        EXPECT_EQ(shown(a), c.written) << c.text;
    }
}

TEST(NetAddress, WhatIsNoAddress) {
    for (const char* text : {"", "10.0.0", "10.0.0.256", "10.0.0.5.6", "010.0.0.5", "10.0.0.-1", "10..0.5",
                             "1.2.3.4 ", "board.example.org", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3",
                             ":1::", "1:", ":::", "12345::", "g::1", "::ffff:1.2.3", "1.2.3.4::", "::1.2.3.4:5",
                             "1:2:3:4:5:6:7:1.2.3.4"}) {
        NetAddress a;
        EXPECT_FALSE(net_parse_address(text, &a)) << text;
        // A refused text leaves no family, so a caller that goes on with the result holds no
        // address.
        EXPECT_EQ(a.family, NET_NONE) << text;
    }
}

TEST(NetAddress, NetworksHoldTheirAddressesOnly) {
    struct Case {
        const char* network;
        const char* address;
        bool inside;
    } cases[] = {
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.168.1.0/25", "192.168.1.127", true},
        {"192.168.1.0/25", "192.168.1.128", false},
        {"192.168.1.7", "192.168.1.7", true},  // no prefix: the address alone
        {"192.168.1.7", "192.168.1.8", false},
        {"0.0.0.0/0", "203.0.113.1", true},
        {"0.0.0.0/0", "::1", false},  // families never mix
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/32", "2001:db9::1", false},
        {"::ffff:10.0.0.0/104", "10.1.2.3", true},  // an IPv4 network written as IPv6
        {"10.0.0.0/8", "::ffff:10.1.2.3", true},    // and an IPv4 peer reported as IPv6
    };
    for (const Case& c : cases) {
        NetNetwork n;
        NetAddress a;
        ASSERT_TRUE(net_parse_network(c.network, &n)) << c.network;
        ASSERT_TRUE(net_parse_address(c.address, &a)) << c.address;
        EXPECT_EQ(net_in_network(a, n), c.inside) << c.address << " in " << c.network;
    }
    // Prefixes end at 32 for IPv4 and 128 for IPv6. The /95 would cut into the 96 bits that mark a
    // mapped address, so no IPv4 network matches it.
    for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8/8", "10.0.0.0/x", "/8", "::/129",
                            "::ffff:10.0.0.0/95", "10.0.0.0/-1"}) {
        NetNetwork n;
        EXPECT_FALSE(net_parse_network(bad, &n)) << bad;
    }
    EXPECT_FALSE(net_in_network(NetAddress{}, NetNetwork{})) << "no address is in no network";
}

TEST(NetAddress, LoopbackAndRawBytes) {
    const uint8_t v4[4] = {127, 9, 8, 7};
    EXPECT_TRUE(net_is_loopback(net_from_bytes(v4, 4)));
    uint8_t v6[16] = {};
    v6[15] = 1;
    EXPECT_TRUE(net_is_loopback(net_from_bytes(v6, 16)));
    // IPv6 has the single loopback address ::1, so ::2 is not one.
    v6[15] = 2;
    EXPECT_FALSE(net_is_loopback(net_from_bytes(v6, 16)));
    uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    const NetAddress m = net_from_bytes(mapped, 16);
    EXPECT_EQ(m.family, NET_IPV4);
    EXPECT_TRUE(net_is_loopback(m));
    // Only lengths of 4 and 16 make an address here; 3 gives none.
    EXPECT_EQ(net_from_bytes(v4, 3).family, NET_NONE);
}

}  // namespace
