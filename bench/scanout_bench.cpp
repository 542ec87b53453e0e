// Host CPU cost of the VGA's scan-out, which runs 70 times a second in a
// window: a mode 13h frame and a 720x400 text frame built into a reused
// Frame, next to a plain 64,000-byte memcpy measured in the same run. The
// counter "xMemcpy" is the time per frame in units of that copy; "frames/s"
// is how many such frames one core could build.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_common.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

constexpr std::size_t kPageBytes = 64000;

template <typename F>
void Measure(benchmark::State& state, F&& f) {
  bench::MemcpySeconds();
  const double perFrame = bench::TimePerCall(state, f);
  state.counters["xMemcpy"] = perFrame / bench::MemcpySeconds();
  state.counters["frames/s"] = 1.0 / perFrame;
}

void BM_Memcpy64000(benchmark::State& state) {
  bench::MemcpyBenchmark(state);
}
BENCHMARK(BM_Memcpy64000);

void BM_ScanOutMode13h(benchmark::State& state) {
  pc::Machine m;
  m.vga().SetMode(pc::Vga::kMode13h);
  std::uint8_t* screen = m.mem().At(pc::seg::kVgaGraphics, 0);
  for (std::size_t i = 0; i < kPageBytes; ++i) screen[i] = static_cast<std::uint8_t>(i * 7);
  pc::Frame frame;
  Measure(state, [&] {
    m.vga().ScanOut(frame);
    benchmark::DoNotOptimize(frame.indexed.data());
  });
}
BENCHMARK(BM_ScanOutMode13h);

// A full screen of varied text: every character and attribute (blinking
// ones too), a preset row scan so that 26 rows show, and the cursor on.
void BM_ScanOutText(benchmark::State& state) {
  pc::Machine m;
  for (std::uint16_t cell = 0; cell < 80 * 26; ++cell) {
    m.mem().Write16(pc::seg::kColourText, static_cast<std::uint16_t>(cell * 2),
                    static_cast<std::uint16_t>((cell * 13) & 0xFFFF));
  }
  m.vga().set_crtc(0x08, 7);
  m.vga().set_crtc(0x0F, 85);
  pc::Frame frame;
  Measure(state, [&] {
    m.vga().ScanOut(frame);
    benchmark::DoNotOptimize(frame.indexed.data());
  });
}
BENCHMARK(BM_ScanOutText);

}  // namespace
