// The bar frame, the intro's unit of animation: plasma, nine level bars that
// follow the FM channels with the letters of the group's name on top, the
// retrace wait and the copy to the screen.
#pragma once

#include <cstdint>

struct Program;

namespace gfx {

void DrawBarFrame(Program& p);
void RunBarFrames(Program& p, std::int16_t n);

}  // namespace gfx
