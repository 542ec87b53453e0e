// The recorder's colour conversion for H.264: 8-bit XRGB to limited-range
// BT.709 Y'CbCr 4:2:0, in 16-bit fixed point, so that the result is the same
// on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Where the three planes of a 4:2:0 picture lie: Y at full size, Cb and Cr
// at half the width and height; each with its own stride in bytes.
struct Yuv420Planes {
  std::uint8_t* y = nullptr;
  std::uint8_t* cb = nullptr;
  std::uint8_t* cr = nullptr;
  std::ptrdiff_t yStride = 0, cStride = 0;
};

// Converts the row pairs [pairBegin, pairEnd) of a picture of 32-bit XRGB
// words (0x00RRGGBB) `width` pixels wide (width even), rows `stride` words
// apart: Y from each pixel, Cb and Cr from the mean of each 2x2 block.
void XrgbToYuv420(const std::uint32_t* xrgb, int width, std::size_t stride, int pairBegin,
                  int pairEnd, const Yuv420Planes& out);

}  // namespace host
