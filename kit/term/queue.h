// Key input: the waits for a key over the input queue's ring
// (kit/base/input_queue.h), door_get_key, the whole keys and
// door_clear_keybuffer.
//
// Principles of operation
// - Waiting for a key runs the kernel on every turn and gives up the
//   processor (door_sleep(0)) between turns, so the call stays supervised
//   and an idle door costs almost nothing.
// - door_get_key hands out an extended key's two events (NUL, then its scan
//   code) one by one; the whole-key calls (door_get_key_code,
//   door_wait_key) take both as one key word, and the kit's prompts read
//   character keys only (queue_get_char), so a sysop's PgDn (scan code 'Q')
//   never answers for the caller.
#pragma once

#include <tessaline/input.h>

#include <cstdint>

#include "kit/base/input_queue.h"

namespace tessaline::detail {

// Takes the oldest event, waiting (kernel passes and yields) for one;
// `limit_ms` 0 or 0xFFFFFFFF waits without limit.
int queue_pop(InputQueue* queue, InputEvent* out, uint32_t limit_ms);
// The next character key (waiting for one when `wait` is set; 0 when not and
// none is there): as door_get_key_code, with extended keys skipped. What
// the kit's prompts, menus and chat read.
char queue_get_char(bool wait);
// The start of a public call that waits for keys (or would, with `wait`):
// the kit started when needed, or false when the call must not run
// (another thread's session, or one that has ended), after one tick's
// sleep when it would have waited, so that a door's loop around a refused
// wait sleeps instead of spinning.
[[nodiscard]] bool queue_wait_start(bool wait);

}  // namespace tessaline::detail
