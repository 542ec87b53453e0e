// The moving background: a sum of four travelling cosine waves and a fixed
// ramp, in the 128 magenta entries from DAC 20 on, with the text page laid
// over it. Its drift is driven by a fixed-seed random source.
#pragma once

#include <array>
#include <cstdint>

struct Program;

namespace gfx {

struct Plasma {
  std::array<std::uint8_t, 256> waveTable{};
  std::array<std::uint8_t, 320> rampTable{};
  std::uint8_t colPhaseA = 0, colPhaseB = 0, rowPhaseA = 0, rowPhaseB = 0;
  std::uint32_t randSeed = 0;
};

inline constexpr std::uint8_t kPlasmaFirstColour = 20;  // DAC 20..147
inline constexpr int kPlasmaColours = 128;

// The plasma colour of a pixel whose six table entries add up to `sum`: the
// sum is cut to 8 bits before it is halved, so the result is 20..147.
constexpr std::uint8_t PlasmaColour(std::uint16_t sum) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(sum) / 2 + kPlasmaFirstColour);
}

void InitPlasma(Program& p);
void RenderPlasmaFrame(Program& p);
std::uint16_t RandomBelow(Program& p, std::uint16_t n);

}  // namespace gfx
