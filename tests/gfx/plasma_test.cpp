// The plasma: its palette ramp and tables, the random source that drives its
// drift, the phases, the pixels of a frame and the text page laid over it.
#include "gfx/plasma.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gfx/vga_layer.h"
#include "intro/graphics_startup.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "program/program.h"

namespace gfx {
namespace {

class PlasmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVgaLayer(p);
    AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    FillPage(p, p.vgaLayer.workPage, 0);
    FillPage(p, p.graphics.textPage, 0);
    FillPage(p, screen, 0x77);
  }

  std::uint8_t* Work() { return m.mem().At(p.vgaLayer.workPage, 0); }
  std::uint8_t* Text() { return m.mem().At(p.graphics.textPage, 0); }
  std::vector<std::uint8_t> Page(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(page, 0);
    return std::vector<std::uint8_t>(b, b + kPageBytes);
  }

  pc::Machine m;
  Program p{m};
};

// The frame straight from its description: per pixel, the six table entries
// summed in 16 bits, cut to 8 bits, halved, moved to DAC 20 on; a non-zero
// text byte shown instead. Counts the pixels whose sum passed 255.
std::vector<std::uint8_t> ReferenceFrame(const Plasma& pl, const std::uint8_t* text,
                                         int* wrapped = nullptr) {
  std::vector<std::uint8_t> out(kPageBytes);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int colA = (pl.colPhaseA + 3 * x) % 256, colB = (pl.colPhaseB + 2 * x) % 256;
      const int rowA = (pl.rowPhaseA + 3 * y) % 256, rowB = (pl.rowPhaseB + 2 * y) % 256;
      const std::uint16_t s =
          static_cast<std::uint16_t>(pl.waveTable[colA] + pl.waveTable[colB] + pl.waveTable[rowA] +
                                     pl.waveTable[rowB] + pl.rampTable[y] + pl.rampTable[x]);
      if (wrapped != nullptr && s > 255) ++*wrapped;
      const int offset = y * 320 + x;
      out[offset] =
          text[offset] != 0 ? text[offset] : static_cast<std::uint8_t>((s % 256) / 2 + 20);
    }
  }
  return out;
}

TEST_F(PlasmaTest, TablesHoldTheirCheckValues) {
  InitPlasma(p);
  const auto& wave = p.plasma.waveTable;
  const int waveAt[][2] = {{0, 63},   {32, 54},  {64, 32},  {96, 10}, {128, 1},
                           {160, 10}, {192, 32}, {224, 54}, {255, 63}};
  for (const auto& w : waveAt) EXPECT_EQ(wave[w[0]], w[1]) << "waveTable " << w[0];
  for (int j = 0; j < 256; ++j) {
    EXPECT_GE(wave[j], 1);
    EXPECT_LE(wave[j], 63);
    EXPECT_EQ(wave[j], wave[(256 - j) % 256]) << j;  // a cosine: even about 0
  }

  const auto& ramp = p.plasma.rampTable;
  const std::uint8_t first[13] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
  for (int j = 0; j < 13; ++j) EXPECT_EQ(ramp[j], first[j]) << "rampTable " << j;
  // 100: t = 511, halved to 255; 315..319: negative, truncated toward zero
  // before the low 8 bits are kept.
  const int rampAt[][2] = {{100, 255}, {157, 92},  {200, 69},  {300, 39},
                           {314, 3},   {315, 237}, {317, 189}, {319, 140}};
  for (const auto& r : rampAt) EXPECT_EQ(ramp[r[0]], r[1]) << "rampTable " << r[0];
}

