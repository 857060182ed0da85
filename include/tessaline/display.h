// Display files and hot-key menus.
//
// - A screen is one base name with several kinds told apart by extension:
//   ".RIP", ".AVT", ".ANS", ".ASC", tried richest first, each only when the
//   caller's terminal has the capability. Names match case-insensitively.
// - The file ends at its first Ctrl-Z (a SAUCE record after it is never
//   shown); the caller's stop and pause keys work while it is sent.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sends a display file (a base name, or a name with an extension opened as
// given). True when sent (also when the caller stopped it); false with
// `last_error` 3 (null name) or 4 (no file).
TESSALINE_API bool door_send_file(const char* name);

// Shows a display file as a menu: returns the hot key pressed while it was
// shown, else (with `wait` set) the hot key answered afterwards, else 0.
// Returns 0 when no file exists, so the door can show a built-in menu.
TESSALINE_API char door_hotkey_menu(const char* name, const char* hot_keys, bool wait);

#ifdef __cplusplus
}  // extern "C"
#endif
