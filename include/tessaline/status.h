// The sysop's status line on rows 24-25 of the local screen and the
// personalities that give it its look and the sysop's function keys.
//
// - A status page is 0-7; 8 means no status line.
// - A personality is one handler taking an event number: 0-7 draw page n,
//   10-17 refresh the changing fields of page n - 10, 20 set-up, 21 a
//   custom sysop key was pressed (`last_custom_key`), 22 the personality is
//   being replaced. Handlers ignore events they have no use for.
// - Built-in names: "STANDARD", "REMOTEACCESS", "PCBOARD", "WILDCAT".
// - Threads: these calls belong to the thread that started the session.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Selects a personality by name (compared upper-cased) and shows its page
// 0. Starts the kit when needed.
// Returns: true when selected (also when it was already); false on a
// failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `name` is null or empty.
// - DOOR_ERROR_NO_PERSONALITY: no personality of that name.
// - DOOR_ERROR_SESSION_ENDED: the session has ended.
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API bool door_set_personality(const char* name);
// Appends a personality (name cut to 32 characters, upper-cased) whose user
// window runs from `top_row` to `bottom_row`, drawn by `handler` (the events
// of this page's notes). Call it before selecting it.
// Returns: true when added; false on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `name` or `handler` is null.
// - DOOR_ERROR_NO_PERSONALITY: the table of personalities is full.
// - DOOR_ERROR_WRONG_THREAD: a session runs in another thread.
// Example:
//   static void mine(uint8_t event) {
//       if (event == 0) { /* draw page 0 on rows 24-25 */ }
//   }
//   door_add_personality("MINE", 1, 23, mine);
//   door_set_personality("MINE");
TESSALINE_API bool door_add_personality(const char* name, uint8_t top_row, uint8_t bottom_row,
                                        void (*handler)(uint8_t event));
// Shows status page 0-7, or removes the status line with 8; other numbers
// mean 0. Nothing while the status line is switched off (`status_enabled`).
// Errors:
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as
//   door_set_personality.
TESSALINE_API void door_set_status_line(int page);

#ifdef __cplusplus
}  // extern "C"
#endif