TEST_F(PlasmaTest, PaletteIsAMagentaRampInDacTwentyToOneFortySeven) {
  for (int i = 0; i < 256; ++i) m.vga().set_dac(i, pc::Rgb6{9, 9, 9});
  InitPlasma(p);
  struct Range {
    int first, last, startLevel, step;
  };
  const Range ranges[] = {{20, 35, 3, 0}, {36, 51, 2, 0},  {52, 67, 1, 0},
                          {68, 83, 0, 0}, {84, 115, 0, 1}, {116, 147, 31, -1}};
  for (const Range& r : ranges) {
    for (int d = r.first; d <= r.last; ++d) {
      const auto s = static_cast<std::uint8_t>(r.startLevel + r.step * (d - r.first));
      EXPECT_EQ(m.vga().dac(d), (pc::Rgb6{s, 0, s})) << "DAC " << d;
    }
  }
  EXPECT_EQ(m.vga().dac(19), (pc::Rgb6{9, 9, 9}));
  EXPECT_EQ(m.vga().dac(148), (pc::Rgb6{9, 9, 9}));
}

TEST_F(PlasmaTest, RandomSourceFromSeedZero) {
  const std::uint16_t expected[16] = {0, 0, 2, 0, 0, 2, 0, 0, 1, 1, 0, 1, 0, 2, 0, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(RandomBelow(p, 3), expected[i]) << i;

  // The high word of seed * n, from the new seed; n = 0 gives 0.
  p.plasma.randSeed = 0;
  EXPECT_EQ(RandomBelow(p, 65535), 0);
  EXPECT_EQ(p.plasma.randSeed, 1u);
  EXPECT_EQ(RandomBelow(p, 65535), (std::uint64_t{134775814} * 65535) >> 32);
  EXPECT_EQ(RandomBelow(p, 0), 0);
  p.plasma.randSeed = 0xFFFFFFFFu;
  EXPECT_EQ(RandomBelow(p, 100), (std::uint64_t{0xFFFFFFFFu * 134775813u + 1u} * 100) >> 32);
}

TEST_F(PlasmaTest, PhasesDriftByTheirStepsAndWrap) {
  InitPlasma(p);
  const std::array<std::uint8_t, 4> expected[4] = {
      {249, 1, 8, 0}, {242, 0, 14, 0}, {236, 0, 20, 255}, {229, 255, 26, 255}};
  for (const auto& e : expected) {
    RenderPlasmaFrame(p);
    const Plasma& pl = p.plasma;
    EXPECT_EQ((std::array<std::uint8_t, 4>{pl.colPhaseA, pl.colPhaseB, pl.rowPhaseA, pl.rowPhaseB}),
              e);
  }
  EXPECT_EQ(p.plasma.randSeed, [] {
    std::uint32_t s = 0;
    for (int i = 0; i < 16; ++i) s = s * 134775813u + 1u;
    return s;
  }());
}

TEST_F(PlasmaTest, FirstFrameHasItsCheckPixels) {
  InitPlasma(p);
  RenderPlasmaFrame(p);
  EXPECT_EQ(Work()[0], 146);
  EXPECT_EQ(Work()[100 * 320 + 160], 32);
  EXPECT_EQ(Work()[50 * 320 + 100], 98);
  EXPECT_EQ(Work()[199 * 320 + 319], 20);
}

TEST(PlasmaColourTest, SumIsCutToEightBitsBeforeHalving) {
  EXPECT_EQ(PlasmaColour(300), 42);  // 300 wraps to 44: not 170
  EXPECT_EQ(PlasmaColour(0), 20);
  EXPECT_EQ(PlasmaColour(255), 147);
  EXPECT_EQ(PlasmaColour(256), 20);
  EXPECT_EQ(PlasmaColour(511), 147);
}

TEST_F(PlasmaTest, FramesMatchThePixelByPixelSumAndNeverLeaveTheRamp) {
  InitPlasma(p);
  // A sprinkling of text over the plasma, and phases that run through their
  // wrap; the sums of these frames pass 255 at many pixels.
  for (int i = 0; i < 64000; i += 97) Text()[i] = static_cast<std::uint8_t>(i / 97 % 255 + 1);
  p.plasma.colPhaseA = 1;
  p.plasma.rowPhaseB = 254;
  int wrapped = 0;
  for (int frame = 0; frame < 6; ++frame) {
    const std::vector<std::uint8_t> expected = ReferenceFrame(p.plasma, Text(), &wrapped);
    RenderPlasmaFrame(p);
    ASSERT_EQ(Page(p.vgaLayer.workPage), expected) << "frame " << frame;
  }
  EXPECT_GT(wrapped, 1000);
  for (int i = 0; i < 64000; ++i) {
    if (Text()[i] == 0) {
      ASSERT_GE(Work()[i], 20);
      ASSERT_LE(Work()[i], 147);
    }
  }
}

TEST_F(PlasmaTest, AnyNonZeroTextByteReplacesThePlasmaExactly) {
  InitPlasma(p);
  RenderPlasmaFrame(p);  // a pure frame, to know what lies under the text
  const std::vector<std::uint8_t> plain = Page(p.vgaLayer.workPage);
  // Put back the phases and seed of that frame and draw it again with text:
  // values that are plasma colours themselves, and the extremes.
  const std::uint8_t values[] = {1, 19, 20, 83, 147, 148, 255};
  for (int i = 0; i < 7; ++i) Text()[1000 + i * 3333] = values[i];
  p.plasma = Plasma{};
  InitPlasma(p);
  const std::vector<std::uint8_t> text = Page(p.graphics.textPage);
  RenderPlasmaFrame(p);
  for (int i = 0; i < 64000; ++i) {
    ASSERT_EQ(Work()[i], text[i] != 0 ? text[i] : plain[i]) << i;
  }
  EXPECT_EQ(Page(p.graphics.textPage), text);
}

TEST_F(PlasmaTest, EmptyTextPageGivesPurePlasmaAndAFullOneACopy) {
  InitPlasma(p);
  const std::vector<std::uint8_t> pure = ReferenceFrame(p.plasma, Text());
  RenderPlasmaFrame(p);
  EXPECT_EQ(Page(p.vgaLayer.workPage), pure);

  for (int i = 0; i < 64000; ++i) Text()[i] = static_cast<std::uint8_t>(i % 255 + 1);
  FillPage(p, p.vgaLayer.workPage, 0);
  RenderPlasmaFrame(p);
  EXPECT_EQ(Page(p.vgaLayer.workPage), Page(p.graphics.textPage));
}

TEST_F(PlasmaTest, FrameTouchesOnlyTheWorkPageAndDoesNotWaitForTheRetrace) {
  InitPlasma(p);
  const std::vector<std::uint8_t> screenBefore = Page(screen);
  const pc::Time before = m.Now();
  RenderPlasmaFrame(p);
  m.Step();  // charge the frame's work
  EXPECT_EQ(Page(screen), screenBefore);
  // About 11 cycles a pixel at 300 MHz: well under one display frame.
  EXPECT_LT(m.Now() - before, pc::Millis(5));
  EXPECT_GT(m.Now() - before, pc::Millis(1));
}

TEST_F(PlasmaTest, InitialisingAgainRebuildsTheSameTablesAndKeepsTheDrift) {
  InitPlasma(p);
  const Plasma first = p.plasma;
  std::array<pc::Rgb6, 256> dac;
  for (int i = 0; i < 256; ++i) dac[i] = m.vga().dac(i);
  for (int i = 0; i < 3; ++i) RenderPlasmaFrame(p);
  const Plasma moved = p.plasma;

  InitPlasma(p);
  EXPECT_EQ(p.plasma.waveTable, first.waveTable);
  EXPECT_EQ(p.plasma.rampTable, first.rampTable);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(m.vga().dac(i), dac[i]) << i;
  EXPECT_EQ(p.plasma.colPhaseA, moved.colPhaseA);
  EXPECT_EQ(p.plasma.colPhaseB, moved.colPhaseB);
  EXPECT_EQ(p.plasma.rowPhaseA, moved.rowPhaseA);
  EXPECT_EQ(p.plasma.rowPhaseB, moved.rowPhaseB);
  EXPECT_EQ(p.plasma.randSeed, moved.randSeed);
  EXPECT_NE(moved.randSeed, 0u);
}

}  // namespace
}  // namespace gfx
