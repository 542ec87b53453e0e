// Keys of a host keyboard, named by their USB HID usage (keyboard page 07h),
// to the keys of a PC keyboard (scan code set 1). Every front end names host
// keys this way or can be mapped onto it: SDL's scancodes are these usages,
// and a browser's KeyboardEvent.code names them one to one.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyboard.h"

namespace host {

std::optional<pc::ScanKey> PcKeyForUsage(std::uint16_t usage);

}  // namespace host
