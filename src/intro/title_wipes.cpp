#include "intro/title_wipes.h"

#include "program/program.h"

namespace intro {

void ShowTitle(Program&) {}
void CloseCurtain(Program&) {}

}  // namespace intro
