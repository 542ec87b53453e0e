#include "host/window/hot_keys.h"

namespace host {

namespace {

std::optional<HotKey> CommandFor(SDL_Scancode key, Uint16 mod) {
  const bool alt = (mod & KMOD_ALT) != 0, ctrl = (mod & KMOD_CTRL) != 0;
  switch (key) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      if (alt) return HotKey::kFullscreen;
      break;
    case SDL_SCANCODE_F12:
      if (ctrl) return HotKey::kRecord;
      if (!alt) return HotKey::kScreenshot;
      break;
    case SDL_SCANCODE_PAUSE:
      if (alt) return HotKey::kPause;
      break;
    case SDL_SCANCODE_F8:
      if (ctrl) return HotKey::kMute;
      break;
    case SDL_SCANCODE_F10:
      if (ctrl) return HotKey::kScaling;
      break;
    case SDL_SCANCODE_F11:
      if (ctrl) return HotKey::kAspect;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

HotKeys::Result HotKeys::OnKey(SDL_Scancode key, Uint16 mod, bool down, bool repeat) {
  Result r;
  if (key < 0 || key >= SDL_NUM_SCANCODES) return r;
  const auto i = static_cast<std::size_t>(key);
  if (!down) {
    // The release of a key whose press the window took is the window's too.
    r.taken = held_[i];
    held_[i] = false;
    return r;
  }
  if (held_[i]) {
    r.taken = true;  // the window system's repeat of a taken key
    return r;
  }
  const std::optional<HotKey> command = CommandFor(key, mod);
  if (!command) return r;
  r.taken = true;
  // A repeat whose first press reached the program is not taken over.
  if (repeat) {
    r.taken = false;
    return r;
  }
  held_[i] = true;
  r.command = command;
  return r;
}

}  // namespace host
