// Counts the vertical retraces a program sees begin: the rising edges of
// bit 3 of input status 1 among its reads of 3DAh. Sits on the port in
// front of the VGA while it lives.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga.h"

namespace testing_support {

class RetraceSpy : public pc::PortDevice {
 public:
  explicit RetraceSpy(pc::Machine& m) : m_(m), vga_(m.ports().DeviceAt(pc::port::kInputStatus1)) {
    m_.ports().Map(pc::port::kInputStatus1, pc::port::kInputStatus1, this);
  }
  ~RetraceSpy() override { m_.ports().Map(pc::port::kInputStatus1, pc::port::kInputStatus1, vga_); }
  RetraceSpy(const RetraceSpy&) = delete;
  RetraceSpy& operator=(const RetraceSpy&) = delete;

  std::uint8_t In(std::uint16_t port) override {
    const std::uint8_t v = vga_->In(port);
    const bool on = (v & pc::kStatusVerticalRetrace) != 0;
    if (on && !last_) {
      ++edges;
      if (onEdge) onEdge();
    }
    last_ = on;
    return v;
  }
  void Out(std::uint16_t port, std::uint8_t value) override { vga_->Out(port, value); }
  pc::Time StableUntil(std::uint16_t port, std::uint8_t bits, pc::Time now) override {
    return vga_->StableUntil(port, bits, now);
  }

  int edges = 0;
  std::function<void()> onEdge;  // runs at every edge

 private:
  pc::Machine& m_;
  pc::PortDevice* vga_;
  bool last_ = false;
};

}  // namespace testing_support
