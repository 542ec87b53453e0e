// The big font: 16x16 glyphs for the character codes 32 (blank) .. 90 ("Z").
//
// Pixel values: 0 blank, 1 outline, 2..8 shading; a pixel is drawn in colour
// base + value. Only ".", "0".."9" and "A".."Z" carry pixels; every other
// code of the range has an all-zero glyph. Codes outside 32..90 have none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/big_font_build.h"

namespace data {

// kGlyphCount glyphs of kGlyphBytes bytes, each stored column by column:
// the pixel of code c, column x (1..16), row y (1..16) is byte
// (c - 32) * 256 + (x - 1) * 16 + (y - 1), see GlyphByteOffset.
extern const FontTable bigFont;

// Pixel value of column col1, row row1 (both 1..16) of the glyph of `code`
// (32..90; not checked).
inline std::uint8_t GlyphPixel(char code, std::size_t col1, std::size_t row1) {
  return bigFont[GlyphByteOffset(static_cast<std::uint8_t>(code), col1, row1)];
}

}  // namespace data
