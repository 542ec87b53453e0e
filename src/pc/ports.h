// The I/O port bus and the port numbers of the devices on it.
#pragma once

#include <array>
#include <cstdint>

#include "pc/time.h"

namespace pc {

namespace port {
inline constexpr std::uint16_t kPicCommand = 0x20;
inline constexpr std::uint16_t kPicData = 0x21;
inline constexpr std::uint16_t kPitChannel0 = 0x40;
inline constexpr std::uint16_t kPitCommand = 0x43;
inline constexpr std::uint16_t kKeyboardData = 0x60;
inline constexpr std::uint16_t kKeyboardControl = 0x61;  // port B: bit 7 acknowledges
inline constexpr std::uint16_t kKeyboardStatus = 0x64;
inline constexpr std::uint16_t kFmBase = 0x388;  // address/status; data at base + 1
inline constexpr std::uint16_t kDacMask = 0x3C6;
inline constexpr std::uint16_t kDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;
inline constexpr std::uint16_t kCrtcIndex = 0x3D4;
inline constexpr std::uint16_t kCrtcData = 0x3D5;
inline constexpr std::uint16_t kInputStatus1 = 0x3DA;
}  // namespace port

// Value an ISA bus read gives when nothing answers.
inline constexpr std::uint8_t kOpenBus = 0xFF;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
  // The time until which reads of `port` give, in the bits of `bits`, what
  // a read at `now` gives, as far as the device alone decides (events can
  // still change it). A machine skips the reads of a program that polls the
  // port in between.
  virtual Time StableUntil(std::uint16_t /*port*/, std::uint8_t /*bits*/, Time now) { return now; }
};

class PortBus {
 public:
  PortBus() { devices_.fill(nullptr); }
  void Map(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    for (std::uint32_t p = first; p <= last; ++p) devices_[p] = device;
  }
  PortDevice* DeviceAt(std::uint16_t port) const { return devices_[port]; }
  std::uint8_t In(std::uint16_t port) {
    PortDevice* d = devices_[port];
    return d != nullptr ? d->In(port) : kOpenBus;
  }
  void Out(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* d = devices_[port]) d->Out(port, value);
  }

 private:
  std::array<PortDevice*, 0x10000> devices_;
};

}  // namespace pc
