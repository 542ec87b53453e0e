#include "pc/bios_keyboard.h"

#include <array>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint8_t kPrefixExtended = 0xE0;
constexpr std::uint8_t kPrefixPause = 0xE1;
constexpr std::uint8_t kBreakBit = 0x80;

// Bits at 40:18h.
constexpr std::uint8_t kLeftCtrlDown = 0x01;
constexpr std::uint8_t kLeftAltDown = 0x02;
constexpr std::uint8_t kScrollDown = 0x10;
constexpr std::uint8_t kNumDown = 0x20;
constexpr std::uint8_t kCapsDown = 0x40;
constexpr std::uint8_t kInsertDown = 0x80;
// Bits at 40:96h.
constexpr std::uint8_t kLastE1 = 0x01;
constexpr std::uint8_t kLastE0 = 0x02;
constexpr std::uint8_t kRightCtrlDown = 0x04;
constexpr std::uint8_t kRightAltDown = 0x08;
constexpr std::uint8_t kEnhancedKeyboard = 0x10;

// How long INT 16h function 00h sleeps between looks at the buffer, at most.
constexpr Time kKeyWaitStep = Millis(1);

// What a make code gives, by shift state: (scan << 8) | ASCII, as the
// enhanced BIOS tables have them; 0 where the combination gives nothing.
enum class Kind : std::uint8_t {
  kNone,    // a shift key or one the BIOS handles itself
  kPlain,   // shift picks the second column
  kLetter,  // shift and Caps Lock, each inverting the other
  kPad,     // the keypad: shift and Num Lock give the digit column
};
struct Keys {
  Kind kind;
  std::uint16_t normal, shift, ctrl, alt;
};

