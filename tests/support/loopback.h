// TCP sockets on the loopback interface for tests and benchmarks that give
// the door a TCP line, as a BBS or a telnet server would.
#pragma once

#include <cstdint>

namespace e2e {

// A listening TCP socket on a free loopback port, which goes to `port`;
// -1 on failure.
int tcp_listener(uint16_t* port);
// A socket connected to the loopback `port`, Nagle's delay left on (as a
// BBS leaves it); -1 on failure.
int tcp_connect(uint16_t port);

}  // namespace e2e
