/*
 * Resizes a frame into 32-bit pixels, red in bits 16 to 23 and blue in the lowest byte. Each axis
 * gets a table that gives, for a destination pixel, the two source pixels it mixes and the weight
 * of the second. Scale turns each source row into colours and stretches it across into rows_, then
 * works down the destination, copying or blending those rows. Tables and buffers last between
 * calls and are rebuilt when a size changes.
 */
#include "host/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// w is the share of b out of 256, from 0 to 256. Red and blue go through one multiplication: each
// weighted sum is at most 255 * 256, so blue cannot carry into red and red still fits in 32 bits.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return rb | g;
}

}  // namespace

void SharpScaler::BuildAxis(int from, int to, Axis& axis) {
  axis.a.resize(static_cast<std::size_t>(to));
  axis.b.resize(static_cast<std::size_t>(to));
  axis.w.resize(static_cast<std::size_t>(to));
  // Whole-pixel prescale by k, then linear from k * from to `to`.
  const int k = std::max(1, to / from);
  // From 320 to 800, k is 2 and ratio is 640 / 800 = 0.8. Pixel 1 lands at p = 0.7, between two
  // copies of source pixel 0, so its weight is 0; pixel 2 lands at 1.5, between source pixels 0
  // and 1, with weight 128.
  const double ratio = static_cast<double>(k) * from / to;
  for (int i = 0; i < to; ++i) {
    const double p = (i + 0.5) * ratio - 0.5;
    // When enlarging, p can fall below 0 at the first pixel, so this takes the floor, not a cast
    // towards zero; the clamps then keep both neighbours inside the picture.
    const int j0 = static_cast<int>(std::floor(p));
    const double f = p - j0;
    const int s0 = std::clamp(j0, 0, k * from - 1) / k;
    const int s1 = std::clamp(j0 + 1, 0, k * from - 1) / k;
    axis.a[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(s0);
    axis.b[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(s1);
    axis.w[static_cast<std::size_t>(i)] =
        s0 == s1 ? 0 : static_cast<std::uint16_t>(std::lround(f * 256));
  }
  axis.whole = to == k * from ? k : 0;
}

void SharpScaler::Scale(const pc::Frame& frame, int width, int height, std::uint32_t* out,
                        int stride) {
  // The stride counts pixels, not bytes; zero or less means rows without a gap.
  const std::size_t pitch = static_cast<std::size_t>(stride > 0 ? stride : width);
  if (frame.width != srcW_ || frame.height != srcH_ || width != dstW_ || height != dstH_) {
    srcW_ = frame.width;
    srcH_ = frame.height;
    dstW_ = width;
    dstH_ = height;
    BuildAxis(srcW_, dstW_, x_);
    BuildAxis(srcH_, dstH_, y_);
    rows_.assign(static_cast<std::size_t>(srcH_) * static_cast<std::size_t>(dstW_), 0);
    line_.assign(static_cast<std::size_t>(srcW_), 0);
  }
  std::uint32_t lut[256];
  const bool indexed = frame.kind == pc::Frame::Kind::kGraphics;
  if (indexed) {
    for (int i = 0; i < 256; ++i) {
      const pc::Rgb6 c = frame.palette[static_cast<std::size_t>(i)];
      lut[i] = (std::uint32_t{pc::Dac6To8(c.r)} << 16) | (std::uint32_t{pc::Dac6To8(c.g)} << 8) |
               pc::Dac6To8(c.b);
    }
  }
  const std::size_t sw = static_cast<std::size_t>(srcW_), dw = static_cast<std::size_t>(dstW_);
  // Across: every source row once.
  for (std::size_t r = 0; r < static_cast<std::size_t>(srcH_); ++r) {
    if (indexed) {
      const std::uint8_t* src = frame.indexed.data() + r * sw;
      for (std::size_t x = 0; x < sw; ++x) line_[x] = lut[src[x]];
    } else {
      const std::uint8_t* src = frame.rgb.data() + r * sw * 3;
      for (std::size_t x = 0; x < sw; ++x) {
        line_[x] = (std::uint32_t{src[3 * x]} << 16) | (std::uint32_t{src[3 * x + 1]} << 8) |
                   src[3 * x + 2];
      }
    }
    std::uint32_t* row = rows_.data() + r * dw;
    if (x_.whole == 1) {
      std::memcpy(row, line_.data(), dw * 4);
    } else if (x_.whole > 1) {
      const int k = x_.whole;
      for (std::size_t x = 0; x < sw; ++x) {
        for (int j = 0; j < k; ++j) *row++ = line_[x];
      }
    } else {
      for (std::size_t x = 0; x < dw; ++x) {
        const std::uint32_t w = x_.w[x];
        row[x] = w == 0 ? line_[x_.a[x]] : Blend(line_[x_.a[x]], line_[x_.b[x]], w);
      }
    }
  }
  // Down: copy a scaled row, or blend two at a boundary.
  for (std::size_t y = 0; y < static_cast<std::size_t>(dstH_); ++y) {
    std::uint32_t* dst = out + y * pitch;
    const std::uint32_t* a = rows_.data() + std::size_t{y_.a[y]} * dw;
    const std::uint32_t w = y_.w[y];
    if (w == 0) {
      std::memcpy(dst, a, dw * 4);
    } else {
      // Byte by byte, so that the compiler can do it many lanes at a time.
      const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
      const auto* pb =
          reinterpret_cast<const std::uint8_t*>(rows_.data() + std::size_t{y_.b[y]} * dw);
      auto* pd = reinterpret_cast<std::uint8_t*>(dst);
      // The two weights add up to 256, so a sum is at most 65280 and fits in 16 bits.
      const std::uint16_t wb = static_cast<std::uint16_t>(w),
                          wa = static_cast<std::uint16_t>(256 - w);
      for (std::size_t i = 0; i < dw * 4; ++i) {
        pd[i] = static_cast<std::uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
      }
    }
  }
}

}  // namespace host
