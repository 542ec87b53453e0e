// What the recorder does to every displayed frame before the encoder sees it,
// at the default recording size: the sharp scaling to 1280x960 XRGB (what
// FFV1 takes as it is), and the conversion of that to 4:2:0 for H.264. All
// on one thread here (the recorder splits each picture into bands).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/capture/rgb_to_yuv.h"
#include "host/scaling/sharp_scale.h"

namespace {

constexpr int kOutWidth = 1280, kOutHeight = 960;

// A frame of noise of the given size: every pixel differs from its
// neighbours, as the plasma's do.
pc::Frame Noise(int w, int h) {
  pc::Frame f;
  f.kind = w == 720 ? pc::Frame::Kind::kText : pc::Frame::Kind::kGraphics;
  f.width = w;
  f.height = h;
  f.indexed.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::uint32_t x = 12345;
  for (std::uint8_t& c : f.indexed) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<std::uint8_t>(x >> 24);
  }
  for (pc::Rgb6& c : f.palette) {
    x = x * 1664525u + 1013904223u;
    c = {static_cast<std::uint8_t>(x >> 26), static_cast<std::uint8_t>(x >> 20 & 63),
         static_cast<std::uint8_t>(x >> 14 & 63)};
  }
  return f;
}

void BM_RecordScale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const pc::Frame frame = Noise(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(kOutWidth) * kOutHeight);
  host::SharpScaler scaler;
  scaler.SetStreamed(false);
  for (auto _ : state) {
    host::ScaleIntoPicture(scaler, frame, kOutWidth, kOutHeight, host::PixelFormat::kXrgb32,
                           out.data(), kOutWidth * 4, 0, kOutHeight);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RecordScale)->Args({320, 200})->Args({720, 400})->Unit(benchmark::kMicrosecond);

// The conversion of a scaled frame (noise at 320x200 or 720x400 through the
// scaler, so with the rows a real frame repeats), and of noise at 1280x960
// itself, where no row repeats.
void BM_XrgbToYuv420(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<std::uint32_t> xrgb(static_cast<std::size_t>(kOutWidth) * kOutHeight);
  if (w != kOutWidth) {
    host::SharpScaler scaler;
    host::ScaleIntoPicture(scaler, Noise(w, h), kOutWidth, kOutHeight, host::PixelFormat::kXrgb32,
                           xrgb.data(), kOutWidth * 4, 0, kOutHeight);
  } else {
    std::uint32_t x = 54321;
    for (std::uint32_t& p : xrgb) {
      x = x * 1664525u + 1013904223u;
      p = x >> 8;
    }
  }
  std::vector<std::uint8_t> y(static_cast<std::size_t>(kOutWidth) * kOutHeight);
  std::vector<std::uint8_t> cb(y.size() / 4), cr(y.size() / 4);
  const host::Yuv420Planes planes{y.data(), cb.data(), cr.data(), kOutWidth, kOutWidth / 2};
  for (auto _ : state) {
    host::XrgbToYuv420(xrgb.data(), kOutWidth, kOutWidth, 0, kOutHeight / 2, planes);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_XrgbToYuv420)
    ->Args({320, 200})
    ->Args({720, 400})
    ->Args({kOutWidth, kOutHeight})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
