#include "pc/pic.h"

#include <bit>

namespace pc {

int Pic::Pending() const {
  // The lowest-numbered line that is either requested and unmasked or in
  // service decides: a request is served, one in service makes everything
  // of its priority and below wait for the EOI.
  const unsigned wanted = static_cast<unsigned>(irr_ & ~imr_) & 0xFFu;
  const unsigned first = wanted | isr_;
  if (first == 0) return -1;
  const int irq = std::countr_zero(first);
  return (isr_ >> irq) & 1u ? -1 : irq;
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
