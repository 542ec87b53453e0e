/*
 * Fixes the glyphs' two nine-colour DAC tables at compile time.
 */
#include "data/palettes.h"

namespace data {

constexpr GlyphPalette glyphColorsA = {{
    {0, 0, 0},
    {0, 9, 9},
    {54, 54, 54},
    {18, 0, 0},
    {36, 18, 0},
    {45, 27, 0},
    {54, 36, 9},
    {63, 45, 0},
    {63, 54, 18},
}};

// Pixel value 2 takes element 2, {4, 54, 54}, through DAC 9 + 2 = 11.
constexpr GlyphPalette glyphColorsB = {{
    {0, 0, 0},
    {19, 19, 19},
    {4, 54, 54},
    {8, 0, 0},
    {6, 18, 0},
    {5, 27, 0},
    {4, 36, 9},
    {3, 45, 0},
    {3, 54, 18},
}};

}  // namespace data
