// The connection settings of this platform (where the caller is).
#include "kit/line/connect.h"

#include <cstring>

#include "kit/base/control.h"

namespace tessaline::detail {

// Keeps the one shared record of where the caller is; the setters refuse an overlong path before
// writing anything, so the earlier setting survives.
ConnectSettings connect_settings;

bool connect_set_target(const char* value) {
    if (value == nullptr) value = "";
    // An empty or null value does not count as digits and is recorded as CONNECT_UNIX with an
    // empty path.
    bool digits = value[0] != '\0';
    uint32_t number = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            digits = false;
            break;
        }
        // Stops growing past 65535, so it peaks at 655359 and a long run of digits cannot wrap
        // round to a valid port.
        if (number <= 65535) number = number * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (!digits && strlen(value) > HOST_SOCKET_PATH_MAX) return false;
    str_copy(connect_settings.connect_path, value);
    if (digits) {
        connect_settings.connect_kind = CONNECT_TCP;
        connect_settings.connect_port = number <= 65535 ? static_cast<uint16_t>(number) : 0;
    } else {
        connect_settings.connect_kind = CONNECT_UNIX;
        connect_settings.connect_port = 0;
    }
    return true;
}

bool connect_set_device(const char* path) {
    if (path == nullptr) path = "";
    // Equal length is refused too, since the terminating zero needs the last byte.
    if (strlen(path) >= sizeof connect_settings.device_path) return false;
    str_copy(connect_settings.device_path, path);
    return true;
}

bool connect_given() {
    // A device_path alone still gives false.
    return connect_settings.use_stdio || connect_settings.use_handle || connect_settings.connect_kind != CONNECT_NONE;
}

void connect_reset() {
    connect_settings = ConnectSettings{};
}

}  // namespace tessaline::detail