constexpr std::array<Keys, 0x59> BuildKeys() {
  std::array<Keys, 0x59> t{};
  auto set = [&t](int code, Kind kind, std::uint16_t normal, std::uint16_t shift,
                  std::uint16_t ctrl, std::uint16_t alt) {
    t[static_cast<std::size_t>(code)] = Keys{kind, normal, shift, ctrl, alt};
  };
  auto letters = [&](int first, const char* row) {
    for (int i = 0; row[i] != '\0'; ++i) {
      const int code = first + i;
      const int ch = row[i];
      set(code, Kind::kLetter, static_cast<std::uint16_t>(code << 8 | ch),
          static_cast<std::uint16_t>(code << 8 | (ch - 0x20)),
          static_cast<std::uint16_t>(code << 8 | (ch & 0x1F)),
          static_cast<std::uint16_t>(code << 8));
    }
  };
  letters(0x10, "qwertyuiop");
  letters(0x1E, "asdfghjkl");
  letters(0x2C, "zxcvbnm");
  set(0x01, Kind::kPlain, 0x011B, 0x011B, 0x011B, 0x0100);  // Esc
  // The digit row: shifted symbols, Alt gives 78h..83h.
  constexpr char kDigits[] = "1234567890-=";
  constexpr char kShifted[] = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i) {
    const int code = 0x02 + i;
    set(code, Kind::kPlain, static_cast<std::uint16_t>(code << 8 | kDigits[i]),
        static_cast<std::uint16_t>(code << 8 | kShifted[i]), 0,
        static_cast<std::uint16_t>((0x78 + i) << 8));
  }
  t[0x03].ctrl = 0x0300;                                    // Ctrl+2: NUL
  t[0x07].ctrl = 0x071E;                                    // Ctrl+6: RS
  t[0x0C].ctrl = 0x0C1F;                                    // Ctrl+-: US
  set(0x0E, Kind::kPlain, 0x0E08, 0x0E08, 0x0E7F, 0x0E00);  // Backspace
  set(0x0F, Kind::kPlain, 0x0F09, 0x0F00, 0x9400, 0xA500);  // Tab
  set(0x1A, Kind::kPlain, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00);  // [ {
  set(0x1B, Kind::kPlain, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00);  // ] }
  set(0x1C, Kind::kPlain, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00);  // Enter
  set(0x27, Kind::kPlain, 0x273B, 0x273A, 0, 0x2700);       // ; :
  set(0x28, Kind::kPlain, 0x2827, 0x2822, 0, 0x2800);       // ' "
  set(0x29, Kind::kPlain, 0x2960, 0x297E, 0, 0x2900);       // ` ~
  set(0x2B, Kind::kPlain, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00);  // \ |
  set(0x33, Kind::kPlain, 0x332C, 0x333C, 0, 0x3300);       // , <
  set(0x34, Kind::kPlain, 0x342E, 0x343E, 0, 0x3400);       // . >
  set(0x35, Kind::kPlain, 0x352F, 0x353F, 0, 0x3500);       // / ?
  set(0x37, Kind::kPlain, 0x372A, 0x372A, 0x9600, 0x3700);  // keypad *
  set(0x39, Kind::kPlain, 0x3920, 0x3920, 0x3920, 0x3920);  // Space
  for (int i = 0; i < 10; ++i) {                            // F1..F10
    const int code = 0x3B + i;
    set(code, Kind::kPlain, static_cast<std::uint16_t>(code << 8),
        static_cast<std::uint16_t>((0x54 + i) << 8), static_cast<std::uint16_t>((0x5E + i) << 8),
        static_cast<std::uint16_t>((0x68 + i) << 8));
  }
  set(0x57, Kind::kPlain, 0x8500, 0x8700, 0x8900, 0x8B00);  // F11
  set(0x58, Kind::kPlain, 0x8600, 0x8800, 0x8A00, 0x8C00);  // F12
  // The keypad: cursor keys, or digits with Num Lock (or Shift).
  set(0x47, Kind::kPad, 0x4700, 0x4737, 0x7700, 0);  // 7 Home
  set(0x48, Kind::kPad, 0x4800, 0x4838, 0x8D00, 0);  // 8 Up
  set(0x49, Kind::kPad, 0x4900, 0x4939, 0x8400, 0);  // 9 PgUp
  set(0x4A, Kind::kPlain, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00);
  set(0x4B, Kind::kPad, 0x4B00, 0x4B34, 0x7300, 0);  // 4 Left
  set(0x4C, Kind::kPad, 0x4C00, 0x4C35, 0x8F00, 0);  // 5
  set(0x4D, Kind::kPad, 0x4D00, 0x4D36, 0x7400, 0);  // 6 Right
  set(0x4E, Kind::kPlain, 0x4E2B, 0x4E2B, 0x9000, 0x4E00);
  set(0x4F, Kind::kPad, 0x4F00, 0x4F31, 0x7500, 0);  // 1 End
  set(0x50, Kind::kPad, 0x5000, 0x5032, 0x9100, 0);  // 2 Down
  set(0x51, Kind::kPad, 0x5100, 0x5133, 0x7600, 0);  // 3 PgDn
  set(0x52, Kind::kPad, 0x5200, 0x5230, 0x9200, 0);  // 0 Ins
  set(0x53, Kind::kPad, 0x5300, 0x532E, 0x9300, 0);  // . Del
  return t;
}
constexpr std::array<Keys, 0x59> kKeys = BuildKeys();

// The grey keys (E0h prefix): the enhanced BIOS marks them with E0h, in the
// ASCII byte for the cursor block, in the scan byte for Enter and /.
struct GreyKey {
  std::uint8_t code;
  std::uint16_t normal, ctrl, alt;
};
constexpr GreyKey kGreyKeys[] = {
    {0x1C, 0xE00D, 0xE00A, 0xA600}, {0x35, 0xE02F, 0x9500, 0xA400}, {0x47, 0x47E0, 0x77E0, 0x9700},
    {0x48, 0x48E0, 0x8DE0, 0x9800}, {0x49, 0x49E0, 0x84E0, 0x9900}, {0x4B, 0x4BE0, 0x73E0, 0x9B00},
    {0x4D, 0x4DE0, 0x74E0, 0x9D00}, {0x4F, 0x4FE0, 0x75E0, 0x9F00}, {0x50, 0x50E0, 0x91E0, 0xA000},
    {0x51, 0x51E0, 0x76E0, 0xA100}, {0x52, 0x52E0, 0x92E0, 0xA200}, {0x53, 0x53E0, 0x93E0, 0xA300},
};

}  // namespace

