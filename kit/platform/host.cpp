// The host record and its production defaults.
#include "kit/platform/host.h"

HostOps host{&clock_posix_ops, nullptr};

void host_reset() {
    host = HostOps{&clock_posix_ops, nullptr};
}
