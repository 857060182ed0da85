// The application's table of kit operations.
#include "app/io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <tessaline/tessaline.h>

// Sends the application's own text through door_printf.
static void kit_print(const char* text) { door_printf("%s", text); }
// Sends bytes as they stand to both sides.
static void kit_text(const char* bytes, size_t count) {
    while (count > 0) {
        int16_t chunk = count > 0x7FFF ? 0x7FFF : static_cast<int16_t>(count);
        door_disp(bytes, chunk, 1);
        bytes += chunk;
        count -= static_cast<size_t>(chunk);
    }
}
// Writes one line to the log.
static bool kit_log_write(const char* text) { return door_log_write(text); }
// Calendar time in seconds.
static int64_t calendar_now() { return static_cast<int64_t>(time(nullptr)); }

// Begins a wait for a held data file, created when missing.
static int kit_wait_begin(const char* name) { return door_shared_wait_begin(name, true); }

// Waits for a character key (or takes one without waiting); the sysop's
// extended keys (cursor, function keys) are no answer to the door's menus.
static char kit_get_key(bool wait) {
    for (;;) {
        uint16_t key = door_get_key_code(wait ? 1 : 0);
        if (!DOOR_KEY_IS_EXTENDED(key)) return static_cast<char>(key);
    }
}

// Reads a line with a length limit and a character range.
static void kit_input_str(char* buffer, int max, unsigned char low, unsigned char high) {
    door_input_str(buffer, static_cast<int16_t>(max), low, high);
}

const IoOps io_kit_ops{kit_print,       kit_text,      door_clr_scr,        door_repeat,   door_get_answer,
                       kit_input_str,   kit_get_key,   door_page,           door_hotkey_menu, kit_log_write,
                       door_kernel,     door_sleep,    door_exit,           calendar_now,  kit_wait_begin,
                       door_shared_wait_step, door_shared_wait_end};

const IoOps* io = &io_kit_ops;

// Formats the door's own text and sends it through door_printf; a text
// without conversions goes as it stands.
void io_printf(const char* format, ...) {
    if (strchr(format, '%') == nullptr) {
        io->print(format);
        return;
    }
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    io->print(buffer);
}

// Control characters (C0 and DEL) are none of a stored text's own: the
// door's colours come from its own texts, never from the data files.
static bool is_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

// The text as it stands, or a copy with '?' for each control character.
void io_stored(const char* bytes, size_t count) {
    size_t at = 0;
    while (at < count && !is_control(bytes[at])) ++at;
    if (at == count) {
        if (count > 0) io->text(bytes, count);
        return;
    }
    std::string safe(bytes, count);
    for (char& c : safe)
        if (is_control(c)) c = '?';
    io->text(safe.data(), safe.size());
}

// Sends a caller's text field as it stands.
void io_text(const char* field, size_t size) {
    const void* nul = memchr(field, '\0', size);
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    io_stored(field, length);
}

// The horizontal line character for this caller.
char io_line_char() {
    return (door_control.user_ansi || door_control.user_avatar) ? static_cast<char>(0xC4) : '-';
}

// The bar character for this caller.
char io_bar_char() {
    return (door_control.user_ansi || door_control.user_avatar) ? static_cast<char>(0xDC) : '=';
}

void io_reset() { io = &io_kit_ops; }
