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
// - Threads: these calls belong to the thread that started the session.
//   After the session's end (or in another thread) a call that would wait
//   is refused after one tick's sleep, so a loop around it never spins.
#pragma once

#include <tessaline/export.h>
#include <tessaline/keys.h>

#ifdef __cplusplus
extern "C" {
#endif

// The next key of the caller or the sysop, waiting for one when `wait` is
// set. Notes in `last_key_local` whether it came from the sysop. An
// extended key comes as two keys: NUL, then its scan code.
// Returns: the key's character; 0 when `wait` is not set and no key is
// there, when the session ended during the wait, or on a failure.
// Errors:
// - DOOR_ERROR_SESSION_ENDED: the session has ended (before the call, or
//   in its wait: a lost carrier, the time, with `exit_returns`).
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API char door_get_key(uint8_t wait);
// The next whole key as a key code, waiting for one when `wait` is set. A
// NUL byte the caller sends is no key. Notes in `last_key_local` whether it
// came from the sysop.
// Returns: a character 1-255, or an extended key's key word (DOOR_KEY_F1,
// DOOR_KEY_UP, ...); 0 when `wait` is not set and no key is there, or as
// door_get_key.
// Errors: as door_get_key.
// Example:
//   uint16_t key = door_get_key_code(1);
//   if (key == DOOR_KEY_UP) line--;
//   else if (!DOOR_KEY_IS_EXTENDED(key) && key == 'q') quit = true;
TESSALINE_API uint16_t door_get_key_code(uint8_t wait);
// Waits at most `timeout_ms` milliseconds for a key (0 ms: a key already
// typed, if any). The kernel runs throughout, as in every key wait.
// Returns: the key's key code, as door_get_key_code; 0 when none came in
// time, or as door_get_key.
// Errors: as door_get_key.
TESSALINE_API uint16_t door_wait_key(uint32_t timeout_ms);
// Discards queued keys and what the serial port holds unread.
// Errors: DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, as door_get_key.
TESSALINE_API void door_clear_keybuffer(void);
// Waits for one of the keys of `allowed` (any case); other keys are
// ignored, nothing is echoed.
// Returns: the key as written in `allowed`; 0 on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `allowed` is null or empty (no key could ever
//   answer).
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_get_key.
// Example:
//   door_printf("Vote now (Y/N)? ");
//   if (door_get_answer("YN") == 'Y') vote();
TESSALINE_API char door_get_answer(const char* allowed);
// Reads a line of at most `max` characters from `low` to `high` into
// `buffer` (which holds max + 1 bytes), echoed; Backspace erases, Enter
// ends it. When the session ends during the wait, `buffer` holds what was
// typed so far; a call refused before it began leaves it empty.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `buffer` is null, `max` below 1, or `low`
//   above `high`.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_get_key.
// Example:
//   char name[31];
//   door_input_str(name, 30, ' ', '~');
TESSALINE_API void door_input_str(char* buffer, int16_t max, uint8_t low, uint8_t high);
// Lets the caller page the sysop for a chat: asks for a reason, then rings
// inside the paging hours (and says the sysop is not there outside them).
// Errors: DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, as door_get_key.
TESSALINE_API void door_page(void);
// Shows the continue prompt when *pausing is set, for a listing that
// pauses each screen. The non-stop key clears *pausing.
// Returns: non-zero when the caller asked to stop, or when the call was
// refused after the session's end (nobody to show more to); 0 to go on.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `pausing` is null (0 returned).
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_get_key.
// Example:
//   uint8_t pausing = 1;
//   for (int i = 0; i < count; i++) {
//       door_printf("%s\r\n", lines[i]);
//       if ((i + 1) % 20 == 0 && door_page_pause(&pausing)) break;
//   }
TESSALINE_API uint8_t door_page_pause(uint8_t* pausing);

#ifdef __cplusplus
}  // extern "C"
#endif
