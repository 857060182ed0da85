// Sysop chat: the sysop at the local keyboard and the caller type to each
// other, each side in its own colour, with word wrap at the line's end.
//
// Principles of operation
// - Keys come from door_get_key without waiting, so every turn runs a full
//   kernel pass (carrier, sysop keys, status line); the caller's time is not
//   charged meanwhile.
// - The colour switches to the other side's just before its first echoed
//   character.
// - A turn with nothing typed waits in the platform's poll (door_sleep(0))
//   until a key arrives or a clock tick passes.
// - Chat ends when `chat_active` is cleared (the sysop's chat key, a hook)
//   or the sysop presses Esc.
#pragma once

#include <tessaline/sysop.h>

namespace tessaline::detail {

// The chat session (the kernel's chat key calls it too).
void chat_run();

// The closing sequence: end prompt, after-chat hook, log entry, colour.
void chat_end();

// Puts the chat state back into its power-on state (tests).
void chat_reset();

}  // namespace tessaline::detail
