// Host CPU cost of the window's sharp scaler, which runs once for every
// picture the window shows (70 a second): a mode 13h frame and a 720x400
// text frame scaled into a 4:3 area of window-sized XRGB pixels. The counter
// "ms_per_s" is what 70 such pictures a second cost one core. The scaler
// streams whole rows past the cache, as the window's pixels are read next by
// the display server; here, where the same small buffer is written again
// and again, plain stores that stay in the cache would look faster.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/scaling/sharp_scale.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace {

constexpr double kFramesPerSecond = 70.086;

pc::Frame GraphicsFrame() {
  pc::Frame f;
  f.kind = pc::Frame::Kind::kGraphics;
  f.width = 320;
  f.height = 200;
  f.indexed.resize(320 * 200);
  for (std::size_t i = 0; i < f.indexed.size(); ++i)
    f.indexed[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < 256; ++i)
    f.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i & 63),
                                              static_cast<std::uint8_t>((i >> 1) & 63),
                                              static_cast<std::uint8_t>((i >> 2) & 63)};
  return f;
}

pc::Frame TextFrame() {
  pc::Frame f;
  f.kind = pc::Frame::Kind::kText;
  f.width = 720;
  f.height = 400;
  f.indexed.resize(720 * 400);
  for (std::size_t i = 0; i < f.indexed.size(); ++i)
    f.indexed[i] = pc::kTextColourToDac[(i * 13 + i / 720) % 16];
  for (int i = 0; i < 256; ++i)
    f.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>((i * 5) & 63),
                                              static_cast<std::uint8_t>((i * 3) & 63),
                                              static_cast<std::uint8_t>(i & 63)};
  return f;
}

// Scale N: the window's default size for that scale, the picture at 4:3;
// with the widest vector instructions of this processor (1) or those of
// every x86-64 (0).
void ScaleInto(benchmark::State& state, const pc::Frame& frame) {
  const int scale = static_cast<int>(state.range(0));
  const int w = 320 * scale, h = 240 * scale;
  std::vector<std::uint32_t> window(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  host::SharpScaler scaler(state.range(1) != 0 ? host::SharpScaler::Vectors::kWidest
                                               : host::SharpScaler::Vectors::kBaseline);
  for (auto _ : state) {
    scaler.Scale(frame, w, h, window.data(), w);
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
  // Seconds per picture times 70,086 pictures per thousand seconds.
  state.counters["ms_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / (kFramesPerSecond * 1000),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SharpScaleGraphics(benchmark::State& state) {
  ScaleInto(state, GraphicsFrame());
}
BENCHMARK(BM_SharpScaleGraphics)->ArgsProduct({{1, 2, 3}, {1, 0}})->Unit(benchmark::kMicrosecond);

void BM_SharpScaleText(benchmark::State& state) {
  ScaleInto(state, TextFrame());
}
BENCHMARK(BM_SharpScaleText)->ArgsProduct({{1, 2, 3}, {1, 0}})->Unit(benchmark::kMicrosecond);

// The conversion of a whole frame to XRGB at its own size, as the display
// server's way of scaling writes it into the image it sends.
void ConvertFrame(benchmark::State& state, const pc::Frame& frame) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(frame.width) *
                                 static_cast<std::size_t>(frame.height));
  std::uint32_t lut[256];
  for (auto _ : state) {
    host::PaletteToXrgb(frame, lut);
    host::FrameToXrgbStreamed(frame, lut, out.data(), static_cast<std::size_t>(frame.width));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
void BM_FrameToXrgbGraphics(benchmark::State& state) {
  ConvertFrame(state, GraphicsFrame());
}
BENCHMARK(BM_FrameToXrgbGraphics)->Unit(benchmark::kMicrosecond);
void BM_FrameToXrgbText(benchmark::State& state) {
  ConvertFrame(state, TextFrame());
}
BENCHMARK(BM_FrameToXrgbText)->Unit(benchmark::kMicrosecond);

}  // namespace
