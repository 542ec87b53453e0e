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

void InitPlasma(Program& p);
void RenderPlasmaFrame(Program& p);
std::uint16_t RandomBelow(Program& p, std::uint16_t n);

}  // namespace gfx
