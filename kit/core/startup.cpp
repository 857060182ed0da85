// Start-up completion (minimal local-mode path until the full sequence lands).
#include "kit/core/startup.h"

#include "kit/core/control.h"

void startup_complete() {
    door_control.colour_delimiter = '`';
    door_control.current_attrib = -1;
    door_control.always_clear = true;
    door_control.user_keyboard_on = true;
}
