// Kit start-up (minimal local-mode path until drop-file discovery lands).
#include "kit/core/door_init.h"

#include "kit/core/control.h"
#include "kit/core/startup.h"

// Marks the kit as started, fills in the local-mode defaults and finishes through
// startup_complete; later calls return at once.
void door_init() {
    if (kit_state.kit_initialised) return;
    kit_state.kit_initialised = true;
    // A name set beforehand is kept.
    if (door_control.program_name[0] == '\0') str_copy(door_control.program_name, "Tessaline");
    door_control.info_type = INFO_NONE;
    door_control.baud = 0;
    door_control.user_ansi = true;
    door_control.time_left = 60;
    startup_complete();
}
