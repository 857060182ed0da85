// The sysop's status line on rows 24-25 of the local screen and the
// personalities that give it its look and the sysop's function keys.
//
// - A status page is 0-7; 8 means no status line.
// - A personality is one handler taking an event number: 0-7 draw page n,
//   10-17 refresh the changing fields of page n - 10, 20 set-up, 21 a
//   custom sysop key was pressed (`last_custom_key`), 22 the personality is
//   being replaced. Handlers ignore events they have no use for.
// - Built-in names: "STANDARD", "REMOTEACCESS", "PCBOARD", "WILDCAT".
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Selects a personality by name (compared upper-cased).
TESSALINE_API bool door_set_personality(const char* name);
// Appends a personality (name cut to 32 characters, upper-cased) whose user
// window runs from `top_row` to `bottom_row`.
TESSALINE_API bool door_add_personality(const char* name, uint8_t top_row, uint8_t bottom_row,
                                        void (*handler)(uint8_t event));
// Shows status page 0-7, or removes the status line with 8; other numbers mean 0.
TESSALINE_API void door_set_status_line(int page);

#ifdef __cplusplus
}  // extern "C"
#endif
