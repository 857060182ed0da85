// Where the caller is, by the settings the command line and the
// configuration file recorded.
#include <cstdio>

#include "kit/base/control.h"
#include "kit/line/com_port.h"
#include "kit/line/connect.h"

namespace tessaline::detail {

// Used by com_open when com_set_link has given no link; of the port, only its number matters here.
void com_link_from_settings(const ComPort* port, LinkSpec* where) {
    com_link_for_port(port->port_number, where);
}

// The first setting that matches wins, so standard input and output override a handle, and a
// handle overrides any address or device.
void com_link_for_port(uint8_t port_number, LinkSpec* where) {
    *where = LinkSpec{};
    if (connect_settings.use_stdio) {
        where->kind = LINK_STDIO;
    } else if (connect_settings.use_handle) {
        where->kind = LINK_HANDLE;
        where->handle = connect_settings.handle_fd;
    } else if (connect_settings.connect_kind == CONNECT_TCP) {
        where->kind = LINK_CONNECT;
        // TCP and Unix connections share LINK_CONNECT; for TCP the path holds just the port in
        // decimal, so 2323 becomes "2323".
        snprintf(where->path, sizeof where->path, "%u", connect_settings.connect_port);
    } else if (connect_settings.connect_kind == CONNECT_UNIX) {
        where->kind = LINK_CONNECT;
        str_copy(where->path, connect_settings.connect_path);
    } else if (connect_settings.device_path[0]) {
        where->kind = LINK_DEVICE;
        str_copy(where->path, connect_settings.device_path);
    } else {
        where->kind = LINK_DEVICE;
        // Numbers count from 0 without adjustment: port 0 gives /dev/ttyS0.
        snprintf(where->path, sizeof where->path, "/dev/ttyS%u", port_number);
    }
}

}  // namespace tessaline::detail
