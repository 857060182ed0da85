// Display files and hot-key menus.
//
// - A screen is one base name with several kinds told apart by extension:
//   ".RIP", ".AVT", ".ANS", ".ASC", tried richest first, each only when the
//   caller's terminal has the capability. Names match case-insensitively.
// - The file ends at its first Ctrl-Z (a SAUCE record after it is never
//   shown); the caller's stop and pause keys work while it is sent.
// - Threads: these calls belong to the thread that started the session.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sends a display file: a base name (the richest kind the caller's
// terminal shows of NAME.RIP, NAME.AVT, NAME.ANS and NAME.ASC), or a name
// with an extension, opened as given. The local screen shows it through
// the emulator. Starts the kit when needed.
// Returns: true when sent, also when the caller stopped it; false when it
// could not be.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `name` is null.
// - DOOR_ERROR_NO_FILE: no file of that name (and of a kind the caller's
//   terminal shows).
// - DOOR_ERROR_SESSION_ENDED: the session has ended.
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
// Example:
//   if (!door_send_file("NEWS"))
//       door_printf("No news today.\r\n");
TESSALINE_API bool door_send_file(const char* name);

// Shows a display file (as door_send_file) as a menu: a key of `hot_keys`
// (any case) pressed while it is shown stops it; with `wait` the menu then
// waits for one of them.
// Returns: the hot key, as written in `hot_keys`; 0 when none was pressed
// (without `wait`), when no file exists (so that the door can show a menu
// of its own), or on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `name` or `hot_keys` is null, or `hot_keys` is
//   empty with `wait` (no key could answer).
// - DOOR_ERROR_NO_FILE: no file of that name.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_send_file.
// Example:
//   char key = door_hotkey_menu("MAIN", "VRQ", true);
//   if (key == 0) key = door_get_answer("VRQ");  // no MAIN.* file
TESSALINE_API char door_hotkey_menu(const char* name, const char* hot_keys, bool wait);

#ifdef __cplusplus
}  // extern "C"
#endif
