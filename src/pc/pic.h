// The 8259 interrupt controller: IRQ 0..7 on vectors 08h..0Fh.
#pragma once

#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Pic : public PortDevice {
 public:
  static constexpr std::uint8_t kVectorBase = 0x08;
  static constexpr std::uint8_t kEoi = 0x20;

  // An edge on an IRQ line: the request is latched until it is served.
  void Raise(int irq) { irr_ |= static_cast<std::uint8_t>(1u << irq); }

  // The IRQ to serve now (highest priority requested, unmasked, and above
  // every one in service), or -1.
  int Pending() const;
  // The CPU takes IRQ `irq`: it moves from requested to in service.
  void Acknowledge(int irq);

  std::uint8_t inService() const { return isr_; }
  std::uint8_t requested() const { return irr_; }
  std::uint8_t mask() const { return imr_; }

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  std::uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
};

}  // namespace pc
