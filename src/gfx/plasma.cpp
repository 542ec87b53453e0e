#include "gfx/plasma.h"

#include "program/program.h"

namespace gfx {

void InitPlasma(Program&) {}
void RenderPlasmaFrame(Program&) {}
std::uint16_t RandomBelow(Program&, std::uint16_t) { return 0; }

}  // namespace gfx
