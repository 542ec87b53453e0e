// The recorder's conversion for its lossless video: 32-bit XRGB words to the
// three planes of planar G, B, R (FFmpeg's gbrp), which the lossless codec
// codes plane by plane.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct GbrPlanes {
  std::uint8_t* g = nullptr;
  std::uint8_t* b = nullptr;
  std::uint8_t* r = nullptr;
  std::ptrdiff_t gStride = 0, bStride = 0, rStride = 0;  // in bytes
};

// Rows [first, last) of a picture of XRGB words `width` pixels wide, rows
// `stride` words apart, into the same rows of `out`.
void XrgbToGbrp(const std::uint32_t* xrgb, int width, std::size_t stride, int first, int last,
                const GbrPlanes& out);

}  // namespace host