BiosKeyboard::BiosKeyboard(Machine& machine) : machine_(machine) {
  Memory& mem = machine_.mem();
  mem.Write8(seg::kBiosData, kShiftFlags, 0);
  mem.Write8(seg::kBiosData, kShiftFlags2, 0);
  mem.Write16(seg::kBiosData, kHead, kBufferStart);
  mem.Write16(seg::kBiosData, kTail, kBufferStart);
  mem.Write16(seg::kBiosData, kBufferStartPtr, kBufferStart);
  mem.Write16(seg::kBiosData, kBufferEndPtr, kBufferEnd);
  mem.Write8(seg::kBiosData, kKeyboardFlags3, kEnhancedKeyboard);
  machine_.PlaceRoutine(code::kBiosKeyboard, [this](Regs& r) { KeyboardInterrupt(r); });
  machine_.SetVector(0x09, code::kBiosKeyboard);
  machine_.PlaceRoutine(code::kBiosKeyService, [this](Regs& r) { KeyService(r); });
  machine_.SetVector(0x16, code::kBiosKeyService);
}

void BiosKeyboard::ValidPointers(std::uint16_t& head, std::uint16_t& tail) const {
  Memory& mem = machine_.mem();
  head = mem.Read16(seg::kBiosData, kHead);
  tail = mem.Read16(seg::kBiosData, kTail);
  if (!ValidPointer(head) || !ValidPointer(tail)) {
    head = tail = kBufferStart;
    mem.Write16(seg::kBiosData, kHead, head);
    mem.Write16(seg::kBiosData, kTail, tail);
  }
}

int BiosKeyboard::waiting() const {
  const Memory& mem = machine_.mem();
  const std::uint16_t head = mem.Read16(seg::kBiosData, kHead);
  const std::uint16_t tail = mem.Read16(seg::kBiosData, kTail);
  if (!ValidPointer(head) || !ValidPointer(tail)) return 0;  // the next access empties it
  const int bytes = tail >= head ? tail - head : tail + (kBufferEnd - kBufferStart) - head;
  return bytes / 2;
}

bool BiosKeyboard::Push(std::uint16_t key) {
  std::uint16_t head, tail;
  ValidPointers(head, tail);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next == kBufferEnd) next = kBufferStart;
  if (next == head) return false;  // full: the key is lost (a real BIOS beeps)
  machine_.mem().Write16(seg::kBiosData, tail, key);
  machine_.mem().Write16(seg::kBiosData, kTail, next);
  return true;
}

void BiosKeyboard::Remove() {
  std::uint16_t head, tail;
  ValidPointers(head, tail);
  if (head == tail) return;
  std::uint16_t next = static_cast<std::uint16_t>(head + 2);
  if (next == kBufferEnd) next = kBufferStart;
  machine_.mem().Write16(seg::kBiosData, kHead, next);
}

// The keystroke at the head of the buffer. The functions of the old
// keyboard (00h, 01h) see the grey keys as their keypad twins and drop the
// keystrokes that only the enhanced keyboard has; 10h and 11h see all.
std::optional<std::uint16_t> BiosKeyboard::Peek(bool enhanced) {
  for (;;) {
    std::uint16_t head, tail;
    ValidPointers(head, tail);
    if (head == tail) return std::nullopt;
    std::uint16_t key = machine_.mem().Read16(seg::kBiosData, head);
    if (enhanced) return key;
    const std::uint8_t scan = static_cast<std::uint8_t>(key >> 8);
    const std::uint8_t ascii = static_cast<std::uint8_t>(key);
    if (scan == kPrefixExtended) {
      key = static_cast<std::uint16_t>(((ascii == '/' ? 0x35 : 0x1C) << 8) | ascii);
    } else if (ascii == kPrefixExtended && scan != 0) {
      key = static_cast<std::uint16_t>(scan << 8);
    }
    if ((key >> 8) <= 0x84) return key;
    Remove();
  }
}

