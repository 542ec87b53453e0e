#include "pc/pic.h"

namespace pc {

int Pic::Pending() const {
  for (int irq = 0; irq < 8; ++irq) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
    if (isr_ & bit) return -1;  // a request of equal or lower priority waits for the EOI
    if ((irr_ & bit) && !(imr_ & bit)) return irq;
  }
  return -1;
}

void Pic::Acknowledge(int irq) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
  irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
  isr_ |= bit;
}

std::uint8_t Pic::In(std::uint16_t port) {
  return port == port::kPicData ? imr_ : irr_;
}

void Pic::Out(std::uint16_t port, std::uint8_t value) {
  if (port == port::kPicData) {
    imr_ = value;
    return;
  }
  if (value == kEoi) {
    // Non-specific end of interrupt: the highest-priority IRQ in service ends.
    for (int irq = 0; irq < 8; ++irq) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
      if (isr_ & bit) {
        isr_ = static_cast<std::uint8_t>(isr_ & ~bit);
        break;
      }
    }
  }
}

}  // namespace pc
