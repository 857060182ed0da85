// The one way up: what the layers below start-up call in the layers above
// them.
//
// Principles of operation
// - Every public operation starts the kit on its first call, so the start
//   must be reachable before anything has run. The table is therefore a
//   constant that the start-up layer defines (kit/start/seam.cpp), filled at
//   link time: no constructor runs and no call registers it.
// - Three things reach up: the lazy start (door_init), the end of a session
//   for a reason of the kit's (the kernel, the status line's hang-up key,
//   the local emulator's Ctrl-K X), and the wait of the line's driver, which
//   blocks in the kernel's poll. The kernel's other calls upward go through
//   `kern_links`, which start-up completion fills.
#pragma once

#include <tessaline/session.h>

#include "kit/base/control.h"
#include "kit/base/session.h"

namespace tessaline::detail {

// The operations above the base that the layers below it call.
struct KitSeam {
    void (*start)();                                                    // door_init
    void (*exit_for)(ExitReason reason, int errorlevel, bool hang_up);  // door_exit for a reason of the kit's
    void (*yield)(bool for_output);  // one wait of at most a tick, also ended by output room when asked
};

extern const KitSeam kit_seam;

// Starts the kit unless it runs: the first step of every public operation
// of the session. False, with the calling thread's error set, when the call
// must not go on: another thread's session (DOOR_ERROR_WRONG_THREAD), or
// one that has ended (DOOR_ERROR_SESSION_ENDED), which nothing but
// door_new_session starts again.
[[nodiscard]] inline bool kit_start() {
    if (!session_thread_ok()) {
        kit_error(DOOR_ERROR_WRONG_THREAD);
        return false;
    }
    if (kit_state.kit_initialised) return true;
    if (kit_state.session_ended) {
        kit_error(DOOR_ERROR_SESSION_ENDED);
        return false;
    }
    kit_seam.start();
    return kit_state.kit_initialised;
}

// For the operations that use the session's settings without starting it:
// false (DOOR_ERROR_WRONG_THREAD) in a thread other than the session's.
[[nodiscard]] inline bool kit_own_thread() {
    if (session_thread_ok()) return true;
    kit_error(DOOR_ERROR_WRONG_THREAD);
    return false;
}

}  // namespace tessaline::detail
