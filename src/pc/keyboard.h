// The keyboard and its 8042-like controller: key presses and releases become
// scan code set 1 bytes (make, make | 80h for the break, E0h before the grey
// keys), delivered one at a time through port 60h with IRQ 1. A held key
// repeats its make code at the typematic rate the keyboard was given.
#pragma once

#include <array>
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

// Key names of key scripts (lower case): esc, enter, space, tab, backspace,
// the grey keys up, down, left, right, pgup, pgdn, home, end, ins, del,
// rctrl, ralt, kpenter; the keypad keys without the prefix kp0..kp9, kpdel;
// lshift, rshift, lctrl, lalt, capslock, numlock, scrolllock, f1..f12, a..z,
// 0..9.
std::optional<ScanKey> KeyByName(std::string_view name);

class Keyboard : public PortDevice {
 public:
  // A byte takes about a millisecond on the keyboard's serial line: the
  // controller takes the next one no sooner than this after the last.
  static constexpr Time kByteInterval = Millis(1);
  // Status port 64h: output buffer full, system flag, keyboard not inhibited.
  static constexpr std::uint8_t kStatusOutputFull = 0x01;
  static constexpr std::uint8_t kStatusIdle = 0x14;

  explicit Keyboard(Machine& machine);

  // Host side: a key goes down or up now. A press of a key already down and
  // a release of a key not down are ignored (the host passes no repeats of
  // its own; the keyboard makes them), as are codes outside 01h..7Fh.
  void Press(ScanKey key);
  void Release(ScanKey key);

  // The typematic setting: delay code 0..3 (250..1000 ms), rate code 0..31
  // (30 .. 2 repeats a second). Default 500 ms and 10.9 a second. Only the
  // bits the keyboard's set-rate command carries are used (delay & 3,
  // rate & 1Fh); a change takes effect from the next repeat.
  void SetTypematic(std::uint8_t delayCode, std::uint8_t rateCode);
  Time typematicDelay() const;
  Time typematicPeriod() const;

  // Keys pressed since power-on (repeats not counted): what a host watches
  // for "a key" when no program is there to read one.
  std::uint64_t presses() const { return presses_; }

  // Bytes made but not yet moved into the output buffer.
  std::size_t queued() const { return queue_.size(); }
  bool outputFull() const { return outputFull_; }

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  static constexpr std::uint8_t kDefaultDelayCode = 1;    // 500 ms
  static constexpr std::uint8_t kDefaultRateCode = 0x0B;  // 10.9 a second

  static std::size_t HeldIndex(ScanKey key) { return key.code | (key.extended ? 0x100u : 0u); }
  void Send(ScanKey key, bool release);
  void TryDeliver();
  void Repeat();
  void StopRepeat();

  Machine& machine_;
  std::deque<std::uint8_t> queue_;
  std::uint8_t output_ = 0;
  bool outputFull_ = false;
  Time nextDeliveryAt_ = 0;  // the serial line's pace
  bool deliveryScheduled_ = false;
  std::array<bool, 0x200> held_{};
  std::optional<ScanKey> repeatKey_;  // the last key pressed, while it is held
  std::optional<Clock::EventId> repeatEvent_;
  std::uint8_t delayCode_ = kDefaultDelayCode;
  std::uint8_t rateCode_ = kDefaultRateCode;
  std::uint8_t portB_ = 0;
  std::uint64_t presses_ = 0;
};

}  // namespace pc
