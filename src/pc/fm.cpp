#include "pc/fm.h"

#include "pc/machine.h"

namespace pc {

Fm::Fm(Machine& machine, std::uint16_t base) : machine_(machine), base_(base) {
  machine_.ports().Map(base_, static_cast<std::uint16_t>(base_ + 1), this);
}
Fm::~Fm() = default;
std::uint8_t Fm::In(std::uint16_t) { return 0; }
void Fm::Out(std::uint16_t, std::uint8_t) {}

}  // namespace pc
