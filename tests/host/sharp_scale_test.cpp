// The scaler of the window, the recorder and the screenshots against a plain
// model of sharp scaling: the picture enlarged by whole pixels as far as a
// whole factor fits, then stretched linearly (pixel centres aligned) to the
// final size; and the 4:3 picture the recorder and the screenshots place in
// an image of any size.
#include "host/scaling/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using host::SharpScaler;

constexpr std::uint32_t kGuard = 0xDEADBEEF;

pc::Frame NoiseFrame(pc::Frame::Kind kind, std::uint32_t seed) {
  std::mt19937 rng(seed);
  pc::Frame f;
  f.kind = kind;
  const bool text = kind == pc::Frame::Kind::kText;
  f.width = text ? 720 : 320;
  f.height = text ? 400 : 200;
  f.indexed.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  for (auto& v : f.indexed) v = static_cast<std::uint8_t>(rng());
  for (auto& c : f.palette) {
    c = {static_cast<std::uint8_t>(rng() & 63), static_cast<std::uint8_t>(rng() & 63),
         static_cast<std::uint8_t>(rng() & 63)};
  }
  return f;
}

std::array<int, 3> SourcePixel(const pc::Frame& f, int x, int y) {
  const auto i =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + static_cast<std::size_t>(x);
  const pc::Rgb6 c = f.palette[f.indexed[i]];
  return {pc::Dac6To8(c.r), pc::Dac6To8(c.g), pc::Dac6To8(c.b)};
}

// Output pixel i of `to` along an axis of `from` pixels: the two source
// pixels it lies between and the weight of the second.
struct Tap {
  int s0, s1;
  double f;
};
Tap ModelTap(int i, int from, int to) {
  const int k = std::max(1, to / from);
  const int big = k * from;
  const double p = (i + 0.5) * big / to - 0.5;
  const int j0 = static_cast<int>(std::floor(p));
  const int s0 = std::clamp(j0, 0, big - 1) / k, s1 = std::clamp(j0 + 1, 0, big - 1) / k;
  return {s0, s1, s0 == s1 ? 0.0 : p - j0};
}

TEST(FrameRowToXrgb, EveryPixelOfEveryRowAtAnyWidthAndNothingReadPastTheFrame) {
  // Widths around the eight-pixel steps of the fast path and its tail; the
  // frame's pixels end where its buffer ends (a read past it is seen under
  // the address sanitizer).
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 640, 719, 720};
  constexpr int kHeight = 3;
  for (const int width : widths) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    pc::Frame f = NoiseFrame(pc::Frame::Kind::kText, static_cast<std::uint32_t>(width));
    f.width = width;
    f.height = kHeight;
    f.indexed.resize(static_cast<std::size_t>(width) * kHeight);
    f.indexed.shrink_to_fit();
    std::uint32_t lut[256];
    host::PaletteToXrgb(f, lut);
    // Row by row into the cache; the whole frame streamed into rows all
    // aligned (the streaming path), all unaligned, and some of each.
    struct Way {
      const char* name;
      bool streamed;
      int offset;  // of the first row from a 16-byte boundary, in pixels
      int pad;     // pixels between one row's end and the next row
    };
    const Way ways[] = {{"cached", false, 0, 1},
                        {"streamed, aligned", true, 0, 4 - width % 4 + 4},
                        {"streamed, unaligned", true, 1, 4 - width % 4 + 4},
                        {"streamed, alternating", true, 0, 4 - width % 4 + 2}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      const auto stride = static_cast<std::size_t>(width + way.pad);
      alignas(16) std::uint32_t room[kHeight * 732];
      std::fill(std::begin(room), std::end(room), kGuard);
      std::uint32_t* out = room + way.offset;
      if (way.streamed) {
        host::FrameToXrgbStreamed(f, lut, out, stride);
      } else {
        for (int y = 0; y < f.height; ++y)
          host::FrameRowToXrgb(f, lut, y, out + static_cast<std::size_t>(y) * stride);
      }
      for (int y = 0; y < f.height; ++y) {
        const std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
          const auto p = SourcePixel(f, x, y);
          const std::uint32_t want = (static_cast<std::uint32_t>(p[0]) << 16) |
                                     (static_cast<std::uint32_t>(p[1]) << 8) |
                                     static_cast<std::uint32_t>(p[2]);
          ASSERT_EQ(row[x], want) << "at " << x << "," << y;
        }
        EXPECT_EQ(row[width], kGuard) << "written past row " << y;
      }
    }
  }
}

