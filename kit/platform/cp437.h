// Code page 437: the character set the kit works in, and its Unicode forms.
//
// Principles of operation
// - One table of 256 glyphs serves every place that meets a Unicode
//   terminal or file: the sysop's console, a UTF-8 caller, the keyboard's
//   UTF-8 input and the tools that export the data files.
// - Glyphs are the PC's: 0x01-0x1F and 0x7F have the pictures the PC shows
//   for them (a face, a heart, arrows, a house); 0x00 shows as a blank.
// - Going back from Unicode only printable characters are mapped (ASCII and
//   0x80-0xFF), so that no typed character turns into a control code.
#pragma once

#include <cstdint>

namespace tessaline::detail {

// Unicode code point of the glyph of a CP437 byte.
uint32_t cp437_glyph(uint8_t ch);
// UTF-8 bytes of the glyph of a CP437 byte into `out` (room for 3); returns
// the count.
int cp437_glyph_utf8(uint8_t ch, char* out);
// CP437 byte of a printable Unicode character (0x20-0x7E or a glyph of
// 0x80-0xFF); -1 when code page 437 has no such character.
int cp437_from_unicode(uint32_t code);

}  // namespace tessaline::detail
