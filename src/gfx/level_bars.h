// The bar frame, the intro's unit of animation: plasma, nine level bars that
// follow the FM channels with the letters of the group's name on top, the
// retrace wait and the copy to the screen.
#pragma once

#include <array>
#include <cstdint>

struct Program;

namespace gfx {

inline constexpr int kBars = 9;
inline constexpr std::uint8_t kIdleLevel = 255;
inline constexpr std::uint8_t kMaxLevel = 15;
inline constexpr std::uint8_t kBarBottomColour = 224;  // row q from the bottom: 224 + q

void DrawBarFrame(Program& p);
void RunBarFrames(Program& p, std::int16_t n);

// The nine bars and their letters, drawn on the work page for the given
// channel levels (channel p - 1 stands under bar p): what DrawBarFrame draws
// between the plasma and the retrace wait, with the levels it has sampled.
// A level above 15 other than 255 (idle) is drawn as 15.
void DrawBars(Program& p, const std::array<std::uint8_t, kBars>& levels);

}  // namespace gfx
