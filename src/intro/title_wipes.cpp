/*
 * Moves picture rows from the work page to the screen in three wipes, each a loop over k that
 * works on the top and bottom halves together. Edge lines drawn in one step are overwritten by
 * copied or cleared rows in later ones. ShowTitle must run before CloseCurtain, which renders
 * plasma frames without setting the plasma up itself.
 */
#include "intro/title_wipes.h"

#include <cstring>

#include "data/pstring.h"
#include "gfx/plasma.h"
#include "gfx/text_drawing.h"
#include "gfx/vga_layer.h"
#include "pc/console.h"
#include "pc/runtime.h"
#include "program/program.h"

namespace intro {

namespace {

constexpr std::uint64_t kCallCycles = 20;
constexpr std::uint64_t kStepCycles = 30;  // the loop's own tests and row arithmetic

constexpr std::uint16_t kRowBytes = 320;
constexpr std::uint8_t kTitleColourBase = 9;
constexpr std::uint16_t kTitleHoldMs = 1000;

struct TitleLine {
  std::int16_t y;
  data::PString text;
};
constexpr TitleLine kTitle[] = {
    {55, "V.D.T."},
    {85, "VELLUMAR DRIFTERS"},
    {105, "TRELLIS"},
};

// Rows `first` .. `first + rows - 1` of the work page moved to the same
// place on the screen, as one block of whole rows.
void CopyRows(Program& p, std::uint16_t first, std::uint16_t rows) {
  // The offset has to fit 16 bits: the last row, 199, gives 63680. Zero rows copy nothing, which
  // the first plasma step relies on.
  const auto offset = static_cast<std::uint16_t>(first * kRowBytes);
  const std::uint32_t bytes = std::uint32_t{rows} * kRowBytes;
  p.pc.BeforeWrite(gfx::screen);
  std::memcpy(p.pc.mem().At(gfx::screen, offset), p.pc.mem().At(p.vgaLayer.workPage, offset),
              bytes);
  p.pc.Spend(kCallCycles + bytes / 2 * gfx::WordStoreCycles(gfx::screen));
}

// Rows `first` .. `first + rows - 1` of the screen set to 0.
void ClearRows(Program& p, std::uint16_t first, std::uint16_t rows) {
  const auto offset = static_cast<std::uint16_t>(first * kRowBytes);
  const std::uint32_t bytes = std::uint32_t{rows} * kRowBytes;
  p.pc.BeforeWrite(gfx::screen);
  std::memset(p.pc.mem().At(gfx::screen, offset), 0, bytes);
  p.pc.Spend(kCallCycles + bytes / 2 * gfx::WordStoreCycles(gfx::screen));
}

// Pixels 0 .. 318 of row y: the span excludes its end, so column 319 keeps
// what it had.
void EdgeLine(Program& p, std::uint16_t y) {
  gfx::DrawSpan(p, 0, 319, static_cast<std::int16_t>(y), kEdgeColour, gfx::screen);
}

}  // namespace

void OpeningWipeStep(Program& p, std::uint16_t k) {
  gfx::WaitVerticalRetrace(p);
  // At k = 99 the lines go to rows 98 and 101 around the copied rows 99 and 100; the next step
  // copies 98 and 101 over them. At k = 0 there is no row left outside, and k - 1 would wrap to
  // 65535.
  if (k > 0) {
    EdgeLine(p, static_cast<std::uint16_t>(k - 1));
    EdgeLine(p, static_cast<std::uint16_t>(200 - k));
  }
  CopyRows(p, k, 1);
  CopyRows(p, static_cast<std::uint16_t>(199 - k), 1);
  p.pc.Spend(kStepCycles);
}

void PlasmaWipeStep(Program& p, std::uint16_t k) {
  gfx::RenderPlasmaFrame(p);
  // At k = 99 both lines would fall on row 99, where the two halves meet.
  if (k < 99) {
    EdgeLine(p, k);
    EdgeLine(p, static_cast<std::uint16_t>(198 - k));
  }
  // All rows uncovered so far are copied again, not just the new pair, so the whole area follows
  // the work page.
  CopyRows(p, 0, k);
  CopyRows(p, static_cast<std::uint16_t>(199 - k), k);
  p.pc.Spend(kStepCycles);
}

void ClosingWipeStep(Program& p, std::uint16_t k) {
  if (k % 2 == 0) gfx::RenderPlasmaFrame(p);
  gfx::WaitVerticalRetrace(p);
  if (k < 99) {
    EdgeLine(p, k);
    // For k = 10 this copies 178 rows, 11 to 188. Row 188 is also where the lower edge goes, so
    // that line must be drawn after the copy.
    CopyRows(p, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(198 - 2 * k));
    EdgeLine(p, static_cast<std::uint16_t>(198 - k));
  }
  ClearRows(p, 0, k);
  ClearRows(p, static_cast<std::uint16_t>(200 - k), k);
  p.pc.Spend(kStepCycles);
}

void ShowTitle(Program& p) {
  for (const TitleLine& line : kTitle) {
    // Drawn on the work page, the title stays unseen until the opening wipe copies its rows.
    gfx::DrawTextLine(p, line.y, line.text, kTitleColourBase, p.vgaLayer.workPage);
  }
  // The test comes before the decrement, so the unsigned k runs from 99 to 0 and the loop still
  // ends.
  for (std::uint16_t k = kWipeSteps; k-- > 0;) OpeningWipeStep(p, k);
  p.pc.rt().console().Delay(kTitleHoldMs);
  gfx::InitPlasma(p);
  for (std::uint16_t k = 0; k < kWipeSteps; ++k) PlasmaWipeStep(p, k);
}

void CloseCurtain(Program& p) {
  for (std::uint16_t k = 0; k < kWipeSteps; ++k) ClosingWipeStep(p, k);
}

}  // namespace intro
