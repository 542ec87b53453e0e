// The keyboard and its 8042-like controller: key presses and releases become
// scan code set 1 bytes (make, make | 80h for the break, E0h before the grey
// keys), delivered one at a time through port 60h with IRQ 1. A held key
// repeats its make code at the typematic rate the keyboard was given.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "pc/clock.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace pc {

class Machine;

// A key as the keyboard reports it: its set-1 make code, and whether it is
// one of the grey keys that send an E0h prefix first.
struct ScanKey {
  std::uint8_t code = 0;
  bool extended = false;
  friend constexpr bool operator==(const ScanKey&, const ScanKey&) = default;
};

// Key names of key scripts: esc, enter, space, up, down, left, right, pgup,
// pgdn, home, end, lshift, rshift, a..z, 0..9, kp8, kp2, ... (the keypad keys
// without the prefix).
std::optional<ScanKey> KeyByName(std::string_view name);

class Keyboard : public PortDevice {
 public:
  explicit Keyboard(Machine& machine);

  // Host side: a key goes down or up now.
  void Press(ScanKey key);
  void Release(ScanKey key);

  // The typematic setting: delay code 0..3 (250..1000 ms), rate code 0..31
  // (30 .. 2 repeats a second). Default 500 ms and 10.9 a second.
  void SetTypematic(std::uint8_t delayCode, std::uint8_t rateCode);
  Time typematicDelay() const;
  Time typematicPeriod() const;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  Machine& machine_;
};

}  // namespace pc
