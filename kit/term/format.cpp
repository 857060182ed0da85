// door_printf, door_print and door_colour_from_name.
#include "kit/term/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "kit/base/control.h"
#include "kit/base/session.h"
#include "kit/term/colour.h"
#include "kit/term/output.h"

namespace tessaline::detail {

// Characters of a colour word that take part in the comparison.
constexpr size_t WORD_MAX = 39;
// Positions of the colour words with a special meaning.
constexpr int WORD_BROWN = 8;
constexpr int WORD_GREY = 9;
constexpr int WORD_BRIGHT = 10;
constexpr int WORD_FLASHING = 11;

// The built-in colour words in table order.
const char* const format_colour_words[COLOUR_NAME_COUNT] = {
    "BLACK",     // colour 0
    "BLUE",      // colour 1
    "GREEN",     // colour 2
    "CYAN",      // colour 3
    "RED",       // colour 4
    "MAGENTA",   // colour 5
    "YELLOW",    // colour 6
    "WHITE",     // colour 7
    "BROWN",     // colour 6, second name
    "GREY",      // colour 7, second name
    "BRIGHT",    // bright bit 0x08
    "FLASHING",  // flashing bit 0x80
};

// A colour text met before and the attribute it names.
struct ColourMemo {
    char text[40];
    size_t length;     // 0: unused
    uint8_t attrib;
};
constexpr int COLOUR_MEMO_COUNT = 16;

// Private state of formatted output.
struct FormatState {
    char* buffer;      // the formatting buffer, FORMAT_BUFFER_SIZE bytes
    bool busy;         // a door_printf is sending from the buffer
    const char* stop;  // where door_colour_from_name stopped
    // The colour texts of door_printf already read, with the colour words
    // they were read by: a door's screens name the same few colours again
    // and again.
    ColourMemo memo[COLOUR_MEMO_COUNT];
    int memo_next;
    char memo_names[COLOUR_NAME_COUNT][33];
};

static FormatState format{};

// Scanning
static uint8_t parse_colour(const char* text, char terminator, const char** stop);
static int colour_word_index(const char* word);
static void send_run(const char* run, size_t length);
static void send_with_colours(const char* text);
static void send_formatted(const char* text);
static uint8_t colour_of(const char* text, char terminator, const char** stop);

// Position in `colour_names` of the upper-cased `word`, or -1.
static int colour_word_index(const char* word) {
    for (int i = 0; i < COLOUR_NAME_COUNT; ++i) {
        const char* name = door_control.colour_names[i];
        size_t k = 0;
        while (word[k] != '\0' && name[k] != '\0' &&
               word[k] == (name[k] >= 'a' && name[k] <= 'z' ? name[k] - 32 : name[k]))
            ++k;
        if (word[k] == '\0' && name[k] == '\0' && k > 0) return i;
    }
    return -1;
}

// Sends a run of plain text to both sides, in pieces door_disp accepts.
static void send_run(const char* run, size_t length) {
    while (length > 0) {
        size_t n = length < 32767 ? length : 32767;
        door_disp(run, static_cast<int16_t>(n), 1);
        run += n;
        length -= n;
    }
}

// Sends formatted text, turning colour names and raw colour bytes into
// colour changes and the rest into runs of plain text.
static void send_with_colours(const char* text) {
    const char delimiter = static_cast<char>(door_control.colour_delimiter);
    const char colour_char = static_cast<char>(door_control.colour_char);
    const char* run = text;
    const char* p = text;
    bool changed = false;
    while (*p != '\0') {
        if (delimiter != '\0' && *p == delimiter) {
            changed = true;
            send_run(run, static_cast<size_t>(p - run));
            if (*++p == '\0') return;
            door_set_attrib(colour_of(p, delimiter, &p));
            if (*p == delimiter) ++p;
            if (*p == '\0') return;
            run = p;
        } else if (colour_char != '\0' && *p == colour_char) {
            changed = true;
            send_run(run, static_cast<size_t>(p - run));
            if (*++p == '\0') return;
            door_set_attrib(static_cast<uint8_t>(*p));
            run = ++p;
        } else {
            ++p;
        }
    }
    if (changed)
        send_run(run, static_cast<size_t>(p - run));
    else
        door_disp_str(text);
}

// Formats the text printf-style and sends it with its colour changes.
extern "C" TESSALINE_API void door_printf(const char* fmt, ...) {
    if (!output_start()) return;
    if (fmt == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    // A text without conversions, or one "%s" of a text, needs no formatting.
    const char* ready = nullptr;
    if (strchr(fmt, '%') == nullptr) {
        ready = fmt;
    } else if (strcmp(fmt, "%s") == 0) {
        va_list args;
        va_start(args, fmt);
        ready = va_arg(args, const char*);
        va_end(args);
    }
    if (ready != nullptr) {
        send_formatted(ready);
        return;
    }
    if (format.buffer == nullptr) {
        format.buffer = new (std::nothrow) char[FORMAT_BUFFER_SIZE];
        if (format.buffer == nullptr) {
            kit_error(DOOR_ERROR_NO_MEMORY);
            return;
        }
    }
    // A call made while another one is sending (output from a kernel pass)
    // formats into a buffer of its own and leaves the outer text intact.
    char* own = nullptr;
    char* text = format.buffer;
    if (format.busy) {
        own = new (std::nothrow) char[FORMAT_BUFFER_SIZE];
        if (own == nullptr) {
            kit_error(DOOR_ERROR_NO_MEMORY);
            return;
        }
        text = own;
    }
    va_list args;
    va_start(args, fmt);
    int needed = vsnprintf(text, FORMAT_BUFFER_SIZE, fmt, args);
    va_end(args);
    if (needed < 0) {  // a conversion the C library refused
        delete[] own;
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    char* large = nullptr;
    if (needed >= FORMAT_BUFFER_SIZE) {
        // Longer than the buffer: a buffer of its own size for this call;
        // without memory for it the text goes out cut to the buffer.
        large = new (std::nothrow) char[static_cast<size_t>(needed) + 1];
        if (large != nullptr) {
            va_start(args, fmt);
            vsnprintf(large, static_cast<size_t>(needed) + 1, fmt, args);
            va_end(args);
            text = large;
        }
    }
    send_formatted(text);
    delete[] large;
    delete[] own;
}

// Sends a text with its colour changes and no formatting.
extern "C" TESSALINE_API void door_print(const char* text) {
    if (!output_start()) return;
    if (text == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return;
    }
    send_formatted(text);
}

// Sends a formatted text, its colour changes taken out, marked as sending.
static void send_formatted(const char* text) {
    bool was_busy = format.busy;
    format.busy = true;
    if (door_control.colour_char == 0 && door_control.colour_delimiter == 0)
        door_disp_str(text);
    else
        send_with_colours(text);
    format.busy = was_busy;
}

// Attribute named by the colour words of `text`, up to `terminator` or the end.
extern "C" TESSALINE_API uint8_t door_colour_from_name(const char* text, char terminator) {
    if (!output_start()) return 0x07;
    if (text == nullptr) {
        kit_error(DOOR_ERROR_BAD_ARGUMENT);
        return 0x07;
    }
    return parse_colour(text, terminator, &format.stop);
}

// The colour words of a whole text, for the kit's own readers.
uint8_t format_colour_from_name(const char* text) {
    return parse_colour(text != nullptr ? text : "", '\0', &format.stop);
}

// parse_colour through the memo of colour texts met before.
static uint8_t colour_of(const char* text, char terminator, const char** stop) {
    const char* end = strchrnul(text, terminator);
    const size_t length = static_cast<size_t>(end - text);
    if (length == 0 || length >= sizeof format.memo[0].text) return parse_colour(text, terminator, stop);
    if (memcmp(format.memo_names, door_control.colour_names, sizeof format.memo_names) != 0) {
        memcpy(format.memo_names, door_control.colour_names, sizeof format.memo_names);
        for (ColourMemo& m : format.memo) m.length = 0;
    }
    for (const ColourMemo& m : format.memo) {
        if (m.length == length && memcmp(m.text, text, length) == 0) {
            *stop = end;
            return m.attrib;
        }
    }
    const uint8_t attrib = parse_colour(text, terminator, stop);
    ColourMemo& m = format.memo[format.memo_next];
    format.memo_next = (format.memo_next + 1) % COLOUR_MEMO_COUNT;
    memcpy(m.text, text, length);
    m.length = length;
    m.attrib = attrib;
    return attrib;
}

// Reads colour words up to `terminator` (none when NUL) or the end of
// `text`; stores where it stopped in `stop`.
static uint8_t parse_colour(const char* text, char terminator, const char** stop) {
    uint8_t attrib = 0x07;
    bool foreground_set = false;
    const char* p = text;
    auto ends_word = [terminator](char c) {
        return c == '\0' || c == ' ' || c == '\t' || (terminator != '\0' && c == terminator);
    };
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || (terminator != '\0' && *p == terminator)) break;
        char word[WORD_MAX + 1];
        size_t length = 0;
        for (; !ends_word(*p); ++p) {
            if (length < WORD_MAX) word[length++] = (*p >= 'a' && *p <= 'z') ? *p - 32 : *p;
        }
        word[length] = '\0';
        int index = colour_word_index(word);
        if (index < 0) continue;
        if (index == WORD_BRIGHT) {
            attrib |= 0x08;
        } else if (index == WORD_FLASHING) {
            attrib |= 0x80;
        } else {
            int colour = index == WORD_BROWN ? 6 : index == WORD_GREY ? 7 : index;
            if (!foreground_set) {
                attrib = static_cast<uint8_t>((attrib & ~0x07) | colour);
                foreground_set = true;
            } else {
                attrib = static_cast<uint8_t>((attrib & ~0x70) | (colour << 4));
            }
        }
    }
    *stop = p;
    return attrib;
}

bool format_colour_unknown_word(const char* text, char* word, size_t size) {
    const char* p = text != nullptr ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || size == 0) return false;
        char upper[WORD_MAX + 1];
        size_t length = 0;
        const char* start = p;
        for (; *p != '\0' && *p != ' ' && *p != '\t'; ++p)
            if (length < WORD_MAX) upper[length++] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 32) : *p;
        upper[length] = '\0';
        if (strcmp(upper, "ON") == 0 || colour_word_index(upper) >= 0) continue;
        size_t n = static_cast<size_t>(p - start);
        if (n > size - 1) n = size - 1;
        for (size_t i = 0; i < n; ++i)
            word[i] = (start[i] >= 'a' && start[i] <= 'z') ? static_cast<char>(start[i] - 32) : start[i];
        word[n] = '\0';
        return true;
    }
}

// Where the last door_colour_from_name stopped: at the terminator or the end.
const char* format_colour_stop() {
    return format.stop;
}

// Frees the formatting buffer and forgets the parse position.
void format_reset() {
    delete[] format.buffer;
    format = FormatState{};
}

}  // namespace tessaline::detail
