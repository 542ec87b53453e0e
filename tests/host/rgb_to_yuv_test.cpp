#include "host/capture/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace host {
namespace {

struct Yuv {
  std::vector<std::uint8_t> y, cb, cr;
};

// `rgb` (three bytes a pixel) as XRGB words, in rows `pad` words wider
// than the picture, converted in `bands` bands.
Yuv Convert(const std::vector<std::uint8_t>& rgb, int width, int height, int bands = 1,
            int pad = 0) {
  const auto stride = static_cast<std::size_t>(width + pad);
  std::vector<std::uint32_t> xrgb(stride * static_cast<std::size_t>(height), 0xFFFFFFFFu);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      xrgb[y * stride + x] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
  Yuv out;
  out.y.assign(static_cast<std::size_t>(width) * height, 0);
  out.cb.assign(out.y.size() / 4, 0);
  out.cr.assign(out.y.size() / 4, 0);
  const Yuv420Planes planes{out.y.data(), out.cb.data(), out.cr.data(), width, width / 2};
  const int pairs = height / 2;
  for (int b = 0; b < bands; ++b)
    XrgbToYuv420(xrgb.data(), width, stride, pairs * b / bands, pairs * (b + 1) / bands, planes);
  return out;
}

// BT.709, limited range, from the definition in floating point.
double Luma(const std::uint8_t* p) {
  return 16 + 219 * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
}
double Cb(double r, double g, double b) {
  return 128 + 224 * (-0.2126 * r - 0.7152 * g + 0.9278 * b) / 1.8556 / 255;
}
double Cr(double r, double g, double b) {
  return 128 + 224 * (0.7874 * r - 0.7152 * g - 0.0722 * b) / 1.5748 / 255;
}

TEST(XrgbToYuv420, KnownColoursHaveTheirLimitedRangeValues) {
  struct Case {
    std::uint8_t r, g, b;
    int y, cb, cr;
  };
  for (const Case& c : {Case{0, 0, 0, 16, 128, 128}, Case{255, 255, 255, 235, 128, 128},
                        Case{255, 0, 0, 63, 102, 240}, Case{0, 255, 0, 173, 42, 26},
                        Case{0, 0, 255, 32, 240, 118}}) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 2 * 2; ++i) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    const Yuv out = Convert(rgb, 2, 2);
    EXPECT_EQ(out.y[0], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(out.cb[0], c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(out.cr[0], c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// Every width around the sixteen-pixel steps, rows that repeat and rows that
// do not, split into bands or not: every value within rounding of the
// definition, chroma from the mean of its 2x2 block, and the same whatever
// the split and whatever lies between the rows.
TEST(XrgbToYuv420, EveryPixelFollowsTheDefinitionAtEveryWidth) {
  std::uint32_t seed = 20261224;
  for (int width = 2; width <= 70; width += 2) {
    const int height = 12;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::uint8_t& v : rgb) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<std::uint8_t>(seed >> 24);
    }
    // Rows 3..6 are row 2 again, rows 8..11 the pair 6, 7 again and again.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int r = 3; r <= 6; ++r) std::copy_n(&rgb[2 * row], row, &rgb[r * row]);
    for (int r = 8; r < height; ++r) std::copy_n(&rgb[(6 + r % 2) * row], row, &rgb[r * row]);
    const Yuv whole = Convert(rgb, width, height);
    for (int bands : {2, 3, 6}) {
      const Yuv split = Convert(rgb, width, height, bands, bands % 3);
      EXPECT_EQ(split.y, whole.y) << "width " << width << ", " << bands << " bands";
      EXPECT_EQ(split.cb, whole.cb) << "width " << width << ", " << bands << " bands";
      EXPECT_EQ(split.cr, whole.cr) << "width " << width << ", " << bands << " bands";
    }
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgb[y * row + x * 3];
        ASSERT_NEAR(whole.y[y * width + x], Luma(p), 0.51) << width << ": " << x << "," << y;
      }
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width / 2; ++x) {
        double m[3] = {};
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            for (int c = 0; c < 3; ++c)
              m[c] += rgb[(2 * y + dy) * row + (2 * x + dx) * 3 + c] / 4.0;
        const std::size_t i = static_cast<std::size_t>(y) * (width / 2) + x;
        ASSERT_NEAR(whole.cb[i], Cb(m[0], m[1], m[2]), 0.51) << width << ": " << x << "," << y;
        ASSERT_NEAR(whole.cr[i], Cr(m[0], m[1], m[2]), 0.51) << width << ": " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace host
