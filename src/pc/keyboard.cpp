#include "pc/keyboard.h"

#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint8_t kPrefixExtended = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;
// The unit of the typematic period: (8 + A) * 2^B * 4.17 ms.
constexpr Time kRateUnit = Micros(4170);

struct NamedKey {
  std::string_view name;
  ScanKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"esc", {0x01, false}},      {"backspace", {0x0E, false}}, {"tab", {0x0F, false}},
    {"enter", {0x1C, false}},    {"lctrl", {0x1D, false}},     {"lshift", {0x2A, false}},
    {"rshift", {0x36, false}},   {"lalt", {0x38, false}},      {"space", {0x39, false}},
    {"capslock", {0x3A, false}}, {"numlock", {0x45, false}},   {"scrolllock", {0x46, false}},
    {"f1", {0x3B, false}},       {"f2", {0x3C, false}},        {"f3", {0x3D, false}},
    {"f4", {0x3E, false}},       {"f5", {0x3F, false}},        {"f6", {0x40, false}},
    {"f7", {0x41, false}},       {"f8", {0x42, false}},        {"f9", {0x43, false}},
    {"f10", {0x44, false}},      {"f11", {0x57, false}},       {"f12", {0x58, false}},
    {"kp7", {0x47, false}},      {"kp8", {0x48, false}},       {"kp9", {0x49, false}},
    {"kp4", {0x4B, false}},      {"kp5", {0x4C, false}},       {"kp6", {0x4D, false}},
    {"kp1", {0x4F, false}},      {"kp2", {0x50, false}},       {"kp3", {0x51, false}},
    {"kp0", {0x52, false}},      {"kpdel", {0x53, false}},     {"kpenter", {0x1C, true}},
    {"rctrl", {0x1D, true}},     {"ralt", {0x38, true}},       {"home", {0x47, true}},
    {"up", {0x48, true}},        {"pgup", {0x49, true}},       {"left", {0x4B, true}},
    {"right", {0x4D, true}},     {"end", {0x4F, true}},        {"down", {0x50, true}},
    {"pgdn", {0x51, true}},      {"ins", {0x52, true}},        {"del", {0x53, true}},
};

// Letters and digits by their place on the keyboard.
constexpr std::string_view kLetterRows = "qwertyuiop";  // 10h..19h
constexpr std::string_view kLetterRow2 = "asdfghjkl";   // 1Eh..26h
constexpr std::string_view kLetterRow3 = "zxcvbnm";     // 2Ch..32h

}  // namespace

std::optional<ScanKey> KeyByName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.key;
  }
  if (name.size() != 1) return std::nullopt;
  const char c = name[0];
  if (c >= '1' && c <= '9') return ScanKey{static_cast<std::uint8_t>(0x02 + (c - '1')), false};
  if (c == '0') return ScanKey{0x0B, false};
  struct Row {
    std::string_view letters;
    std::uint8_t first;
  };
  for (const Row& row : {Row{kLetterRows, 0x10}, Row{kLetterRow2, 0x1E}, Row{kLetterRow3, 0x2C}}) {
    if (const auto i = row.letters.find(c); i != std::string_view::npos) {
      return ScanKey{static_cast<std::uint8_t>(row.first + i), false};
    }
  }
  return std::nullopt;
}

Keyboard::Keyboard(Machine& machine) : machine_(machine) {
  machine_.ports().Map(port::kKeyboardData, port::kKeyboardControl, this);
  machine_.ports().Map(port::kKeyboardStatus, port::kKeyboardStatus, this);
}

void Keyboard::Send(ScanKey key, bool release) {
  if (key.extended) queue_.push_back(kPrefixExtended);
  queue_.push_back(release ? static_cast<std::uint8_t>(key.code | kBreakBit) : key.code);
  TryDeliver();
}

// The controller moves the next byte into its output buffer once the CPU has
// read the last one from port 60h and the serial line has carried it, and
// raises IRQ 1 for it.
void Keyboard::TryDeliver() {
  if (outputFull_ || queue_.empty() || deliveryScheduled_) return;
  const Time now = machine_.Now();
  if (now < nextDeliveryAt_) {
    deliveryScheduled_ = true;
    machine_.clock().Schedule(nextDeliveryAt_, [this] {
      deliveryScheduled_ = false;
      TryDeliver();
    });
    return;
  }
  output_ = queue_.front();
  queue_.pop_front();
  outputFull_ = true;
  nextDeliveryAt_ = now + kByteInterval;
  machine_.pic().Raise(1);
}

void Keyboard::Press(ScanKey key) {
  if (key.code == 0 || (key.code & kBreakBit) != 0) return;
  bool& held = held_[HeldIndex(key)];
  if (held) return;
  held = true;
  ++presses_;
  Send(key, false);
  // Only the last key pressed repeats.
  StopRepeat();
  repeatKey_ = key;
  repeatEvent_ = machine_.clock().Schedule(machine_.Now() + typematicDelay(), [this] { Repeat(); });
}

void Keyboard::Release(ScanKey key) {
  if (key.code == 0 || (key.code & kBreakBit) != 0) return;
  bool& held = held_[HeldIndex(key)];
  if (!held) return;
  held = false;
  Send(key, true);
  if (repeatKey_ == key) StopRepeat();
}

void Keyboard::StopRepeat() {
  if (repeatEvent_) machine_.clock().Cancel(*repeatEvent_);
  repeatEvent_.reset();
  repeatKey_.reset();
}

void Keyboard::Repeat() {
  repeatEvent_.reset();
  if (!repeatKey_) return;
  // A repeat that finds the last one's bytes still waiting (the CPU has not
  // taken them, interrupts being off) is dropped: held keys cannot pile up
  // bytes without end, and presses and releases are never lost.
  if (queue_.empty()) Send(*repeatKey_, false);
  repeatEvent_ =
      machine_.clock().Schedule(machine_.Now() + typematicPeriod(), [this] { Repeat(); });
}

void Keyboard::SetTypematic(std::uint8_t delayCode, std::uint8_t rateCode) {
  delayCode_ = delayCode & 0x03;
  rateCode_ = rateCode & 0x1F;
}

Time Keyboard::typematicDelay() const {
  return Millis(250) * (delayCode_ + 1);
}

Time Keyboard::typematicPeriod() const {
  const int mantissa = 8 + (rateCode_ & 0x07);
  const int exponent = (rateCode_ >> 3) & 0x03;
  return kRateUnit * mantissa * (1 << exponent);
}

std::uint8_t Keyboard::In(std::uint16_t port) {
  switch (port) {
    case port::kKeyboardData: {
      // The output buffer keeps its byte; reading it lets the next one come.
      const std::uint8_t v = output_;
      if (outputFull_) {
        outputFull_ = false;
        TryDeliver();
      }
      return v;
    }
    case port::kKeyboardControl:
      return portB_;
    case port::kKeyboardStatus:
      return static_cast<std::uint8_t>(kStatusIdle | (outputFull_ ? kStatusOutputFull : 0));
    default:
      return kOpenBus;
  }
}

void Keyboard::Out(std::uint16_t port, std::uint8_t value) {
  // Port B keeps what is written; a pulse of bit 7 is the acknowledgement a
  // handler gives (the controller needs none: the next byte waits only for
  // the read of port 60h). Commands to the keyboard or the controller are
  // not modelled.
  if (port == port::kKeyboardControl) portB_ = value;
}

}  // namespace pc
