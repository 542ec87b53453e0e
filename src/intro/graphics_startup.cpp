#include "intro/graphics_startup.h"

#include "data/palettes.h"
#include "gfx/particles.h"
#include "gfx/vga_layer.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "program/program.h"

namespace intro {

namespace {

constexpr std::uint64_t kFadeEntryCycles = 30;  // three tests and decrements, loop step

// Lowers every non-zero component of the DAC by one per vertical retrace
// until a whole sweep finds nothing left to lower.
void FadeToBlack(Program& p) {
  bool changed;
  do {
    changed = false;
    gfx::WaitVerticalRetrace(p);
    for (int i = 0; i < 256; ++i) {
      const auto index = static_cast<std::uint8_t>(i);
      std::uint8_t rgb[3];
      gfx::GetDacEntry(p, index, rgb[0], rgb[1], rgb[2]);
      for (std::uint8_t& c : rgb) {
        if (c >= 1) {
          --c;
          changed = true;
        }
      }
      gfx::SetDacEntry(p, index, rgb[0], rgb[1], rgb[2]);
    }
    p.pc.Spend(256 * kFadeEntryCycles);
  } while (changed);
}

void LoadGlyphColours(Program& p, std::uint8_t base, const data::GlyphPalette& colours) {
  for (std::size_t k = 0; k < colours.size(); ++k) {
    gfx::SetDacEntry(p, static_cast<std::uint8_t>(base + k), colours[k].r, colours[k].g,
                     colours[k].b);
  }
}

}  // namespace

void StartGraphics(Program& p) {
  FadeToBlack(p);

  for (int i = 1; i <= 9; ++i) p.graphics.barX[i] = static_cast<std::int16_t>((i - 1) * 20 + 70);

  gfx::SetMode13h(p);
  gfx::FillPage(p, gfx::screen, 0);
  p.pc.rt().console().Delay(1000);

  // The work page first: as the first heap block it begins at offset 0 of its
  // segment, and 64000 bytes being 4000 paragraphs, so does the text page.
  gfx::AllocWorkPage(p);
  gfx::FillPage(p, p.vgaLayer.workPage, 0);
  p.graphics.textPagePtr = p.pc.rt().heap().GetMem(gfx::kPageBytes, kTextPageAllocSite);
  p.graphics.textPage = p.graphics.textPagePtr.segment;
  gfx::FillPage(p, p.graphics.textPage, 0);

  for (int i = 9; i <= 223; ++i) gfx::SetDacEntry(p, static_cast<std::uint8_t>(i), 0, 0, 0);
  LoadGlyphColours(p, 0, data::glyphColorsA);
  LoadGlyphColours(p, 9, data::glyphColorsB);

  // The bar gradient, yellow at 225 to red at 252. Green wraps below 0 for
  // the last three entries, and the DAC keeps only its low 6 bits there.
  std::uint8_t green = 63;
  for (int i = 225; i <= 255; ++i) {
    green = static_cast<std::uint8_t>(green - 2);
    if (i > 245) green = static_cast<std::uint8_t>(green - 1);
    gfx::SetDacEntry(p, static_cast<std::uint8_t>(i), 63, green, 0);
  }

  gfx::InitParticles(p);
}

}  // namespace intro
