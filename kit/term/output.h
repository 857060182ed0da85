// The output core: every byte for the caller goes through these primitives.
//
// Principles of operation
// - Each primitive serves two sides: the remote side (the caller's terminal,
//   through the com_ operations on `kit_state.port`, only while `baud` is
//   not 0) and the local side (the sysop's mirror, the scr_ screen).
// - Terminal control sequences never reach the local side: colour changes
//   travel to it as attributes (see colour.h).
// - Output keeps the call supervised: it runs door_kernel when the 250 ms
//   `kernel_timer` has run out.
// - Every public operation starts the kit first when it has not started.
//
// Interface: door_disp (counted bytes, optional local echo), door_disp_str
// (text), door_putch (one character), door_repeat (a run of one character,
// compressed with the AVATAR repeat code when the caller has AVATAR),
// door_wait_drain (wait for the transmit side to empty, with a limit),
// door_carrier, door_set_dtr.
#pragma once

#include <tessaline/output.h>

#include <cstdint>

namespace tessaline::detail {

// Kit-internal helpers of the output layer.

// Runs door_init when the kit has not started yet; false (last_error set)
// when the call must not go on (kit_start).
[[nodiscard]] bool output_start();
// Runs door_kernel when the kernel timer has run out.
void output_kernel_if_due();
// True when output goes to the caller: remote mode with a port.
bool output_remote();
// Puts the output core's private state back to its power-on values.
void output_reset();

}  // namespace tessaline::detail
