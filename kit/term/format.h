// Formatted output with colour names.
//
// Principles of operation
// - door_printf formats like printf into a 512-byte buffer (allocated on the
//   first call, kept for the run), then scans the formatted text: a colour
//   name between two `colour_delimiter` characters (the backquote) becomes a
//   door_set_attrib call, and with `colour_char` non-zero that byte followed
//   by a raw attribute byte does the same. The text between goes out in runs.
// - Text longer than the buffer is formatted into a temporary buffer of its
//   own size for that one call, so nothing is cut and nothing overruns.
// - Colour words come from `colour_names` (upper case, fixed order: the eight
//   colours, BROWN and GREY as second names of 6 and 7, BRIGHT, FLASHING);
//   the first colour word sets the foreground, later ones the background;
//   unknown words are ignored.
#pragma once

#include <tessaline/output.h>

#include <cstdint>

#include "kit/base/control.h"

namespace tessaline::detail {

// Size of door_printf's formatting buffer, terminating NUL included.
constexpr int FORMAT_BUFFER_SIZE = 512;

// The built-in colour words in table order; door_init copies them into the
// empty entries of `colour_names`.
extern const char* const format_colour_words[COLOUR_NAME_COUNT];

// The attribute named by the colour words of the whole `text`, as
// door_colour_from_name gives it, for the kit's own readers (the
// configuration file): it starts nothing.
uint8_t format_colour_from_name(const char* text);
// Where the last door_colour_from_name stopped: at the terminator or the end.
const char* format_colour_stop();
// The first word of `text` that door_colour_from_name would skip (not a
// colour word, and not the "ON" of "yellow on blue"), upper-cased into
// `word`; false when there is none.
bool format_colour_unknown_word(const char* text, char* word, size_t size);
// Frees the formatting buffer and forgets the parse position.
void format_reset();

}  // namespace tessaline::detail
