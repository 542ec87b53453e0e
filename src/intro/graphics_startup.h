// From the DOS text screen to a ready mode 13h: the fade of the text palette,
// the bar positions, the mode switch, the pages, the fixed palette and the
// particle tables.
#pragma once

#include <array>
#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace intro {

// Failing place reported by the heap for the text page's block.
inline constexpr pc::FarPtr kTextPageAllocSite{0x01E7, 0x0D96};

struct GraphicsStartup {
  std::array<std::int16_t, 10> barX{};  // index 1..9
  pc::FarPtr textPagePtr{};
  std::uint16_t textPage = 0;
};

void StartGraphics(Program& p);

}  // namespace intro