void BiosKeyboard::KeyboardInterrupt(Regs&) {
  Process(machine_.In(port::kKeyboardData));
  // Acknowledge the byte to the keyboard, then end the interrupt.
  const std::uint8_t control = machine_.In(port::kKeyboardControl);
  machine_.Out(port::kKeyboardControl, static_cast<std::uint8_t>(control | 0x80));
  machine_.Out(port::kKeyboardControl, control);
  machine_.Out(port::kPicCommand, Pic::kEoi);
}

void BiosKeyboard::Process(std::uint8_t byte) {
  Memory& mem = machine_.mem();
  std::uint8_t flags = mem.Read8(seg::kBiosData, kShiftFlags);
  std::uint8_t flags2 = mem.Read8(seg::kBiosData, kShiftFlags2);
  std::uint8_t flags3 = mem.Read8(seg::kBiosData, kKeyboardFlags3);
  const auto store = [&] {
    mem.Write8(seg::kBiosData, kShiftFlags, flags);
    mem.Write8(seg::kBiosData, kShiftFlags2, flags2);
    mem.Write8(seg::kBiosData, kKeyboardFlags3, flags3);
  };
  if (byte == kPrefixExtended) {
    flags3 = static_cast<std::uint8_t>((flags3 | kLastE0) & ~kLastE1);
    store();
    return;
  }
  if (byte == kPrefixPause) {
    skipBytes_ = 2;  // Pause: E1h 1Dh 45h, E1h 9Dh C5h; pausing is not modelled
    flags3 = static_cast<std::uint8_t>((flags3 | kLastE1) & ~kLastE0);
    store();
    return;
  }
  const bool extended = (flags3 & kLastE0) != 0;
  flags3 = static_cast<std::uint8_t>(flags3 & ~(kLastE0 | kLastE1));
  if (skipBytes_ > 0) {
    --skipBytes_;
    store();
    return;
  }
  if (byte == 0x00 || byte == 0xFF || byte == 0xFA || byte == 0xFE) {
    store();  // overrun, acknowledge, resend: no key (AAh is left shift's break)
    return;
  }
  const bool release = (byte & kBreakBit) != 0;
  const std::uint8_t code = byte & static_cast<std::uint8_t>(~kBreakBit);
  auto hold = [&](std::uint8_t& field, std::uint8_t bit) {
    field =
        release ? static_cast<std::uint8_t>(field & ~bit) : static_cast<std::uint8_t>(field | bit);
  };
  // A toggle key flips its state on the press, not on its typematic repeats.
  auto toggle = [&](std::uint8_t downBit, std::uint8_t stateBit) {
    if (release) {
      flags2 = static_cast<std::uint8_t>(flags2 & ~downBit);
    } else if ((flags2 & downBit) == 0) {
      flags2 |= downBit;
      flags ^= stateBit;
    }
  };
  switch (code) {
    case 0x2A:
    case 0x36:
      // E0h 2Ah and E0h 36h are the shifts an enhanced keyboard wraps around
      // grey keys; they are not keys.
      if (!extended) hold(flags, code == 0x2A ? kLeftShift : kRightShift);
      store();
      return;
    case 0x1D:
      if (extended) {
        hold(flags3, kRightCtrlDown);
      } else {
        hold(flags2, kLeftCtrlDown);
      }
      flags = static_cast<std::uint8_t>(
          (flags & ~kCtrl) | ((flags2 & kLeftCtrlDown) || (flags3 & kRightCtrlDown) ? kCtrl : 0));
      store();
      return;
    case 0x38:
      if (extended) {
        hold(flags3, kRightAltDown);
      } else {
        hold(flags2, kLeftAltDown);
      }
      flags = static_cast<std::uint8_t>(
          (flags & ~kAlt) | ((flags2 & kLeftAltDown) || (flags3 & kRightAltDown) ? kAlt : 0));
      store();
      return;
    case 0x3A:
      toggle(kCapsDown, kCapsLock);
      store();
      return;
    case 0x45:
      if (!extended) toggle(kNumDown, kNumLock);
      store();
      return;
    case 0x46:
      if (!extended) toggle(kScrollDown, kScrollLock);
      store();
      return;
    default:
      break;
  }
  if (release) {
    if (code == 0x52) flags2 = static_cast<std::uint8_t>(flags2 & ~kInsertDown);
    store();
    return;
  }
  const std::uint16_t key = Translate(code, extended);
  // Insert toggles the insert state, unless the keypad's 0 types a digit.
  if (code == 0x52 && (key & 0xFF) != '0' && (flags2 & kInsertDown) == 0) {
    flags2 |= kInsertDown;
    flags ^= kInsert;
  }
  store();
  if (key != 0) Push(key);
}

