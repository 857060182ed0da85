// The control block instance, the shared kit state, text helpers and the
// process end.
#include "kit/base/control.h"

#include <cstdlib>
#include <cstring>

#include "kit/base/session.h"

namespace tessaline::detail {

// The public control block, with the C linkage its header declares.
extern "C" {
TESSALINE_API DoorControl door_control;
}
KitState kit_state;

extern "C" TESSALINE_API void str_copy(char* dst, const char* src, size_t size) {
    if (size == 0) return;
    if (dst == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    if (src == nullptr) src = "";  // an empty text
    size_t n = strnlen(src, size - 1);
    memmove(dst, src, n);
    dst[n] = '\0';
}

void control_reset() {
    door_control = DoorControl{};
    kit_state = KitState{};
}

// Leaves through exit() so the exit handlers run.
void sys_exit(int errorlevel) {
    exit(errorlevel & 0xFF);
}

// Errorlevel 6, or the custom table's entry for it.
int door_exit_abnormal_errorlevel() {
    const uint8_t* table = door_control.custom_errorlevels;
    return table[0] != 0 ? table[7] : 6;
}

}  // namespace tessaline::detail
