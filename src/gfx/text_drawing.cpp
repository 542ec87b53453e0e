#include "gfx/text_drawing.h"

#include "program/program.h"

namespace gfx {

void DrawGlyph(Program&, std::int16_t, std::int16_t, std::uint8_t, std::uint8_t) {}
void DrawTextLine(Program&, std::int16_t, data::PString, std::uint8_t, std::uint16_t) {}

}  // namespace gfx
