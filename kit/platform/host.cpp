// The host record and its production defaults.
#include "kit/platform/host.h"

namespace tessaline::detail {

HostOps host;

void host_reset() {
    host = HostOps{};
    process_posix_reset();
}

}  // namespace tessaline::detail
