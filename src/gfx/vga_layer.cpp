#include "gfx/vga_layer.h"

#include "program/program.h"

namespace gfx {

void InitVgaLayer(Program&) {}
void SetMode13h(Program&) {}
void SetTextMode(Program&) {}
void FillPage(Program&, std::uint16_t, std::uint8_t) {}
void AllocWorkPage(Program&) {}
void FreeWorkPage(Program&) {}
void CopyPage(Program&, std::uint16_t, std::uint16_t) {}
void SetDacEntry(Program&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void GetDacEntry(Program&, std::uint8_t, std::uint8_t&, std::uint8_t&, std::uint8_t&) {}
void WaitVerticalRetrace(Program&) {}
void DrawSpan(Program&, std::int16_t, std::int16_t, std::int16_t, std::uint8_t, std::uint16_t) {}
void PlotPixel(Program&, std::int16_t, std::int16_t, std::uint8_t, std::uint16_t) {}
std::uint8_t ReadPixel(Program&, std::int16_t, std::int16_t, std::uint16_t) { return 0; }

}  // namespace gfx
