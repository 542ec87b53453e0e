// The text mode's 8x16 character set (code page 437), one byte per scan line
// of each glyph, most significant bit leftmost. Built from the system's
// console font at build time.
#pragma once

#include <array>
#include <cstdint>

namespace pc {
extern const std::array<std::array<std::uint8_t, 16>, 256> kTextFont;
}
