// Keys from the window system onto the emulated keyboard. The window hands
// over what the window system sent once a picture, all at the moment of that
// picture: a press and its release that came together (a tool that sends
// them back to back, or a host that stalled and then delivered both) would
// reach the keyboard at the same instant, and a program that looks once a
// frame at which key is down (the viewer does) would never see the key. A
// key is therefore down at least kShortestHold, longer than a frame: a
// release sooner than that is carried out that long after the press. No
// finger taps a key that briefly; longer presses pass as they come.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/time.h"

namespace host {

class WindowKeys {
 public:
  static constexpr pc::Time kShortestHold = pc::Millis(20);

  explicit WindowKeys(pc::Machine& machine) : machine_(machine) {}
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  void Press(pc::ScanKey key);
  void Release(pc::ScanKey key);

 private:
  static std::size_t Index(pc::ScanKey key) {
    return static_cast<std::size_t>(key.code & 0x7F) | (key.extended ? 0x80u : 0u);
  }

  pc::Machine& machine_;
  std::array<pc::Time, 256> pressedAt_{};
  std::array<std::optional<pc::Clock::EventId>, 256> release_{};  // a release put off
};

}  // namespace host
