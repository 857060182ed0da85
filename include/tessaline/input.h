// Keys, prompted input and paging the sysop.
//
// Principles of operation
// - Keys from the caller and from the sysop's keyboard arrive in one queue.
//   Every wait for a key runs the kernel and blocks in the platform's poll.
// - door_get_answer waits for one key of a set, case-blind; nothing is echoed.
// - door_input_str reads a line: printable range and length limit,
//   Backspace erases, CR or LF ends it.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns the next key (waiting for one when `wait` is set; 0 when not and
// none is there). Notes in `last_key_local` whether it came from the sysop.
TESSALINE_API char door_get_key(uint8_t wait);
// Discards queued keys and what the serial port holds unread.
TESSALINE_API void door_clear_keybuffer(void);
// Waits for one of the keys of `allowed` (any case); returns it as written there.
TESSALINE_API char door_get_answer(const char* allowed);
// Reads a line of at most `max` characters from `low` to `high` into
// `buffer` (which holds max + 1 bytes); bad arguments set last_error 3.
TESSALINE_API void door_input_str(char* buffer, int16_t max, uint8_t low, uint8_t high);
// Lets the caller page the sysop for a chat: asks for a reason, then rings
// inside the paging hours.
TESSALINE_API void door_page(void);
// Shows the continue prompt when *pausing is set; non-zero when the caller
// asked to stop. The non-stop key clears *pausing.
TESSALINE_API uint8_t door_page_pause(uint8_t* pausing);

#ifdef __cplusplus
}  // extern "C"
#endif
