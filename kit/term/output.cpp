// The output core: door_disp, door_disp_str, door_putch, door_repeat,
// door_wait_drain, door_carrier and door_set_dtr.
#include "kit/term/output.h"

#include <cstring>

#include "kit/base/control.h"
#include "kit/base/session.h"
#include "kit/base/seam.h"
#include "kit/base/timer.h"
#include "kit/kernel/kernel.h"
#include "kit/kernel/mt.h"
#include "kit/line/com_port.h"
#include "kit/screen/screen.h"

namespace tessaline::detail {

// Largest run handed to one com_send_buffer / local write call.
constexpr size_t CHUNK_MAX = 32767;

// Private state of the output core.
struct OutputState {
    char repeat[256];  // door_repeat's run: up to 255 characters and a NUL
};

static OutputState output{};

// Sending
static void remote_send(const char* bytes, size_t length);
static void local_write(const char* text, size_t length);

// Sends a run of any length to the caller, in pieces the port accepts.
static void remote_send(const char* bytes, size_t length) {
    while (length > 0) {
        size_t n = length < CHUNK_MAX ? length : CHUNK_MAX;
        com_send_buffer(kit_state.port, reinterpret_cast<const uint8_t*>(bytes),
                        static_cast<uint16_t>(n));
        bytes += n;
        length -= n;
    }
}

// Writes a run of any length to the local screen.
static void local_write(const char* text, size_t length) {
    while (length > 0) {
        size_t n = length < CHUNK_MAX ? length : CHUNK_MAX;
        scr_write(text, static_cast<uint16_t>(n));
        text += n;
        length -= n;
    }
}

// Runs door_init when the kit has not started yet.
bool output_start() {
    return kit_start();
}

// Runs door_kernel when the kernel timer has run out; a timer never started
// (all zero) counts as run out.
void output_kernel_if_due() {
    const Timer& timer = kit_state.kernel_timer;
    if ((timer.start == 0 && timer.length == 0) || timer_elapsed(&timer)) door_kernel();
}

// True when output goes to the caller: remote mode with a port.
bool output_remote() {
    return door_control.baud != 0 && kit_state.port != nullptr;
}

// Sends `count` bytes to the caller and, with `local_echo`, to the local screen.
extern "C" TESSALINE_API void door_disp(const char* buffer, int16_t count, uint8_t local_echo) {
    if (!output_start()) return;
    if (buffer == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    output_kernel_if_due();
    if (count <= 0) return;
    if (output_remote()) remote_send(buffer, static_cast<size_t>(count));
    if (local_echo) local_write(buffer, static_cast<size_t>(count));
}

// Sends a NUL-terminated text to the caller and to the local screen.
extern "C" TESSALINE_API void door_disp_str(const char* text) {
    if (!output_start()) return;
    if (text == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    output_kernel_if_due();
    size_t length = strlen(text);
    if (output_remote()) remote_send(text, length);
    local_write(text, length);
}

// Sends one character to the local screen, then to the caller.
extern "C" TESSALINE_API void door_putch(char ch) {
    if (!output_start()) return;
    scr_putch(static_cast<uint8_t>(ch));
    if (output_remote()) com_send_byte(kit_state.port, static_cast<uint8_t>(ch));
    output_kernel_if_due();
}

// Sends `count` copies of `ch`; an AVATAR caller gets the 3-byte repeat code.
extern "C" TESSALINE_API void door_repeat(char ch, uint8_t count) {
    if (!output_start()) return;
    if (count == 0) return;
    memset(output.repeat, ch, count);
    output.repeat[count] = '\0';
    local_write(output.repeat, count);
    if (door_control.user_avatar) {
        const char code[3] = {0x19, ch, static_cast<char>(count)};  // AVATAR ^Y ch count
        door_disp(code, 3, 0);
    } else {
        door_disp(output.repeat, count, 0);
    }
}

// Sends what is collected (asking what is pending does), then waits until
// the transmit side has drained or `limit_ms` milliseconds passed.
extern "C" TESSALINE_API void door_wait_drain(uint32_t limit_ms) {
    if (!output_start()) return;
    if (door_control.baud == 0 || kit_state.port == nullptr) return;
    Timer limit{};
    timer_start(&limit, limit_ms);
    for (;;) {
        int16_t pending = 0;
        if (com_tx_pending(kit_state.port, &pending) != COM_OK || pending <= 0) return;
        if (timer_elapsed(&limit)) return;
        door_sleep(0);
        door_kernel();
    }
}

// Non-zero while the caller's line has carrier; 0 in local mode (last_error 7).
extern "C" TESSALINE_API uint8_t door_carrier() {
    if (!output_start()) return 0;
    if (door_control.baud == 0) {
        kit_error(DOOR_ERROR_LOCAL_MODE);
        return 0;
    }
    if (kit_state.port == nullptr) return 0;
    uint8_t present = 0;
    com_carrier(kit_state.port, &present);
    return present;
}

// Raises (non-zero) or drops (zero) DTR; local mode sets last_error 7.
extern "C" TESSALINE_API void door_set_dtr(uint8_t on) {
    if (!output_start()) return;
    if (door_control.baud == 0) {
        kit_error(DOOR_ERROR_LOCAL_MODE);
        return;
    }
    if (kit_state.port != nullptr) com_set_dtr(kit_state.port, on != 0);
}

// Puts the output core's private state back to its power-on values.
void output_reset() {
    output = OutputState{};
}

}  // namespace tessaline::detail
