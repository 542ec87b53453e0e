#include "gfx/particles.h"

#include "program/program.h"

namespace gfx {

void InitParticles(Program&) {}
void SpawnGlyphParticles(Program&, std::uint8_t, std::int16_t, std::int16_t) {}
void StepParticles(Program&, std::int16_t, std::uint8_t) {}
Particle ReadParticle(Program&, int) { return {}; }
void WriteParticle(Program&, int, const Particle&) {}

}  // namespace gfx
