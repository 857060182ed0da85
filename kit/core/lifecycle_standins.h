// Stand-ins for services of other modules that start-up completion and
// door_exit call but that are not linked in yet. Each has the name and
// arguments of the real operation, so including the real header makes the
// stand-in ambiguous and it is deleted here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/core/control.h"
#include "kit/serial/com_port.h"

namespace {

}  // namespace
