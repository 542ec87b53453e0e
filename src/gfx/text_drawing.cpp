#include "gfx/text_drawing.h"

#include "data/big_font.h"
#include "gfx/vga_layer.h"
#include "program/program.h"

namespace gfx {

namespace {

constexpr std::uint64_t kCellPixelCycles = 10;  // one table read, test and loop step
constexpr std::uint64_t kCallCycles = 20;

// Byte 0 of the glyph of character code ch in the font table. Codes outside
// the font's range 32..90 draw as the blank glyph instead of reading past the
// table.
const std::uint8_t* GlyphCells(std::uint8_t ch) {
  static constexpr std::uint8_t kBlank[data::kGlyphBytes] = {};
  const auto g = static_cast<std::uint8_t>(ch - data::kFirstGlyphCode);
  if (g >= data::kGlyphCount) return kBlank;
  return data::bigFont.data() + static_cast<std::size_t>(g) * data::kGlyphBytes;
}

}  // namespace

void DrawGlyph(Program& p, std::int16_t x, std::int16_t y, std::uint8_t ch,
               std::uint8_t colourBase) {
  const std::uint8_t* cells = GlyphCells(ch);
  // Column by column, as the table is stored; blanks leave what is under them.
  for (int c = 1; c <= 16; ++c) {
    for (int r = 1; r <= 16; ++r) {
      const std::uint8_t v = cells[(c - 1) * 16 + (r - 1)];
      if (v != 0) {
        PlotPixel(p, static_cast<std::int16_t>(x + 17 + c), static_cast<std::int16_t>(y + r),
                  static_cast<std::uint8_t>(colourBase + v), p.vgaLayer.workPage);
      }
    }
  }
  p.pc.Spend(kCallCycles + data::kGlyphBytes * kCellPixelCycles);
}

void DrawTextLine(Program& p, std::int16_t y, data::PString text, std::uint8_t colourBase,
                  std::uint16_t page) {
  const std::uint8_t n = text.length();
  // 17 pixels a character, centred; the shift is unsigned, in 16 bits.
  const auto width = static_cast<std::uint16_t>(320 - 17 * n);
  const auto left = static_cast<std::int16_t>((width >> 1) - 18);
  for (int i = 1; i <= n; ++i) {
    const std::uint8_t* cells = GlyphCells(static_cast<std::uint8_t>(text.at1(i)));
    // Every pixel of the cell, blanks included: the cell is painted solid.
    for (int c = 1; c <= 16; ++c) {
      for (int r = 1; r <= 16; ++r) {
        const std::uint8_t v = cells[(c - 1) * 16 + (r - 1)];
        PlotPixel(p, static_cast<std::int16_t>(left + 17 * i + c), static_cast<std::int16_t>(y + r),
                  static_cast<std::uint8_t>(colourBase + v), page);
      }
    }
  }
  p.pc.Spend(kCallCycles + std::uint64_t{n} * data::kGlyphBytes * kCellPixelCycles);
}

}  // namespace gfx
