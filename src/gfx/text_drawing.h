// Drawing with the big font: one glyph with a transparent background on the
// work page, or a whole line centred on any page with its cells painted solid.
// Character codes outside the font (32..90) draw as the blank; pixels that
// fall off the page (lines of more than 18 characters) are dropped.
#pragma once

#include <cstdint>

#include "data/pstring.h"

struct Program;

namespace gfx {

// The glyph's column c (1..16) lands on x + 17 + c, its row r on y + r;
// blank pixels are left alone.
void DrawGlyph(Program& p, std::int16_t x, std::int16_t y, std::uint8_t ch,
               std::uint8_t colourBase);
// Centred horizontally on rows y + 1 .. y + 16, 17 pixels a character.
void DrawTextLine(Program& p, std::int16_t y, data::PString text, std::uint8_t colourBase,
                  std::uint16_t page);

}  // namespace gfx
