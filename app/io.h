// The door's way to the kit: every kit operation the application uses is
// reached through one table, `io`, so each call stands in one place and the
// application's screens and dialogues can be tested as traces of kit calls.
//
// Principles of operation
// - `io_kit_ops` (production) passes each entry straight to the kit's public
//   operation of the same name (door_printf, door_get_answer, ...).
// - io_printf formats like printf and hands the result to door_printf, which
//   turns the colour names between backquotes into colour changes. It is for
//   the application's own texts only.
// - Texts that callers typed or that come from the data files (questions,
//   answers, creators' names) go out through io_text: the same bytes, never
//   scanned for colour names, and never beyond the end of their field. A
//   control character among them (a damaged or hand-made data file may
//   hold escape sequences or AVATAR codes) goes out as '?', so a stored
//   text can never move the caller's cursor, clear the screen or change a
//   colour.
#pragma once

#include <cstddef>
#include <cstdint>

struct IoOps {
    void (*print)(const char* text);               // door_printf("%s", text)
    void (*text)(const char* bytes, size_t count); // door_disp(bytes, count, TRUE)
    void (*clr_scr)();                             // door_clr_scr
    void (*repeat)(char ch, uint8_t count);        // door_repeat
    char (*get_answer)(const char* keys);          // door_get_answer
    void (*input_str)(char* buffer, int max, unsigned char low, unsigned char high);  // door_input_str
    char (*get_key)(bool wait);                    // door_get_key
    void (*page)();                                // door_page
    char (*hotkey_menu)(const char* name, const char* keys, bool wait);  // door_hotkey_menu
    bool (*log_write)(const char* text);           // door_log_write
    void (*kernel)();                              // door_kernel
    void (*sleep)(uint32_t ms);                    // door_sleep
    void (*exit)(int errorlevel, bool hangup);     // door_exit
    int64_t (*now)();                              // calendar time in seconds
    // A wait for a held data file as one lock request queued behind the
    // holder (door_shared_wait_begin, _step, _end): begin queues it, each
    // step waits at most `ms` for the grant, end withdraws it; a handle once
    // the file is held, FILE_LOCK_BUSY while it is still queued. Null: the
    // data files sleep between attempts instead.
    int (*wait_begin)(const char* name){};
    int (*wait_step)(int wait, uint32_t ms){};
    int (*wait_end)(int wait){};
};

extern const IoOps io_kit_ops;
extern const IoOps* io;

// Formats like printf (at most 511 characters) and sends the result through
// door_printf, colour names included.
void io_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends a text field of `size` bytes as it stands: up to its NUL, or the
// whole field when it has none. Not scanned for colour names; control
// characters go out as '?'.
void io_text(const char* field, size_t size);
// Sends `count` bytes of a stored text, control characters as '?'.
void io_stored(const char* bytes, size_t count);
// The horizontal line character: 0xC4 for ANSI or AVATAR callers, '-' else.
char io_line_char();
// The bar character of the results graph: 0xDC for ANSI or AVATAR, '=' else.
char io_bar_char();
// Puts the production table back.
void io_reset();
