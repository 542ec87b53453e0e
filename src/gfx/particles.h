// Text that assembles itself: every lit pixel of a glyph is a particle that
// flies in 64 steps from a point of an ellipse around the middle of the screen
// to its place, and lands on the text page.
#pragma once

#include <array>
#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace gfx {

// One record of the particle pool, as it lies in memory (16 bytes).
struct Particle {
  std::uint16_t posX;  // 10.6 fixed point
  std::uint16_t posY;
  std::uint16_t targetX;  // destination pixel * 64
  std::uint16_t targetY;
  std::int16_t stepY;  // subtracted from posY at every step
  std::int16_t stepX;
  std::uint8_t inFlight;
  std::uint8_t particleColour;
  std::uint16_t stepsLeft;
};
static_assert(sizeof(Particle) == 16);

inline constexpr std::uint32_t kParticlePoolBytes = 65520;
inline constexpr int kParticleRecords = 4095;
inline constexpr int kCirclePoints = 314;
// The ring of records the spawning uses: 1..64.
inline constexpr std::uint16_t kRingSlots = 64;
// Steps of a particle's flight.
inline constexpr std::uint16_t kFlightSteps = 64;
// Centre of the start circle.
inline constexpr std::int16_t kCircleCentreX = 160;
inline constexpr std::int16_t kCircleCentreY = 100;

// Failing place reported by the heap for the particle pool's block.
inline constexpr pc::FarPtr kParticlePoolAllocSite{0x0046, 0x0F71};

struct ParticleText {
  pc::FarPtr particlePool{};
  std::uint16_t spawnSlot = 0;   // 1..64
  std::uint16_t spawnAngle = 0;  // 1..314
  bool spawnAngleUp = false;
  std::array<std::int16_t, kCirclePoints + 1> circleX{};  // index 1..314
  std::array<std::int16_t, kCirclePoints + 1> circleY{};
};

void InitParticles(Program& p);
// Does nothing while a keystroke waits; otherwise spawns the glyph of `ch`
// (SpawnGlyphPixels with DrawBarFrame as the frame).
void SpawnGlyphParticles(Program& p, std::uint8_t ch, std::int16_t yBase, std::int16_t xBase);
// Records 1..count (at most the pool's 4095); delay in milliseconds, 0 none.
void StepParticles(Program& p, std::int16_t count, std::uint8_t delay);
// Record i (1..4095) of the pool, read from and written to memory. An index
// outside the pool throws std::out_of_range.
Particle ReadParticle(Program& p, int i);
void WriteParticle(Program& p, int i, const Particle& particle);

// The spawning itself, without the keystroke test: for every lit pixel of the
// glyph, row by row, one particle is born into the next ring slot; `frame` is
// shown before the step of a particle born into slot 20, 40 or 60.
// Characters outside the font's range 32..90 have no pixels.
using FrameRoutine = void (*)(Program&);
void SpawnGlyphPixels(Program& p, std::uint8_t ch, std::int16_t yBase, std::int16_t xBase,
                      FrameRoutine frame);

}  // namespace gfx
