#include "pc/keyboard.h"

#include "pc/machine.h"

namespace pc {

std::optional<ScanKey> KeyByName(std::string_view) { return std::nullopt; }

Keyboard::Keyboard(Machine& machine) : machine_(machine) {
  machine_.ports().Map(port::kKeyboardData, port::kKeyboardControl, this);
}
void Keyboard::Press(ScanKey) {}
void Keyboard::Release(ScanKey) {}
void Keyboard::SetTypematic(std::uint8_t, std::uint8_t) {}
Time Keyboard::typematicDelay() const { return Millis(500); }
Time Keyboard::typematicPeriod() const { return Millis(92); }
std::uint8_t Keyboard::In(std::uint16_t) { return 0; }
void Keyboard::Out(std::uint16_t, std::uint8_t) {}

}  // namespace pc
