// Shut-down (minimal path until the full sequence lands).
#include "kit/core/door_exit.h"

#include <cstdlib>

#include "kit/core/control.h"

void door_exit(int errorlevel, bool) {
    if (!kit_state.kit_initialised) return;
    kit_state.kit_initialised = false;
    if (door_control.exit_returns) return;
    exit(errorlevel & 0xFF);
}
