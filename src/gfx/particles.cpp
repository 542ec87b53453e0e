#include "gfx/particles.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "data/big_font.h"
#include "gfx/level_bars.h"
#include "gfx/vga_layer.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "program/program.h"

namespace gfx {

namespace {

// CPU work of the routines here (a Pentium II running 286 code), besides the
// PlotPixel and ReadPixel calls, which charge for themselves.
constexpr std::uint64_t kCallCycles = 20;
constexpr std::uint64_t kClearRecordCycles = 4;    // one byte store and the pointer step
constexpr std::uint64_t kCirclePointCycles = 250;  // FCOS, FSIN, two FISTPs on the x87
constexpr std::uint64_t kGlyphPixelCycles = 10;    // table read, test, loop step
constexpr std::uint64_t kBirthCycles = 80;         // walk, record fill, two divisions
constexpr std::uint64_t kSkipRecordCycles = 6;     // test of a free record
constexpr std::uint64_t kMoveRecordCycles = 30;    // two shifts, two subtractions, count

// Where field inFlight lies in a record.
constexpr std::uint32_t kInFlightOffset = offsetof(Particle, inFlight);

std::uint8_t* RecordAt(Program& p, int i) {
  if (i < 1 || i > kParticleRecords) {
    throw std::out_of_range("particle record " + std::to_string(i) + " outside 1.." +
                            std::to_string(kParticleRecords));
  }
  // The block is at most 65520 bytes from an offset of 0 or 8: it never
  // leaves its segment.
  const pc::FarPtr pool = p.particles.particlePool;
  return p.pc.mem().At(pool.segment,
                       static_cast<std::uint16_t>(pool.offset + (i - 1) * sizeof(Particle)));
}

// The glyph pixel of code ch at column c, row r (1..16); codes outside the
// font have none, rather than reading past the table.
std::uint8_t GlyphValue(std::uint8_t ch, int c, int r) {
  if (ch < data::kFirstGlyphCode || ch > data::kLastGlyphCode) return 0;
  return data::GlyphPixel(static_cast<char>(ch), static_cast<std::size_t>(c),
                          static_cast<std::size_t>(r));
}

// The next point of the start circle, in the sense spawnAngleUp gives:
// 314 is followed by 1 going up, 1 by 314 going down.
void WalkStartCircle(ParticleText& t) {
  if (t.spawnAngleUp) {
    ++t.spawnAngle;
  } else {
    --t.spawnAngle;
  }
  if (t.spawnAngle == kCirclePoints + 1) t.spawnAngle = 1;
  if (t.spawnAngle == 0) t.spawnAngle = kCirclePoints;
}

}  // namespace

Particle ReadParticle(Program& p, int i) {
  Particle particle;
  std::memcpy(&particle, RecordAt(p, i), sizeof particle);
  return particle;
}

void WriteParticle(Program& p, int i, const Particle& particle) {
  std::memcpy(RecordAt(p, i), &particle, sizeof particle);
}

void InitParticles(Program& p) {
  ParticleText& t = p.particles;
  FillPage(p, p.vgaLayer.workPage, 0);
  t.particlePool = p.pc.rt().heap().GetMem(kParticlePoolBytes, kParticlePoolAllocSite);
  for (int i = 1; i <= kParticleRecords; ++i) RecordAt(p, i)[kInFlightOffset] = 0;
  t.spawnSlot = 1;
  t.spawnAngle = 1;
  t.spawnAngleUp = true;
  // Nearest integer with ties to even: the x87's default rounding, which
  // std::nearbyint follows in the default rounding mode.
  for (int i = 1; i <= kCirclePoints; ++i) {
    const double a = 0.02 * i;
    t.circleX[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::nearbyint(std::cos(a) * 150.0));
    t.circleY[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::nearbyint(std::sin(a) * 90.0));
  }
  p.pc.Spend(kCallCycles + kParticleRecords * kClearRecordCycles +
             kCirclePoints * kCirclePointCycles);
}

void SpawnGlyphParticles(Program& p, std::uint8_t ch, std::int16_t yBase, std::int16_t xBase) {
  // The key stays waiting: the main loop sees it after the line.
  if (p.pc.rt().console().KeyPressed()) return;
  SpawnGlyphPixels(p, ch, yBase, xBase, DrawBarFrame);
}

void SpawnGlyphPixels(Program& p, std::uint8_t ch, std::int16_t yBase, std::int16_t xBase,
                      FrameRoutine frame) {
  ParticleText& t = p.particles;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) {
      const std::uint8_t v = GlyphValue(ch, c, r);
      p.pc.Spend(kGlyphPixelCycles);
      if (v == 0) continue;

      WalkStartCircle(t);
      Particle n;
      n.posX = static_cast<std::uint16_t>((t.circleX[t.spawnAngle] + kCircleCentreX) * 64);
      n.posY = static_cast<std::uint16_t>((t.circleY[t.spawnAngle] + kCircleCentreY) * 64);
      n.targetX = static_cast<std::uint16_t>((xBase + c) * 64);
      n.targetY = static_cast<std::uint16_t>((yBase + r) * 64);
      // Signed 16-bit differences; whole pixels apart, so the division is exact.
      n.stepX = static_cast<std::int16_t>(
          static_cast<std::int16_t>(static_cast<std::uint16_t>(n.posX - n.targetX)) / 64);
      n.stepY = static_cast<std::int16_t>(
          static_cast<std::int16_t>(static_cast<std::uint16_t>(n.posY - n.targetY)) / 64);
      n.particleColour = v;
      n.inFlight = 1;
      n.stepsLeft = kFlightSteps;
      WriteParticle(p, t.spawnSlot, n);
      p.pc.Spend(kBirthCycles);

      if (t.spawnSlot % 20 == 0) frame(p);
      StepParticles(p, static_cast<std::int16_t>(kRingSlots), 0);
      ++t.spawnSlot;
      if (t.spawnSlot == kRingSlots + 1) t.spawnSlot = 1;
    }
  }
  p.pc.Spend(kCallCycles);
}

void StepParticles(Program& p, std::int16_t count, std::uint8_t delay) {
  if (delay != 0) p.pc.rt().console().Delay(delay);
  // Never past the end of the pool, whatever the caller asks for.
  const int last = count < kParticleRecords ? count : kParticleRecords;
  const std::uint16_t work = p.vgaLayer.workPage;
  const std::uint16_t text = p.graphics.textPage;
  for (int i = 1; i <= last; ++i) {
    Particle q = ReadParticle(p, i);
    if (q.inFlight == 0) {
      p.pc.Spend(kSkipRecordCycles);
      continue;
    }
    auto px = static_cast<std::int16_t>(q.posX >> 6);
    auto py = static_cast<std::int16_t>(q.posY >> 6);
    PlotPixel(p, px, py, ReadPixel(p, px, py, work), screen);
    q.posX = static_cast<std::uint16_t>(q.posX - static_cast<std::uint16_t>(q.stepX));
    q.posY = static_cast<std::uint16_t>(q.posY - static_cast<std::uint16_t>(q.stepY));
    px = static_cast<std::int16_t>(q.posX >> 6);
    py = static_cast<std::int16_t>(q.posY >> 6);
    PlotPixel(p, px, py, q.particleColour, screen);
    --q.stepsLeft;
    if (q.stepsLeft == 0) {
      q.inFlight = 0;
      PlotPixel(p, px, py, q.particleColour, text);
    }
    WriteParticle(p, i, q);
    p.pc.Spend(kMoveRecordCycles);
  }
  p.pc.Spend(kCallCycles);
}

}  // namespace gfx
