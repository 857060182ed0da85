// Where the caller is: the connection settings of this platform, given on
// the command line (-STDIO, -HANDLE, -CONNECT, -DEVICE) or in the
// configuration file ("SerialDevice").
//
// Principles of operation
// - The command-line parser and the configuration reader only record what
//   the sysop asked for; the serial port's open (start-up completion) reads
//   `connect_settings` and picks the connection, in this order:
//     1. `use_stdio`: the caller is on standard input and output;
//     2. `use_handle`: the caller is the inherited file descriptor
//        `handle_fd` (a socket or a terminal);
//     3. `connect_kind` CONNECT_TCP: connect to `connect_port` on the
//        loopback address; CONNECT_UNIX: connect to the Unix-domain socket
//        `connect_path`;
//     4. otherwise the serial device `device_path`, or /dev/ttyS<port_number>
//        when it is empty.
// - None of these matters in local mode (`baud` 0).
// - `telnet` and `utf8` choose the filters the caller's bytes pass through
//   (kit/line/link_filter.h), whichever connection it is; `rlogin` makes the
//   line's first bytes the rlogin preamble, read and answered as it opens
//   (telnet is then off: the two protocols do not mix; a door.cfg shared
//   with telnet lines may say "Telnet Yes", and only -TELNET beside
//   -RLOGIN is warned of).
// - `connect_reset()` restores the power-on state: nothing given.
#pragma once

#include <cstdint>

#include "kit/platform/host.h"

namespace tessaline::detail {

enum ConnectKind : uint8_t {
    CONNECT_NONE = 0,  // no -CONNECT given
    CONNECT_TCP = 1,   // -CONNECT with a port number
    CONNECT_UNIX = 2,  // -CONNECT with a socket path
};

constexpr size_t CONNECT_PATH_SIZE = HOST_PATH_SIZE;

struct ConnectSettings {
    bool use_stdio{};                     // -STDIO
    bool use_handle{};                    // -HANDLE n given
    int32_t handle_fd{-1};                // the descriptor of -HANDLE (also in command_line_value)
    ConnectKind connect_kind{};           // what -CONNECT named
    uint16_t connect_port{};              // CONNECT_TCP: loopback port (0 = the number was out of range)
    char connect_path[CONNECT_PATH_SIZE]{};  // CONNECT_UNIX: socket path; CONNECT_TCP: the text as given
    char device_path[CONNECT_PATH_SIZE]{};   // -DEVICE / "SerialDevice"; empty = /dev/ttyS<port_number>
    bool telnet{};                        // -TELNET / "Telnet": the line carries the telnet protocol
    bool telnet_option{};                 // -TELNET itself was given (not only "Telnet Yes")
    bool utf8{};                          // -UTF8 / "UTF8": the caller's terminal speaks UTF-8
    bool rlogin{};                        // -RLOGIN / "RLogin": the line opens with the rlogin preamble
};

// True when the command line named where the caller is (-STDIO, -HANDLE,
// -CONNECT): a drop file's line choice then gives way.
bool connect_given();

extern ConnectSettings connect_settings;

// Records the target of -CONNECT: a value made only of decimal digits is a
// loopback TCP port, anything else the path of a Unix-domain socket. False
// (nothing recorded) for a socket path longer than the system takes
// (HOST_SOCKET_PATH_MAX characters).
bool connect_set_target(const char* value);

// Records the serial device of -DEVICE or "SerialDevice". False (nothing
// recorded) for a path longer than the system takes.
bool connect_set_device(const char* path);

// Restores the power-on state: no connection settings given.
void connect_reset();

}  // namespace tessaline::detail
