// Keys, prompted input and paging the sysop.
//
// Principles of operation
// - Keys from the caller and from the sysop's keyboard arrive in one queue.
//   Every wait for a key runs the kernel and blocks in the platform's poll.
// - A key code (door_get_key_code, door_wait_key) is one whole key: a
//   character 1-255, or an extended key of the sysop's keyboard or a sysop
//   console (function, cursor and editing keys, Alt-letters) as its key word,
//   scan code in the high byte and 0 in the low byte (DOOR_KEY_IS_EXTENDED;
//   names in <tessaline/keys.h>). door_get_key hands out an extended key as
//   two keys, NUL and then the scan code as a character.
// - The caller's cursor, editing and function keys arrive as escape
//   sequences and reach the door as the same extended keys (ESC [ A is
//   DOOR_KEY_UP, ESC O P DOOR_KEY_F1, ESC [ 5 ~ DOOR_KEY_PGUP); any other
//   sequence is dropped whole, and a lone ESC is ESC once 100 ms have shown
//   that nothing follows it. A caller's key is never a sysop key.
// - door_get_answer, door_input_str, door_page_pause and the hot-key menus
//   read character keys only: an extended key never answers them.
// - door_get_answer waits for one key of a set, case-blind; nothing is echoed.
// - door_input_str reads a line: printable range and length limit,
//   Backspace erases, CR or LF ends it.
#pragma once

#include <tessaline/export.h>
#include <tessaline/keys.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns the next key (waiting for one when `wait` is set; 0 when not and
// none is there). Notes in `last_key_local` whether it came from the sysop.
TESSALINE_API char door_get_key(uint8_t wait);
// Returns the next whole key as a key code (waiting for one when `wait` is
// set; 0 when not and none is there). A NUL byte the caller sends is no key.
// Notes in `last_key_local` whether it came from the sysop.
TESSALINE_API uint16_t door_get_key_code(uint8_t wait);
// Waits at most `timeout_ms` milliseconds for a key and returns its key
// code, or 0 when none came in time (0 ms: a key already typed, if any).
// The kernel runs throughout, as in every key wait.
TESSALINE_API uint16_t door_wait_key(uint32_t timeout_ms);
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
