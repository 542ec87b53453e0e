// The keys the window takes for itself (--help lists them too). Each is a key with a modifier held
// (or F12 alone); the press and the release of such a key never reach the
// emulated keyboard, even when the modifier is let go first. Every other key
// does, modifiers included.
//
//   Alt+Enter   fullscreen on and off
//   F12         a screenshot
//   Ctrl+F12    a recording started, or stopped
//   Alt+Pause   pause (virtual time and sound stop) and go on
//   Ctrl+F8     the sound muted and back
//   Ctrl+F10    the next way of scaling (sharp, integer, nearest)
//   Ctrl+F11    the picture at 4:3 or with square pixels
#pragma once

#include <SDL.h>

#include <bitset>
#include <optional>

namespace host {

enum class HotKey { kFullscreen, kScreenshot, kRecord, kPause, kMute, kScaling, kAspect };

class HotKeys {
 public:
  struct Result {
    bool taken = false;             // the window's: not for the emulated keyboard
    std::optional<HotKey> command;  // what to do now (a press, not a repeat)
  };
  // A key event from the window system: `mod` the modifiers held with it.
  Result OnKey(SDL_Scancode key, Uint16 mod, bool down, bool repeat);

 private:
  std::bitset<SDL_NUM_SCANCODES> held_;  // keys whose press the window took
};

}  // namespace host
