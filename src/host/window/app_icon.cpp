/*
 * Paints one 16x16 picture in two forms, as RGBA bytes and as SVG text. Both walk the grid and ask
 * Cell for each colour, so a change there shows in both. A clear cell becomes four zero bytes in
 * the first and is left out of the second.
 */
#include "host/window/app_icon.h"

#include <algorithm>
#include <cstdio>

#include "data/big_font.h"
#include "data/palettes.h"
#include "pc/frame.h"

namespace host {

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The colour of cell (x, y), both 0..15: a glyph pixel through the glyph
// colours, else the background, a purple growing lighter downwards; the
// corners stay clear where the glyph leaves them so, rounding the square.
Rgba Cell(int x, int y) {
  const std::uint8_t v =
      data::GlyphPixel('V', static_cast<std::size_t>(x + 1), static_cast<std::size_t>(y + 1));
  if (v != 0) {
    const data::Rgb6 c = data::glyphColorsA[v];
    return {pc::Dac6To8(c.r), pc::Dac6To8(c.g), pc::Dac6To8(c.b), 255};
  }
  const bool corner = (x == 0 || x == kIconCells - 1) && (y == 0 || y == kIconCells - 1);
  if (corner) return {0, 0, 0, 0};
  auto mix = [y](int top, int bottom) {
    // Multiplying before dividing keeps the steps even in whole numbers: y = 0 gives top, y = 15
    // gives bottom, and red at y = 5 is 24 + 64 * 5 / 15 = 45.
    return static_cast<std::uint8_t>(top + (bottom - top) * y / (kIconCells - 1));
  };
  return {mix(24, 88), mix(4, 20), mix(64, 124), 255};
}

}  // namespace

std::vector<std::uint8_t> AppIconRgba(int size) {
  // A size of 40 gives k = 2 and a picture 32 pixels wide, so the buffer's side is n, not size.
  const int k = std::max(1, size / kIconCells);
  const int n = k * kIconCells;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const Rgba c = Cell(x / k, y / k);
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(n) +
                             static_cast<std::size_t>(x)) *
                            4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  return px;
}

std::string AppIconSvg() {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 16 16\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < kIconCells; ++y)
    for (int x = 0; x < kIconCells; ++x) {
      const Rgba c = Cell(x, y);
      if (c.a == 0) continue;
      // The longest line, with two-digit x and y, is 58 characters, so it fits.
      char rect[96];
      std::snprintf(rect, sizeof rect,
                    "<rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n",
                    x, y, c.r, c.g, c.b);
      svg += rect;
    }
  svg += "</svg>\n";
  return svg;
}

}  // namespace host
