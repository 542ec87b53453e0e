// The program's only access to the graphics hardware: mode switches, the work
// page, whole-page fills and copies, DAC entries, the retrace wait, pixels and
// spans on any page. Pages are passed as their segment. The primitives check
// nothing a caller inside the page would notice; pixels that fall outside the
// page are dropped (and read as 0) rather than written over whatever memory
// lies next to it.
#pragma once

#include <array>
#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace gfx {

// The page handle of the visible picture: the mode 13h frame buffer.
inline constexpr std::uint16_t screen = 0xA000;
inline constexpr std::uint32_t kPageBytes = 64000;
inline constexpr std::int16_t kPageWidth = 320;
inline constexpr std::int16_t kPageHeight = 200;

// Failing places reported by the heap for the work page's block.
inline constexpr pc::FarPtr kAllocWorkPageSite{0x0112, 0x0F3A};
inline constexpr pc::FarPtr kFreeWorkPageSite{0x0131, 0x0F3A};

struct VgaLayer {
  pc::FarPtr workPagePtr{};                    // as the heap gave it, kept to give it back
  std::uint16_t workPage = 0;                  // the work page's handle: the segment part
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
void DrawSpan(Program& p, std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour,
              std::uint16_t page);
void PlotPixel(Program& p, std::int16_t x, std::int16_t y, std::uint8_t colour, std::uint16_t page);
std::uint8_t ReadPixel(Program& p, std::int16_t x, std::int16_t y, std::uint16_t page);

// CPU cycles of one 16-bit store to the page, for routines that charge their
// own drawing: video memory (A000h..BFFFh) is much slower to write than
// system RAM.
std::uint64_t WordStoreCycles(std::uint16_t page);

}  // namespace gfx
