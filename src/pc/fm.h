// An OPL2-compatible FM chip on the port bus, as an AdLib card presents it.
#pragma once

#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Machine;

class Fm : public PortDevice {
 public:
  Fm(Machine& machine, std::uint16_t base);
  ~Fm() override;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

 private:
  Machine& machine_;
  std::uint16_t base_;
};

}  // namespace pc
