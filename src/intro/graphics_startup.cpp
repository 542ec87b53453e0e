#include "intro/graphics_startup.h"

#include "program/program.h"

namespace intro {

void StartGraphics(Program&) {}

}  // namespace intro
