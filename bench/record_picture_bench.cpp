// What the recorder does to every displayed frame before the encoder sees it,
// at the default recording size: the frame through its palette to RGB, the
// sharp scaling to 1280x960, and the conversion to 4:2:0 for H.264. All on
// one thread here (the recorder splits each step into bands).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/capture/rgb_to_yuv.h"
#include "host/scaling/picture_scaler.h"

namespace {

constexpr int kOutWidth = 1280, kOutHeight = 960;

// A noisy RGB picture of the given size: every pixel differs from its
// neighbours, as the plasma's do.
std::vector<std::uint8_t> Noise(int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  std::uint32_t x = 12345;
  for (std::uint8_t& c : rgb) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<std::uint8_t>(x >> 24);
  }
  return rgb;
}

void BM_RecordScale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> rgb = Noise(w, h);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kOutWidth) * kOutHeight * 3);
  host::PictureScaler scaler;
  for (auto _ : state) {
    scaler.Scale(rgb.data(), w, h, kOutWidth, kOutHeight, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RecordScale)->Args({320, 200})->Args({720, 400})->Unit(benchmark::kMicrosecond);

// The conversion of a scaled frame (noise at 320x200 or 720x400 through the
// scaler, so with the rows a real frame repeats), and of noise at 1280x960
// itself, where no row repeats.
void BM_RgbToYuv420(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<std::uint8_t> rgb = Noise(kOutWidth, kOutHeight);
  if (w != kOutWidth) rgb = host::ScalePicture(Noise(w, h).data(), w, h, kOutWidth, kOutHeight);
  std::vector<std::uint8_t> y(static_cast<std::size_t>(kOutWidth) * kOutHeight);
  std::vector<std::uint8_t> cb(y.size() / 4), cr(y.size() / 4);
  const host::Yuv420Planes planes{y.data(), cb.data(), cr.data(), kOutWidth, kOutWidth / 2};
  for (auto _ : state) {
    host::RgbToYuv420(rgb.data(), kOutWidth, 0, kOutHeight / 2, planes);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_RgbToYuv420)
    ->Args({320, 200})
    ->Args({720, 400})
    ->Args({kOutWidth, kOutHeight})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
