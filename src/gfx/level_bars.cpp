#include "gfx/level_bars.h"

#include "program/program.h"

namespace gfx {

void DrawBarFrame(Program&) {}
void RunBarFrames(Program&, std::int16_t) {}

}  // namespace gfx
