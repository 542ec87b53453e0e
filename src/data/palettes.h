// The two glyph palettes. Big-font pixel value v drawn with colour base 0
// takes DAC v, loaded from glyphColorsA; with colour base 9 it takes DAC 9 + v,
// loaded from glyphColorsB. Element k (0..8) is entry k + 1 of the palette
// and goes to DAC base + k; value 1 is the outline, 2..8 the shading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace data {

// A VGA DAC colour: red, green, blue, each 0..63.
struct Rgb6 {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;

  friend constexpr bool operator==(const Rgb6&, const Rgb6&) = default;
};

inline constexpr std::size_t kGlyphPaletteSize = 9;
using GlyphPalette = std::array<Rgb6, kGlyphPaletteSize>;

// Light yellow shading down to dark red, for the particle text, the
// greetings and the bar letters (colour base 0, DAC 0..8).
extern const GlyphPalette glyphColorsA;

// The greens of the title lines (colour base 9, DAC 9..17).
extern const GlyphPalette glyphColorsB;

}  // namespace data
