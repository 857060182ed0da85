// Prompted input and paging the sysop.
//
// Principles of operation
// - Built on the character keys of the input queue (so every wait runs the
//   kernel and yields, and an extended key, the sysop's or the caller's,
//   answers nothing) and the output primitives; texts, keys and colours
//   come from the control block.
// - door_get_answer waits for one key of a set, case-blind, and answers the
//   key as the set writes it; nothing is echoed.
// - door_input_str reads a line: printable range and length limit,
//   Backspace erases (BS, or DEL as most terminals send that key), CR or LF
//   ends it.
// - door_page asks for a reason, then rings the sysop once a second for
//   `page_duration` seconds inside the paging hours (which may run across
//   midnight), unless chat starts (`page_answered`).
// - door_page_pause is the "Continue?" prompt between screenfuls.
#pragma once

#include <tessaline/input.h>

#include <cstdint>

namespace tessaline::detail {

// Whether the sysop takes pages at `minute` after midnight (page_mode and
// the paging hours).
bool prompt_sysop_available(int minute);

}  // namespace tessaline::detail
