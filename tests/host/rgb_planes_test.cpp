#include "host/capture/rgb_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace host {
namespace {

// Every width around the sixteen-pixel steps, rows padded, only the rows
// asked for: each plane holds its channel of every pixel, and nothing is
// written past a row or outside the rows.
TEST(XrgbToGbrp, EachPlaneHoldsItsChannelAtEveryWidth) {
  std::uint32_t seed = 20261225;
  for (int width = 1; width <= 40; ++width) {
    const int height = 5, first = 1, last = 4;
    const auto stride = static_cast<std::size_t>(width + 3);
    std::vector<std::uint32_t> xrgb(stride * height);
    for (std::uint32_t& p : xrgb) {
      seed = seed * 1664525u + 1013904223u;
      p = seed >> 8;
    }
    const int planeStride = width + 2;
    std::vector<std::uint8_t> g(static_cast<std::size_t>(planeStride) * height, 0xAA),
        b(g.size(), 0xAA), r(g.size(), 0xAA);
    XrgbToGbrp(xrgb.data(), width, stride, first, last,
               GbrPlanes{g.data(), b.data(), r.data(), planeStride, planeStride, planeStride});
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < planeStride; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * planeStride + x;
        if (y < first || y >= last || x >= width) {
          wrong += g[i] != 0xAA || b[i] != 0xAA || r[i] != 0xAA;
          continue;
        }
        const std::uint32_t p = xrgb[y * stride + x];
        wrong += g[i] != (p >> 8 & 0xFF) || b[i] != (p & 0xFF) || r[i] != (p >> 16 & 0xFF);
      }
    EXPECT_EQ(wrong, 0) << "width " << width;
  }
}

}  // namespace
}  // namespace host
