// The level bars: bar and letter geometry by channel level, the composed
// frame on the screen (idle, and with the levels of the playing song), and
// runs of frames paced by the vertical retrace.
#include "gfx/level_bars.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "data/bar_letters.h"
#include "data/big_font.h"
#include "data/intro_song.h"
#include "gfx/plasma.h"
#include "gfx/vga_layer.h"
#include "music/music_player.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "pc/timer.h"
#include "pc/vga.h"
#include "program/program.h"

namespace gfx {
namespace {

using Levels = std::array<std::uint8_t, kBars>;
constexpr std::uint8_t kBackground = 19;  // a colour neither bars nor letters use

// The program's state after the graphics start-up, as far as the bars need
// it: the layer, both pages (the work page first), the bar positions and the
// plasma tables.
struct Rig {
  Rig() {
    InitVgaLayer(p);
    AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    FillPage(p, p.vgaLayer.workPage, 0);
    FillPage(p, p.graphics.textPage, 0);
    for (int i = 1; i <= 9; ++i) p.graphics.barX[i] = static_cast<std::int16_t>(50 + 20 * i);
    InitPlasma(p);
  }
  std::vector<std::uint8_t> Page(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(page, 0);
    return std::vector<std::uint8_t>(b, b + kPageBytes);
  }
  pc::Machine m;
  Program p{m};
};

class LevelBarsTest : public ::testing::Test {
 protected:
  Rig rig;
  Program& p = rig.p;
  pc::Machine& m = rig.m;
};

// What a page with the given bars on a plain background looks like, from the
// geometry: bar i on columns 51 + 20i .. 66 + 20i, 2L + 1 rows from 199 up in
// colours 224 + q; its letter's opaque pixels on the 16 rows above the bar
// (above row 200 for an idle channel).
std::vector<std::uint8_t> ExpectedBars(const Levels& levels) {
  std::vector<std::uint8_t> page(kPageBytes, kBackground);
  for (int bar = 1; bar <= 9; ++bar) {
    const int left = 51 + 20 * bar;
    const int level = levels[bar - 1];
    const int rows = level == 255 ? 0 : 2 * level + 1;
    const int letterBottom = level == 255 ? 198 : 198 - 2 * level;
    for (int x = left; x < left + 16; ++x) {
      for (int q = 0; q < rows; ++q) page[(199 - q) * 320 + x] = static_cast<std::uint8_t>(224 + q);
      for (int r = 1; r <= 16; ++r) {
        const std::uint8_t v = data::GlyphPixel(data::barLetters.at1(bar), x - left + 1, r);
        if (v != 0) page[(letterBottom - 16 + r) * 320 + x] = v;
      }
    }
  }
  return page;
}

TEST_F(LevelBarsTest, BarsStandOnTheBottomEdgeWithTheirLettersOnTop) {
  const Levels cases[] = {
      {255, 255, 255, 255, 255, 255, 255, 255, 255},  // all idle: letters on 183..198
      {0, 0, 0, 0, 0, 0, 0, 0, 0},                    // one row in colour 224
      {15, 15, 15, 15, 15, 15, 15, 15, 15},           // rows 169..199, letters 153..168
      {255, 0, 1, 2, 7, 8, 14, 15, 255},
      {15, 255, 3, 255, 11, 0, 255, 6, 9},
  };
  for (const Levels& levels : cases) {
    FillPage(p, p.vgaLayer.workPage, kBackground);
    DrawBars(p, levels);
    const std::vector<std::uint8_t> page = rig.Page(p.vgaLayer.workPage);
    ASSERT_EQ(page, ExpectedBars(levels)) << "levels from " << int{levels[0]};
  }
}

TEST_F(LevelBarsTest, GeometryAtTheExtremes) {
  // The numbers callers see, on bar 1 (columns 71 .. 86) and bar 9 (231 .. 246).
  auto at = [&](int x, int y) { return *m.mem().At(p.vgaLayer.workPage, y * 320 + x); };
  FillPage(p, p.vgaLayer.workPage, kBackground);
  DrawBars(p, Levels{15, 0, 255, 255, 255, 255, 255, 255, 15});
  for (const int x : {71, 86, 231, 246}) {
    EXPECT_EQ(at(x, 199), 224);
    EXPECT_EQ(at(x, 169), 254);
    EXPECT_EQ(at(x, 168 - 16), kBackground);  // above the letter
  }
  EXPECT_EQ(at(70, 199), kBackground);
  EXPECT_EQ(at(87, 199), kBackground);
  EXPECT_EQ(at(247, 199), kBackground);
  EXPECT_EQ(at(91, 199), 224);           // level 0: a single row
  EXPECT_LT(at(91, 198), 224);           // the letter or plain background above it
  EXPECT_EQ(at(111, 199), kBackground);  // idle: no bar
}

TEST_F(LevelBarsTest, LevelsAboveFifteenAreDrawnAsFifteen) {
  // The player never reports them; a bar must still stay on the page.
  FillPage(p, p.vgaLayer.workPage, kBackground);
  const std::vector<std::uint8_t> textBefore = rig.Page(p.graphics.textPage);
  DrawBars(p, Levels{16, 100, 200, 254, 15, 31, 128, 250, 17});
  EXPECT_EQ(rig.Page(p.vgaLayer.workPage),
            ExpectedBars(Levels{15, 15, 15, 15, 15, 15, 15, 15, 15}));
  EXPECT_EQ(rig.Page(p.graphics.textPage), textBefore);
}

pc::Time RetraceStart(std::int64_t frame) {
  using namespace pc::vga_timing;
  return pc::vga_timing::DotTime(frame * kDotsPerFrame + kSyncStartLine * kDotsPerLine);
}

// Retrace starts in (from, to].
int RetracesBetween(pc::Time from, pc::Time to) {
  int n = 0;
  for (std::int64_t k = 0; RetraceStart(k) <= to; ++k) n += RetraceStart(k) > from;
  return n;
}

TEST_F(LevelBarsTest, FrameShowsPlasmaTextAndBarsOnTheScreenAtARetrace) {
  for (int i = 0; i < 64000; i += 101) m.mem().At(p.graphics.textPage, 0)[i] = 5;
  const std::vector<std::uint8_t> text = rig.Page(p.graphics.textPage);
  p.music.musicInfo.channelLevel = Levels{255, 0, 3, 15, 7, 255, 1, 12, 9};
  const pc::Time before = m.Now();
  DrawBarFrame(p);
  const pc::Time after = m.Now();

  // The same frame built step by step on a second machine, with the levels
  // the frame sampled.
  Rig ref;
  std::copy(text.begin(), text.end(), ref.m.mem().At(ref.p.graphics.textPage, 0));
  RenderPlasmaFrame(ref.p);
  DrawBars(ref.p, p.music.musicInfo.channelLevel);
  const std::vector<std::uint8_t> expected = ref.Page(ref.p.vgaLayer.workPage);

  EXPECT_EQ(rig.Page(p.vgaLayer.workPage), expected);
  EXPECT_EQ(rig.Page(screen), expected);
  EXPECT_EQ(rig.Page(p.graphics.textPage), text);
  EXPECT_EQ(RetracesBetween(before, after), 1);
  EXPECT_LT(after - RetraceStart(0), pc::kIoCycle);
}

// A run of frames while the intro's song plays: each frame stands its bars
// at the levels the player reports at that moment, over that frame's plasma.
TEST_F(LevelBarsTest, FramesFollowTheLevelsOfAPlayingSong) {
  for (int i = 0; i < 64000; i += 101) m.mem().At(p.graphics.textPage, 0)[i] = 5;
  Rig ref;
  std::copy_n(m.mem().At(p.graphics.textPage, 0), kPageBytes,
              ref.m.mem().At(ref.p.graphics.textPage, 0));
  auto nextTick = [&] {
    return pc::EventTime(static_cast<std::int64_t>(m.timer().ticks()) + 1, pc::timer_rate::kCrystal,
                         pc::timer_rate::kDivisor);
  };
  // The player's levels of the moment, read through the interface; the copy
  // the program keeps is left idle, so that only a frame's own sampling can
  // stand its bars.
  auto levelsNow = [&] {
    music::MusicReadInfo(p);
    const Levels l = p.music.musicInfo.channelLevel;
    p.music.musicInfo.channelLevel.fill(kIdleLevel);
    return l;
  };
  const pc::Time twoRefreshes = pc::vga_timing::DotTime(2 * pc::vga_timing::kDotsPerFrame);
  music::MusicStart(p, data::introSong);
  // On to a moment when most channels sound at different levels.
  for (int tick = 0;; ++tick) {
    ASSERT_LT(tick, 2000) << "the song never sounds on five channels at three levels";
    m.RunUntil(nextTick());
    const Levels l = levelsNow();
    const std::set<std::uint8_t> sounding(l.begin(), l.end());
    if (std::count(l.begin(), l.end(), kIdleLevel) <= 4 &&
        sounding.size() - sounding.count(kIdleLevel) >= 3)
      break;
  }

  std::set<Levels> shown;
  for (int frame = 0; frame < 24; ++frame) {
    SCOPED_TRACE(frame);
    // Frames that a tick does not cut (a frame's work and its wait take less
    // than two refreshes): the levels stand still while they are drawn.
    if (nextTick() - m.Now() < twoRefreshes) m.RunUntil(nextTick());
    const std::uint64_t ticks = m.timer().ticks();
    const Levels levels = levelsNow();
    ASSERT_NE(std::count(levels.begin(), levels.end(), kIdleLevel), kBars);
    DrawBarFrame(p);
    RenderPlasmaFrame(ref.p);
    ASSERT_EQ(m.timer().ticks(), ticks);

    // The frame's plasma with the bars standing on it where the geometry puts them.
    std::vector<std::uint8_t> expected = ref.Page(ref.p.vgaLayer.workPage);
    const std::vector<std::uint8_t> bars = ExpectedBars(levels);
    for (std::size_t i = 0; i < bars.size(); ++i)
      if (bars[i] != kBackground) expected[i] = bars[i];
    ASSERT_EQ(rig.Page(screen), expected);
    shown.insert(levels);
  }
  EXPECT_GE(shown.size(), 4u) << "the bars moved with the song";
  music::MusicStop(p);
}

TEST_F(LevelBarsTest, NoFramesForACountBelowOne) {
  FillPage(p, screen, 0x33);
  m.Step();
  const std::vector<std::uint8_t> work = rig.Page(p.vgaLayer.workPage);
  const Plasma plasma = p.plasma;
  const pc::Time before = m.Now();
  for (const std::int16_t n : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    RunBarFrames(p, n);
    EXPECT_EQ(m.Now(), before) << n;
    EXPECT_EQ(p.plasma.randSeed, plasma.randSeed) << n;
    EXPECT_EQ(p.plasma.colPhaseA, plasma.colPhaseA) << n;
    EXPECT_EQ(p.plasma.rowPhaseA, plasma.rowPhaseA) << n;
  }
  EXPECT_EQ(rig.Page(p.vgaLayer.workPage), work);
  EXPECT_EQ(rig.Page(screen), std::vector<std::uint8_t>(kPageBytes, 0x33));
}

TEST_F(LevelBarsTest, FiftyFramesAreFiftyPlasmaStepsAtFiftyRetraces) {
  m.RunUntil(RetraceStart(0) + pc::Micros(20));  // start inside a retrace: it does not count
  const pc::Time before = m.Now();
  RunBarFrames(p, 50);
  const pc::Time after = m.Now();
  EXPECT_EQ(RetracesBetween(before, after), 50);
  EXPECT_GE(after, RetraceStart(50));
  EXPECT_LT(after, RetraceStart(50) + pc::kIoCycle);

  Rig ref;
  for (int i = 0; i < 50; ++i) RenderPlasmaFrame(ref.p);
  EXPECT_EQ(p.plasma.randSeed, ref.p.plasma.randSeed);
  EXPECT_EQ(p.plasma.colPhaseA, ref.p.plasma.colPhaseA);
  EXPECT_EQ(p.plasma.colPhaseB, ref.p.plasma.colPhaseB);
  EXPECT_EQ(p.plasma.rowPhaseA, ref.p.plasma.rowPhaseA);
  EXPECT_EQ(p.plasma.rowPhaseB, ref.p.plasma.rowPhaseB);
}

}  // namespace
}  // namespace gfx