std::uint16_t BiosKeyboard::Translate(std::uint8_t code, bool extended) const {
  const std::uint8_t flags = machine_.mem().Read8(seg::kBiosData, kShiftFlags);
  const bool shift = (flags & (kLeftShift | kRightShift)) != 0;
  const bool ctrl = (flags & kCtrl) != 0;
  const bool alt = (flags & kAlt) != 0;
  if (extended) {
    for (const GreyKey& g : kGreyKeys) {
      if (g.code == code) return alt ? g.alt : ctrl ? g.ctrl : g.normal;
    }
    return 0;
  }
  if (code >= kKeys.size()) return 0;
  const Keys& k = kKeys[code];
  if (alt) return k.alt;
  if (ctrl) return k.ctrl;
  switch (k.kind) {
    case Kind::kNone:
      return 0;
    case Kind::kPlain:
      return shift ? k.shift : k.normal;
    case Kind::kLetter:
      return shift != ((flags & kCapsLock) != 0) ? k.shift : k.normal;
    case Kind::kPad:
      return shift != ((flags & kNumLock) != 0) ? k.shift : k.normal;
  }
  return 0;
}

void BiosKeyboard::KeyService(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      // Wait for a keystroke with interrupts on (the BIOS enables them here),
      // then take it.
      const bool enhanced = r.ah() == 0x10;
      const bool wasEnabled = machine_.InterruptsEnabled();
      if (!wasEnabled) machine_.Sti();
      std::optional<std::uint16_t> key;
      while (!(key = Peek(enhanced))) {
        const Time now = machine_.Now();
        const Time next = machine_.clock().NextEventTime();
        machine_.Wait(next > now && next - now < kKeyWaitStep ? next - now : kKeyWaitStep);
      }
      if (!wasEnabled) machine_.Cli();
      Remove();
      r.ax = *key;
      break;
    }
    case 0x01:
    case 0x11:
      if (const auto key = Peek(r.ah() == 0x11)) {
        r.ax = *key;
        r.zero = false;
      } else {
        r.zero = true;
      }
      break;
    case 0x02:
      r.set_al(machine_.mem().Read8(seg::kBiosData, kShiftFlags));
      break;
    case 0x03:
      // Set typematic rate and delay: BH delay 0..3, BL rate 0..1Fh. Values
      // out of range leave the setting alone.
      if (r.al() == 0x05 && r.bh() <= 0x03 && r.bl() <= 0x1F) {
        machine_.keyboard().SetTypematic(r.bh(), r.bl());
      }
      break;
    case 0x05:  // store a keystroke: AL = 0 done, 1 buffer full
      r.set_al(Push(r.cx) ? 0 : 1);
      break;
    default:
      break;
  }
}

}  // namespace pc
