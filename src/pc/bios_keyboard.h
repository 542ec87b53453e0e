// The BIOS side of the keyboard: the INT 09h handler that turns scan codes
// into keystrokes in the 16-entry buffer of the BIOS data area, and the
// keyboard service INT 16h (read, test, shift state, store, typematic rate).
//
// Everything the BIOS keeps lives in the BIOS data area at segment 40h, as a
// program expects: shift flags at 17h/18h, the ring buffer's head and tail
// at 1Ah/1Ch (offsets into segment 40h), the 32-byte buffer at 1Eh..3Dh, the
// enhanced keyboard's flags at 96h. As on a real BIOS the ring holds at most
// 15 keystrokes (head = tail means empty); a key that finds it full is
// dropped.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/cpu.h"

namespace pc {

class Machine;

class BiosKeyboard {
 public:
  // BIOS data area offsets (segment 40h).
  static constexpr std::uint16_t kShiftFlags = 0x17;   // 1: rshift 2: lshift 4: ctrl 8: alt ...
  static constexpr std::uint16_t kShiftFlags2 = 0x18;  // keys held: 1: lctrl 2: lalt ...
  static constexpr std::uint16_t kHead = 0x1A;
  static constexpr std::uint16_t kTail = 0x1C;
  static constexpr std::uint16_t kBufferStart = 0x1E;
  static constexpr std::uint16_t kBufferEnd = 0x3E;  // one past the last byte
  static constexpr std::uint16_t kBufferStartPtr = 0x80;
  static constexpr std::uint16_t kBufferEndPtr = 0x82;
  static constexpr std::uint16_t kKeyboardFlags3 =
      0x96;  // 1: E1h 2: E0h 4: rctrl 8: ralt 10h: 101 keys

  // Shift flag bits at 40:17h.
  static constexpr std::uint8_t kRightShift = 0x01;
  static constexpr std::uint8_t kLeftShift = 0x02;
  static constexpr std::uint8_t kCtrl = 0x04;
  static constexpr std::uint8_t kAlt = 0x08;
  static constexpr std::uint8_t kScrollLock = 0x10;
  static constexpr std::uint8_t kNumLock = 0x20;
  static constexpr std::uint8_t kCapsLock = 0x40;
  static constexpr std::uint8_t kInsert = 0x80;

  explicit BiosKeyboard(Machine& machine);

  // Keystrokes waiting in the buffer (scan code in the high byte, ASCII low).
  int waiting() const;

  // The BIOS's INT 09h and INT 16h routines (also placed at their code
  // addresses and vectors by the constructor).
  void KeyboardInterrupt(Regs& regs);
  void KeyService(Regs& regs);

  // Puts a keystroke at the tail of the buffer; false when it is full.
  bool Push(std::uint16_t key);

 private:
  void Process(std::uint8_t code);
  // The keystroke of a make code under the current shift state, 0 for none.
  std::uint16_t Translate(std::uint8_t code, bool extended) const;
  // The buffer's pointers, made valid first: a program that wrote nonsense
  // into them gets an emptied buffer, never stores outside it.
  void ValidPointers(std::uint16_t& head, std::uint16_t& tail) const;
  static constexpr bool ValidPointer(std::uint16_t p) {
    return p >= kBufferStart && p < kBufferEnd && p % 2 == 0;
  }
  std::optional<std::uint16_t> Peek(bool enhanced);
  void Remove();

  Machine& machine_;
  int skipBytes_ = 0;  // the rest of an E1h sequence (Pause)
};

}  // namespace pc
