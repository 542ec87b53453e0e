#include "intro/intro_sequence.h"

#include "program/program.h"

namespace intro {

void RunIntro(Program&) {}
void CheckSoundCard(Program&) {}

}  // namespace intro
