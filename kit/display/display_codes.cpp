// The BBS display codes' expansions: which field of the control block each
// letter after Ctrl-F (the caller's) or Ctrl-K (the system's) shows.
#include "kit/display/display_codes.h"

#include <cstdio>
#include <cstring>

#include <tessaline/output.h>

#include "kit/base/control.h"
#include "kit/base/seam.h"

namespace tessaline::detail {

namespace {

// Turns one display-code letter into text taken from door_control and passes it to door_disp_str.
// The caller's and the system's codes work alike: a switch writes into a local buffer, and a
// shared last step prints the buffer when it is not empty. Letters without an entry return with no
// output, and the system's 'X' calls the exit hook instead of showing text. No expansion is kept
// between calls.
constexpr size_t EXPANSION_SIZE = 130;  // the longest text a code shows, and its NUL

// Copies a control-block text (cut at its array's end) into `out`.
template <size_t N>
void field_text(char* out, size_t size, const char (&field)[N]) {
    // N comes from the array's type, so strnlen stops at the field's end even when the field is
    // full and has no NUL.
    size_t n = strnlen(field, N);
    if (n >= size) n = size - 1;
    memcpy(out, field, n);
    out[n] = '\0';
}

// Flag set of the caller as eight characters, bit 0 first.
void flag_text(char* out, uint8_t flags) {
    // Bit 0 is leftmost: 0x05 gives "X-X-----". The buffer needs nine bytes, eight marks and the
    // NUL.
    for (int bit = 0; bit < 8; ++bit) out[bit] = (flags & (1 << bit)) ? 'X' : '-';
    out[8] = '\0';
}

// "ON" or "OFF".
const char* on_off(bool on) {
    return on ? "ON" : "OFF";
}

}  // namespace

void display_codes_caller(uint8_t code) {
    const DoorControl& c = door_control;
    char text[EXPANSION_SIZE];
    const size_t size = sizeof text;
    text[0] = '\0';
    switch (code) {
    case 'A': field_text(text, size, c.user_name); break;
    case 'B': field_text(text, size, c.location); break;
    case 'D': field_text(text, size, c.data_phone); break;
    case 'E': field_text(text, size, c.voice_phone); break;
    case 'F': field_text(text, size, c.last_call_date); break;
    case 'G': field_text(text, size, c.last_call_time); break;
    // The letters are consecutive, so 'H' to 'K' become indexes 0 to 3 of user_flags.
    case 'H': case 'I': case 'J': case 'K': flag_text(text, c.user_flags[code - 'H']); break;
    // The cast makes the argument match %lu whatever integer type the field has.
    case 'L': snprintf(text, size, "%lu", static_cast<unsigned long>(c.user_credit)); break;
    case 'M': snprintf(text, size, "%u", c.msgs_posted); break;
    case 'N': snprintf(text, size, "%lu", static_cast<unsigned long>(c.last_read_msg)); break;
    case 'O': snprintf(text, size, "%u", c.security_level); break;
    case 'P': snprintf(text, size, "%lu", static_cast<unsigned long>(c.times_called)); break;
    case 'Q': snprintf(text, size, "%lu", static_cast<unsigned long>(c.uploads)); break;
    case 'R': snprintf(text, size, "%lu", static_cast<unsigned long>(c.upload_kb)); break;
    case 'S': snprintf(text, size, "%lu", static_cast<unsigned long>(c.downloads)); break;
    case 'T': snprintf(text, size, "%lu", static_cast<unsigned long>(c.download_kb)); break;
    case 'U': snprintf(text, size, "%d", c.time_used_today); break;
    case 'V': snprintf(text, size, "%d", c.screen_length); break;
    case 'W': {
        field_text(text, size, c.user_name);
        // Only the local copy is cut, at its first blank: "Jane Doe" shows "Jane", and a name
        // without a blank shows whole.
        char* space = strchr(text, ' ');
        if (space) *space = '\0';
        break;
    }
    case 'X': snprintf(text, size, "%s", on_off(c.user_ansi)); break;
    // on_off takes a bool, so a nonzero masked value such as 0x04 counts as on without being
    // shifted down to 1.
    case 'Y': snprintf(text, size, "%s", on_off(c.user_attribute & 0x04)); break;
    case 'Z': snprintf(text, size, "%s", on_off(c.user_attribute & 0x02)); break;
    case '0': snprintf(text, size, "%s", on_off(c.user_attribute & 0x40)); break;
    case '1': snprintf(text, size, "%s", on_off(c.user_attribute & 0x80)); break;
    case '2': snprintf(text, size, "%s", on_off(c.user_attribute2 & 0x01)); break;
    case '3': field_text(text, size, c.user_alias); break;
    case '4': field_text(text, size, c.first_call_date); break;
    case '5': field_text(text, size, c.birth_date); break;
    case '6': field_text(text, size, c.expiry_date); break;
    case '8': snprintf(text, size, "%s", on_off(c.user_attribute2 & 0x02)); break;
    case '9':
        // The counts are shown as they stand, not reduced to a ratio: 10 uploads and 4 downloads
        // give "10:4".
        snprintf(text, size, "%lu:%lu", static_cast<unsigned long>(c.uploads), static_cast<unsigned long>(c.downloads));
        break;
    case ':':
        snprintf(text, size, "%lu:%lu", static_cast<unsigned long>(c.upload_kb),
                 static_cast<unsigned long>(c.download_kb));
        break;
    case ';': snprintf(text, size, "%s", on_off(c.user_attribute2 & 0x04)); break;
    default: return;  // C, 7, 3Ch-40h and the rest: nothing
    }
    // An empty field sends nothing, while a zero count still shows as "0" because its text is not
    // empty.
    if (text[0]) door_disp_str(text);
}

void display_codes_system(uint8_t code) {
    const DoorControl& c = door_control;
    char text[EXPANSION_SIZE];
    const size_t size = sizeof text;
    text[0] = '\0';
    switch (code) {
    case 'A': snprintf(text, size, "%lu", static_cast<unsigned long>(c.system_calls)); break;
    case 'B': field_text(text, size, c.last_caller); break;
    case 'M': snprintf(text, size, "%d", c.time_used_today); break;
    case 'N': snprintf(text, size, "00"); break;
    case 'O': snprintf(text, size, "%d", c.time_left); break;
    case 'Q': snprintf(text, size, "%d", c.time_left); break;  // minutes left
    case 'R': snprintf(text, size, "%lu", static_cast<unsigned long>(c.baud)); break;  // port speed
    case 'V': field_text(text, size, c.event_time); break;
    // Acts instead of showing: the request goes through kit_seam, and the return keeps control
    // from reaching the print step below if exit_for comes back.
    case 'X': kit_seam.exit_for(EXIT_HANGUP, 2, true); return;
    default: return;
    }
    if (text[0]) door_disp_str(text);
}

}  // namespace tessaline::detail
