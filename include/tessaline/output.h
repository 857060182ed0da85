// Output to the caller and to the sysop's local screen.
//
// Principles of operation
// - Every primitive serves two sides: the caller's terminal (in remote
//   mode) and the sysop's mirror on the local screen.
// - A colour is the PC text-mode attribute byte: bits 0-2 foreground,
//   bit 3 bright, bits 4-6 background, bit 7 flashing. It goes to the
//   caller as the shortest AVATAR or ANSI sequence the terminal knows; a
//   caller with neither gets nothing.
// - door_printf formats like printf, then turns colour names between
//   backquotes ("`bright white on blue`") into colour changes. Texts that
//   callers typed go out through door_disp or door_disp_str, which send the
//   bytes as they stand.
// - Output keeps the call supervised: it runs door_kernel every 250 ms.
// - What goes to the caller is collected and leaves in one piece when the
//   door next waits (a key, door_sleep, a held shared file), runs a
//   program, hangs up or ends, when 16 KB are collected, and at least once
//   a tick (55 ms) while output goes on.
// - Threads: these calls belong to the thread that started the session;
//   in another thread, or after the session's end, they send nothing.
#pragma once

#include <tessaline/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sends `count` bytes to the caller and, when `local_echo` is set, to the
// local screen, as they stand: not scanned for colours. A count of 0 or
// less sends nothing. Starts the kit when needed.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `buffer` is null.
// - DOOR_ERROR_SESSION_ENDED: the session has ended.
// - DOOR_ERROR_WRONG_THREAD: called from a thread other than the session's.
TESSALINE_API void door_disp(const char* buffer, int16_t count, uint8_t local_echo);
// Sends a NUL-terminated text to the caller and to the local screen, as it
// stands: not scanned for colours (a caller's own text goes out this way).
// Errors: as door_disp (a null `text` is DOOR_ERROR_BAD_ARGUMENT).
TESSALINE_API void door_disp_str(const char* text);
// Sends one character to the local screen, then to the caller.
// Errors: DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, as door_disp.
TESSALINE_API void door_putch(char ch);
// Sends `count` copies of `ch` to both sides (an AVATAR caller gets the
// three-byte repeat code).
// Errors: DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, as door_disp.
TESSALINE_API void door_repeat(char ch, uint8_t count);
// Sends what is collected for the caller, then waits until the transmit
// side has drained or `limit_ms` milliseconds passed (0: sends, no wait).
// Nothing to wait for in local mode.
// Errors: DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, as door_disp.
TESSALINE_API void door_wait_drain(uint32_t limit_ms);
// Whether the caller's line still has carrier (the peer of a socket or
// pseudo-terminal has not hung up).
// Returns: non-zero with carrier; 0 without, in local mode, or on a failure.
// Errors:
// - DOOR_ERROR_LOCAL_MODE: local mode: there is no line.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_disp.
TESSALINE_API uint8_t door_carrier(void);
// Raises (non-zero) or drops (zero) DTR; on a socket or pseudo-terminal,
// dropping it shuts the connection down.
// Errors:
// - DOOR_ERROR_LOCAL_MODE: local mode: there is no line.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_disp.
TESSALINE_API void door_set_dtr(uint8_t on);

// Sets the colour on both sides; -1 changes nothing.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `attrib` is outside -1 to 255.
// - DOOR_ERROR_NO_COLOUR: the caller's terminal has neither ANSI nor
//   AVATAR: neither side changes.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_disp.
TESSALINE_API void door_set_attrib(int16_t attrib);
// Sets the colour from a foreground (0..15) and a background (0..15), as
// door_set_attrib(background * 16 + foreground).
// Errors: as door_set_attrib.
TESSALINE_API void door_set_colour(uint8_t foreground, uint8_t background);
// Clears the caller's screen (RIP windows first) and the local window, then
// sends the colour in effect again in full. A caller whose drop file says
// he does not want his screen cleared keeps it (unless `always_clear`).
// Errors: DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD, as door_disp.
TESSALINE_API void door_clr_scr(void);

// Formats the text printf-style (into 512 bytes, or a buffer of its own
// size when longer) and sends it with its colour changes: colour words
// between backquotes ("`bright white on blue`").
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `format` is null, or the C library refused
//   a conversion.
// - DOOR_ERROR_NO_MEMORY: no memory for the formatting buffer.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_disp.
// Example:
//   door_printf("`bright yellow`%s`white`, you have %d minutes left.\r\n",
//               door_control.user_name, door_control.time_left);
TESSALINE_API void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends `text` with its colour changes, as door_printf does, but with no
// printf formatting: a '%' is a '%'. For texts that come from elsewhere and
// for languages that call the kit through a foreign-function interface.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `text` is null.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_disp.
TESSALINE_API void door_print(const char* text);
// The attribute named by the colour words of `text` ("bright red on
// blue"), read up to the end or up to `terminator` (when not NUL).
// Returns: the attribute; 0x07 (grey on black) when no colour word is
// found, or on a failure.
// Errors:
// - DOOR_ERROR_BAD_ARGUMENT: `text` is null.
// - DOOR_ERROR_SESSION_ENDED, DOOR_ERROR_WRONG_THREAD: as door_disp.
TESSALINE_API uint8_t door_colour_from_name(const char* text, char terminator);

#ifdef __cplusplus
}  // extern "C"

// The attribute named by the colour words of the whole `text` (C++).
inline uint8_t door_colour_from_name(const char* text) {
    return door_colour_from_name(text, '\0');
}
#endif
