// The program's icon: the big font's "V" in the yellow-to-red shading of the
// intro's particle text, on a square of the plasma's purple. It is pixel art
// on a 16x16 grid, so it is made here from the font itself at any whole
// multiple of 16 (crisp at 16, 32, 48, 64, 128 and 256 pixels) and as an SVG
// of the same cells; the window, the installed icon files and the desktop
// entry all show the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

inline constexpr int kIconCells = 16;

// size x size pixels, row by row, each R, G, B, A (8 bits each); size is a
// whole multiple of kIconCells (others are rounded down, at least 16).
std::vector<std::uint8_t> AppIconRgba(int size);

// The same picture as an SVG document, one rectangle per cell.
std::string AppIconSvg();

}  // namespace host
