#include "host/window/scan_codes.h"

#include "host/cli/key_usage.h"

namespace host {

// SDL's scancodes are the USB HID usages of the keys.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 &&
              SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_LCTRL == 0xE0 &&
              SDL_SCANCODE_RALT == 0xE6);

std::optional<pc::ScanKey> PcKeyFor(SDL_Scancode key) {
  // A value outside the enumeration's names can still arrive from a driver.
  const int usage = static_cast<int>(key);
  if (usage < 0 || usage > 0xFFFF) return std::nullopt;
  return PcKeyForUsage(static_cast<std::uint16_t>(usage));
}

}  // namespace host
