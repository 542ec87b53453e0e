#include "gfx/level_bars.h"

#include "data/bar_letters.h"
#include "gfx/plasma.h"
#include "gfx/text_drawing.h"
#include "gfx/vga_layer.h"
#include "music/music_player.h"
#include "program/program.h"

namespace gfx {

namespace {
constexpr std::uint64_t kBarCycles = 30;  // loop step, level test and letter placement
}

void DrawBars(Program& p, const std::array<std::uint8_t, kBars>& levels) {
  const auto& barX = p.graphics.barX;
  for (int bar = 1; bar <= kBars; ++bar) {
    std::uint8_t level = levels[static_cast<std::size_t>(bar - 1)];
    std::int16_t h = 0;
    if (level != kIdleLevel) {
      // The player never reports more than 15; anything above is held at the
      // top so that the bar and its letter stay on the page.
      if (level > kMaxLevel) level = kMaxLevel;
      const int top = 2 * level;
      for (int k = 0; k <= top; ++k) {
        DrawSpan(p, static_cast<std::int16_t>(barX[bar] + 1),
                 static_cast<std::int16_t>(barX[bar] + 17), static_cast<std::int16_t>(199 - k),
                 static_cast<std::uint8_t>(kBarBottomColour + k), p.vgaLayer.workPage);
      }
      h = static_cast<std::int16_t>(top);
    }
    // The letter stands on the bar's top row (on row 199 for an idle channel).
    DrawGlyph(p, static_cast<std::int16_t>(barX[bar] - 17), static_cast<std::int16_t>(182 - h),
              static_cast<std::uint8_t>(data::barLetters.at1(static_cast<std::size_t>(bar))), 0);
  }
  p.pc.Spend(kBars * kBarCycles);
}

void DrawBarFrame(Program& p) {
  RenderPlasmaFrame(p);
  music::MusicReadInfo(p);  // the levels, sampled once a frame
  DrawBars(p, p.music.musicInfo.channelLevel);
  WaitVerticalRetrace(p);
  CopyPage(p, p.vgaLayer.workPage, screen);
}

void RunBarFrames(Program& p, std::int16_t n) {
  for (std::int16_t i = 0; i < n; ++i) DrawBarFrame(p);
}

}  // namespace gfx
