// Host keys to the keys of a PC keyboard (scan code set 1).
#pragma once

#include <SDL.h>

#include <optional>

#include "pc/keyboard.h"

namespace host {

std::optional<pc::ScanKey> PcKeyFor(SDL_Scancode key);

}  // namespace host