TEST(SharpScaler, MatchesTheModelAtEverySizeAndWritesOnlyItsRectangle) {
  struct Case {
    int width, height;
  };
  const Case sizes[] = {
      {320, 240}, {640, 480},  {960, 720},   {1280, 960}, {1440, 1080}, {320, 200},   {640, 400},
      {720, 400}, {1066, 800}, {1707, 1280}, {200, 150},  {3, 7},       {2560, 1920},
  };
  SharpScaler s;  // one scaler through all sizes: its tables follow each change
  for (const auto kind : {pc::Frame::Kind::kGraphics, pc::Frame::Kind::kText}) {
    const pc::Frame frame = NoiseFrame(kind, 7);
    for (const Case& c : sizes) {
      SCOPED_TRACE(testing::Message() << (kind == pc::Frame::Kind::kText ? "text " : "graphics ")
                                      << c.width << "x" << c.height);
      const int pitch = c.width + 5;
      std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * c.height, kGuard);
      s.Scale(frame, c.width, c.height, out.data(), pitch);
      int worst = 0, guardsHit = 0;
      for (int y = 0; y < c.height; ++y) {
        const Tap ty = ModelTap(y, frame.height, c.height);
        for (int x = 0; x < pitch; ++x) {
          const std::uint32_t got = out[static_cast<std::size_t>(y) * pitch + x];
          if (x >= c.width) {
            guardsHit += got != kGuard;
            continue;
          }
          const Tap tx = ModelTap(x, frame.width, c.width);
          const auto p00 = SourcePixel(frame, tx.s0, ty.s0), p01 = SourcePixel(frame, tx.s1, ty.s0);
          const auto p10 = SourcePixel(frame, tx.s0, ty.s1), p11 = SourcePixel(frame, tx.s1, ty.s1);
          for (int ch = 0; ch < 3; ++ch) {
            const double top = p00[ch] + (p01[ch] - p00[ch]) * tx.f;
            const double bottom = p10[ch] + (p11[ch] - p10[ch]) * tx.f;
            const double want = top + (bottom - top) * ty.f;
            const int have = static_cast<int>((got >> (16 - 8 * ch)) & 0xFF);
            worst = std::max(worst, static_cast<int>(std::abs(have - want) + 0.5));
          }
          ASSERT_EQ(got >> 24, 0u) << "at " << x << "," << y;
        }
      }
      // Each of the two blends rounds its weight to 1/256 (at most half a
      // level of 255 off) and its result down (less than one level).
      EXPECT_LE(worst, 3);
      EXPECT_EQ(guardsHit, 0) << "pixels written past the rectangle";
    }
  }
}

TEST(SharpScaler, TheWidestVectorsMakeTheSamePixelsAsTheBaselineOnes) {
  // Where the processor has wider vectors the scaler takes eight pixels at a
  // time; the sums are the same, so every pixel must be too. Rows start at
  // every alignment (the pitch is odd), and sizes both enlarge and shrink.
  const int widths[] = {960, 1440, 1280, 1066, 1707, 641, 333, 200, 9, 3};
  SharpScaler widest(SharpScaler::Vectors::kWidest), baseline(SharpScaler::Vectors::kBaseline);
  for (const auto kind : {pc::Frame::Kind::kGraphics, pc::Frame::Kind::kText}) {
    const pc::Frame frame = NoiseFrame(kind, 5);
    for (const int width : widths) {
      const int height = width * 3 / 4 + 1;
      SCOPED_TRACE(testing::Message() << (kind == pc::Frame::Kind::kText ? "text " : "graphics ")
                                      << width << "x" << height);
      const int pitch = width + 3;
      const auto size = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height) + 1;
      std::vector<std::uint32_t> a(size, kGuard), b(size, kGuard);
      widest.Scale(frame, width, height, a.data() + 1, pitch);
      baseline.Scale(frame, width, height, b.data() + 1, pitch);
      EXPECT_TRUE(a == b);
    }
  }
}

