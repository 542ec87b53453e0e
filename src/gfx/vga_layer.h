// The program's only access to the graphics hardware: mode switches, the work
// page, whole-page fills and copies, DAC entries, the retrace wait, pixels and
// spans on any page. Pages are passed as their segment; none of the
// primitives clips or checks: keeping inside the page is the caller's duty.
#pragma once

#include <array>
#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace gfx {

// The page handle of the visible picture: the mode 13h frame buffer.
inline constexpr std::uint16_t screen = 0xA000;
inline constexpr std::uint32_t kPageBytes = 64000;

struct VgaLayer {
  pc::FarPtr workPagePtr{};  // as the heap gave it, kept to give it back
  std::uint16_t workPage = 0;  // the work page's handle: the segment part
  std::array<std::uint16_t, 200> rowOffset{};  // y * 320
};

void InitVgaLayer(Program& p);
void SetMode13h(Program& p);
void SetTextMode(Program& p);
void FillPage(Program& p, std::uint16_t page, std::uint8_t value);
void AllocWorkPage(Program& p);
void FreeWorkPage(Program& p);
void CopyPage(Program& p, std::uint16_t src, std::uint16_t dst);
void SetDacEntry(Program& p, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void GetDacEntry(Program& p, std::uint8_t index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
void WaitVerticalRetrace(Program& p);
// Pixels x1 .. x2 - 1 of row y.
void DrawSpan(Program& p, std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour, std::uint16_t page);
void PlotPixel(Program& p, std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t page);
std::uint8_t ReadPixel(Program& p, std::int16_t x, std::int16_t y, std::uint16_t page);

}  // namespace gfx
