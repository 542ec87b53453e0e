// The recorder's colour conversion for H.264: 8-bit RGB to limited-range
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

// Converts the row pairs [pairBegin, pairEnd) of an RGB picture `width`
// pixels wide (width even; rows of width * 3 bytes): Y from each pixel, Cb
// and Cr from the mean of each 2x2 block.
void RgbToYuv420(const std::uint8_t* rgb, int width, int pairBegin, int pairEnd,
                 const Yuv420Planes& out);

}  // namespace host
