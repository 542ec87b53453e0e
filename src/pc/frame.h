// A displayed picture as the VGA scans it out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/time.h"

namespace pc {

struct Rgb6 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const Rgb6&, const Rgb6&) = default;
};

// A 6-bit DAC component as an 8-bit colour value: 63 becomes 255.
constexpr std::uint8_t Dac6To8(std::uint8_t c) {
  return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}

struct Frame {
  enum class Kind { kGraphics, kText };
  std::uint64_t number = 0;  // display refreshes since the machine started
  Time time = 0;             // start of the frame's active display
  Kind kind = Kind::kText;
  int width = 0, height = 0;
  // width * height DAC indices, and the DAC at scan-out: a text screen's
  // dots too are the DAC entries their colours go through.
  std::vector<std::uint8_t> indexed;
  std::array<Rgb6, 256> palette{};
  // The VGA knows the picture is the one it scanned out last time (a text
  // screen nobody changed): a sink may skip looking at the pixels. False
  // says nothing: the picture may still be the same.
  bool repeated = false;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnFrame(const Frame& frame) = 0;
};

}  // namespace pc