TEST(SharpScaler, TheRgbaLayoutHoldsTheSameColoursInTheBrowsersByteOrder) {
  // Whole factors, fractions both ways, and widths that leave pixels past
  // the last four or eight (done one at a time).
  const int widths[] = {960, 1280, 1066, 641, 333, 9, 3};
  for (const auto vectors : {SharpScaler::Vectors::kWidest, SharpScaler::Vectors::kBaseline}) {
    SharpScaler xrgb(vectors), rgba(vectors);
    for (const auto kind : {pc::Frame::Kind::kGraphics, pc::Frame::Kind::kText}) {
      const pc::Frame frame = NoiseFrame(kind, 11);
      for (const int width : widths) {
        const int height = width * 3 / 4 + 1;
        SCOPED_TRACE(testing::Message() << (kind == pc::Frame::Kind::kText ? "text " : "graphics ")
                                        << width << "x" << height);
        const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::vector<std::uint32_t> a(size), b(size);
        xrgb.Scale(frame, width, height, a.data());
        rgba.ScaleRows(frame, width, height, host::PixelFormat::kRgba32, b.data(),
                       static_cast<std::size_t>(width) * 4, SharpScaler::Rows{0, height});
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) {
          const auto* bytes = reinterpret_cast<const std::uint8_t*>(&b[i]);
          const std::uint32_t asXrgb =
              std::uint32_t{bytes[0]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[2];
          wrong += asXrgb != a[i] || bytes[3] != 0xFF;
        }
        EXPECT_EQ(wrong, 0u);
      }
    }
  }
}

TEST(SharpScaler, ABandOfChangedRowsScaledAgainGivesTheWholeNewPicture) {
  struct Case {
    int width, height, from, to;
  };
  const Case cases[] = {
      {960, 720, 0, 0},   {960, 720, 57, 58}, {960, 720, 199, 199}, {1440, 1080, 100, 140},
      {320, 240, 13, 13}, {200, 150, 0, 199}, {200, 150, 91, 91},   {1707, 1280, 198, 199},
  };
  for (const auto kind : {pc::Frame::Kind::kGraphics, pc::Frame::Kind::kText}) {
    const pc::Frame before = NoiseFrame(kind, 3);
    for (const Case& c : cases) {
      // Text frames have twice the rows: the band is taken twice as low.
      const int scaleRows = kind == pc::Frame::Kind::kText ? 2 : 1;
      const int from = c.from * scaleRows, to = c.to * scaleRows + scaleRows - 1;
      SCOPED_TRACE(testing::Message()
                   << (kind == pc::Frame::Kind::kText ? "text " : "graphics ") << c.width << "x"
                   << c.height << " rows " << from << ".." << to);
      pc::Frame after = before;
      std::mt19937 rng(static_cast<std::uint32_t>(from * 31 + to));
      auto& pixels = after.indexed;
      const auto rowBytes = static_cast<std::size_t>(after.width);
      for (std::size_t i = static_cast<std::size_t>(from) * rowBytes;
           i < static_cast<std::size_t>(to + 1) * rowBytes; ++i)
        pixels[i] = static_cast<std::uint8_t>(rng());
      const int pitch = c.width + 3;
      const auto size = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(c.height);
      std::vector<std::uint32_t> updated(size, kGuard), whole(size, kGuard);
      SharpScaler s;
      s.Scale(before, c.width, c.height, updated.data(), pitch);
      const SharpScaler::Rows rows =
          s.ScaleBand(after, c.width, c.height, updated.data(), pitch, from, to);
      SharpScaler().Scale(after, c.width, c.height, whole.data(), pitch);
      EXPECT_TRUE(updated == whole);
      // The rows said to change hold every row that did.
      std::vector<std::uint32_t> old(size, kGuard);
      SharpScaler().Scale(before, c.width, c.height, old.data(), pitch);
      for (int y = 0; y < c.height; ++y) {
        if (y >= rows.first && y < rows.last) continue;
        const auto at = static_cast<long>(y) * pitch;
        ASSERT_TRUE(std::equal(whole.begin() + at, whole.begin() + at + c.width, old.begin() + at))
            << "row " << y << " changed outside " << rows.first << ".." << rows.last;
      }
    }
  }
}

