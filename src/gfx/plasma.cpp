#include "gfx/plasma.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "gfx/vga_layer.h"
#include "program/program.h"

namespace gfx {

namespace {

// What the plasma charges: a 286-style inner loop of table lookups, adds, a
// test of the text page and a store, per pixel; the co-processor work per
// table entry while the tables are built.
constexpr std::uint64_t kPixelCycles = 11;
constexpr std::uint64_t kRowCycles = 30;
constexpr std::uint64_t kFrameCycles = 200;
constexpr std::uint64_t kWaveEntryCycles = 150;  // FCOS, FMUL, FRNDINT, FIST
constexpr std::uint64_t kRampEntryCycles = 400;  // FSIN, F2XM1 and FSCALE for exp, products
constexpr std::uint64_t kRandomCycles = 40;

// Rounds to the nearest integer, ties to the even neighbour (the
// co-processor's default rounding).
std::int32_t Nearest(long double v) {
  return static_cast<std::int32_t>(std::nearbyintl(v));
}

}  // namespace

void InitPlasma(Program& p) {
  // The magenta ramp: a dim floor, then up to (31,0,31) and back down.
  for (int i = 0; i < kPlasmaColours; ++i) {
    std::uint8_t s;
    if (i < 64) {
      s = static_cast<std::uint8_t>((63 - i) / 16);
    } else if (i < 96) {
      s = static_cast<std::uint8_t>(i - 64);
    } else {
      s = static_cast<std::uint8_t>(127 - i);
    }
    SetDacEntry(p, static_cast<std::uint8_t>(kPlasmaFirstColour + i), s, 0, s);
  }

  Plasma& pl = p.plasma;
  const long double pi = std::numbers::pi_v<long double>;
  for (int j = 0; j < 256; ++j) {
    pl.waveTable[j] = static_cast<std::uint8_t>(Nearest(std::cos(j * 2 * pi / 256) * 31) + 32);
  }
  for (int j = 0; j < 320; ++j) {
    const long double x = j;
    const std::int32_t t = Nearest(((std::sin(x / 100) * 4) * std::exp(x / 240)) * x);
    const std::int32_t q = t / 2;  // truncates toward zero
    pl.rampTable[j] = static_cast<std::uint8_t>(q);
  }
  p.pc.Spend(256 * kWaveEntryCycles + 320 * kRampEntryCycles);
}

void RenderPlasmaFrame(Program& p) {
  Plasma& pl = p.plasma;
  std::uint8_t* out = p.pc.mem().At(p.vgaLayer.workPage, 0);
  const std::uint8_t* text = p.pc.mem().At(p.graphics.textPage, 0);

  // The column waves restart at the same phases on every row, so their part
  // of the sum is the same for every row: add it up once per frame. Sums are
  // kept in 8 bits, which is all the colour uses.
  std::array<std::uint8_t, 320> colSum;
  std::uint8_t colA = pl.colPhaseA, colB = pl.colPhaseB;
  for (int x = 0; x < 320; ++x) {
    colSum[x] =
        static_cast<std::uint8_t>(pl.waveTable[colA] + pl.waveTable[colB] + pl.rampTable[x]);
    colA = static_cast<std::uint8_t>(colA + 3);
    colB = static_cast<std::uint8_t>(colB + 2);
  }

  std::uint8_t rowA = pl.rowPhaseA, rowB = pl.rowPhaseB;
  for (int y = 0; y < 200; ++y) {
    const auto rowSum =
        static_cast<std::uint8_t>(pl.waveTable[rowA] + pl.waveTable[rowB] + pl.rampTable[y]);
    const std::uint8_t* t = text + y * 320;
    // Composed in a local row first: the compiler then knows the row cannot
    // overlap the text page and turns the loop into vector code.
    std::array<std::uint8_t, 320> line;
    for (int x = 0; x < 320; ++x) {
      // Any non-zero byte of the text page is shown as it is.
      const std::uint8_t plasma = PlasmaColour(static_cast<std::uint8_t>(rowSum + colSum[x]));
      line[x] = t[x] != 0 ? t[x] : plasma;
    }
    std::memcpy(out + y * 320, line.data(), line.size());
    rowA = static_cast<std::uint8_t>(rowA + 3);
    rowB = static_cast<std::uint8_t>(rowB + 2);
  }

  // The drift: fixed steps plus four random nudges, in this order.
  pl.colPhaseA = static_cast<std::uint8_t>(pl.colPhaseA - 3);
  pl.rowPhaseA = static_cast<std::uint8_t>(pl.rowPhaseA + 3);
  pl.colPhaseA = static_cast<std::uint8_t>(pl.colPhaseA + RandomBelow(p, 3) - 4);
  pl.colPhaseB = static_cast<std::uint8_t>(pl.colPhaseB - (RandomBelow(p, 3) - 1));
  pl.rowPhaseA = static_cast<std::uint8_t>(pl.rowPhaseA + RandomBelow(p, 3) + 3);
  pl.rowPhaseB = static_cast<std::uint8_t>(pl.rowPhaseB - RandomBelow(p, 3));

  p.pc.Spend(kFrameCycles + 200 * kRowCycles + kPageBytes * kPixelCycles);
}

std::uint16_t RandomBelow(Program& p, std::uint16_t n) {
  std::uint32_t& seed = p.plasma.randSeed;
  seed = seed * 134775813u + 1u;  // 08088405h, wrapping at 2^32
  p.pc.Spend(kRandomCycles);
  return static_cast<std::uint16_t>((std::uint64_t{seed} * n) >> 32);
}

}  // namespace gfx