TEST(SharpScaler, AWholeMultipleRepeatsEverySourcePixelExactly) {
  SharpScaler s;
  for (const auto kind : {pc::Frame::Kind::kGraphics, pc::Frame::Kind::kText}) {
    const pc::Frame frame = NoiseFrame(kind, 11);
    for (const int k : {1, 2, 3, 4}) {
      const int w = frame.width * k, h = frame.height * k;
      std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
      s.Scale(frame, w, h, out.data());
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const auto p = SourcePixel(frame, x / k, y / k);
          const std::uint32_t want = (static_cast<std::uint32_t>(p[0]) << 16) |
                                     (static_cast<std::uint32_t>(p[1]) << 8) |
                                     static_cast<std::uint32_t>(p[2]);
          wrong += out[static_cast<std::size_t>(y) * w + x] != want;
        }
      }
      EXPECT_EQ(wrong, 0) << "factor " << k;
    }
  }
}

TEST(FitPicture, TheLargestEven43RectangleCentred) {
  const struct {
    int w, h;
    host::PictureRect rect;
  } fits[] = {
      {1280, 960, {0, 0, 1280, 960}}, {1920, 1080, {240, 0, 1440, 1080}},
      {640, 960, {0, 240, 640, 480}}, {320, 240, {0, 0, 320, 240}},
      {1000, 750, {0, 0, 1000, 750}}, {1002, 750, {0, 0, 1000, 750}},
  };
  for (const auto& c : fits) {
    const host::PictureRect r = host::FitPicture(c.w, c.h);
    EXPECT_EQ(r.x, c.rect.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.rect.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.rect.width) << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.rect.height) << c.w << "x" << c.h;
  }
}

// The recorder's and the screenshots' way: the picture scaled into its 4:3
// rectangle is the window's scaling of it, black around it, the same in
// packed RGB as in XRGB; and bands of the image made at once on threads by
// scalers of their own (as the recorder makes them) are the whole image.
TEST(ScaleIntoPicture, TheWindowsPixelsInTheRectangleBlackAroundInEitherLayoutAndAnyBands) {
  struct Case {
    int width, height;
  };
  const Case sizes[] = {{1280, 960}, {1920, 1080}, {640, 960}, {1002, 750}, {640, 480}, {322, 241}};
  for (const auto kind : {pc::Frame::Kind::kGraphics, pc::Frame::Kind::kText}) {
    const pc::Frame frame = NoiseFrame(kind, 13);
    for (const Case& c : sizes) {
      SCOPED_TRACE(testing::Message() << (kind == pc::Frame::Kind::kText ? "text " : "graphics ")
                                      << c.width << "x" << c.height);
      const host::PictureRect r = host::FitPicture(c.width, c.height);
      std::vector<std::uint32_t> window(static_cast<std::size_t>(r.width) * r.height);
      SharpScaler().Scale(frame, r.width, r.height, window.data());
      const std::vector<std::uint8_t> rgb = host::ScalePicture(frame, c.width, c.height);
      int wrong = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
          const std::uint32_t want =
              inside ? window[static_cast<std::size_t>(y - r.y) * r.width + (x - r.x)] : 0;
          const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * c.width + x) * 3];
          wrong += (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) != want;
        }
      EXPECT_EQ(wrong, 0);
      // XRGB in bands, rows padded; the padding stays untouched.
      const int pitch = c.width + 3;
      for (const int bands : {1, 3, 7}) {
        std::vector<std::uint32_t> xrgb(static_cast<std::size_t>(pitch) * c.height, kGuard);
        std::vector<std::thread> threads;
        for (int b = 0; b < bands; ++b)
          threads.emplace_back([&, b] {
            SharpScaler s;
            s.SetStreamed(b % 2 == 0);
            host::ScaleIntoPicture(s, frame, c.width, c.height, host::PixelFormat::kXrgb32,
                                   xrgb.data(), static_cast<std::size_t>(pitch) * 4,
                                   c.height * b / bands, c.height * (b + 1) / bands);
          });
        for (std::thread& t : threads) t.join();
        int differ = 0, guardsHit = 0;
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < pitch; ++x) {
            const std::uint32_t got = xrgb[static_cast<std::size_t>(y) * pitch + x];
            if (x >= c.width) {
              guardsHit += got != kGuard;
              continue;
            }
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * c.width + x) * 3];
            differ += got != (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
          }
        EXPECT_EQ(differ, 0) << bands << " bands";
        EXPECT_EQ(guardsHit, 0) << bands << " bands";
      }
    }
  }
}

}  // namespace
