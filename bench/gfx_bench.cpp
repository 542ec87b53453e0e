// Host CPU cost of the per-frame graphics work: a plasma frame and a whole
// bar frame, against a plain copy of one 64000-byte page (the layer's
// CopyPage and a bare memcpy) measured in the same run. The ratios appear as
// counters: "xMemcpy" and "xCopyPage" are the benchmark's time per frame in
// units of one such copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "gfx/level_bars.h"
#include "gfx/plasma.h"
#include "gfx/vga_layer.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "program/program.h"

namespace {

// The graphics set up as after the start-up: both pages, bar positions,
// plasma tables, text on the text page and all bars standing.
struct Rig {
  Rig() {
    gfx::InitVgaLayer(p);
    gfx::AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(gfx::kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    gfx::FillPage(p, p.graphics.textPage, 0);
    std::uint8_t* text = m.mem().At(p.graphics.textPage, 0);
    for (int y = 40; y < 120; ++y) {
      for (int x = 20; x < 300; x += 3) text[y * 320 + x] = 5;
    }
    for (int i = 1; i <= 9; ++i) p.graphics.barX[i] = static_cast<std::int16_t>(50 + 20 * i);
    gfx::InitPlasma(p);
    p.music.musicInfo.channelLevel = {15, 12, 9, 6, 3, 0, 255, 7, 14};
  }
  pc::Machine m;
  Program p{m};
};

// Seconds per call of f, the best of a few timed batches.
template <typename F>
double SecondsPerCall(F&& f) {
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    constexpr int kCalls = 400;
    for (int i = 0; i < kCalls; ++i) f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count() / kCalls);
  }
  return best;
}

struct CopyCost {
  double memcpySeconds, copyPageSeconds;
};

const CopyCost& Baseline() {
  static const CopyCost cost = [] {
    Rig rig;
    std::vector<std::uint8_t> a(gfx::kPageBytes, 1), b(gfx::kPageBytes, 2);
    CopyCost c;
    c.memcpySeconds = SecondsPerCall([&] {
      std::memcpy(b.data(), a.data(), a.size());
      benchmark::DoNotOptimize(b.data());
      benchmark::ClobberMemory();
    });
    c.copyPageSeconds =
        SecondsPerCall([&] { gfx::CopyPage(rig.p, rig.p.vgaLayer.workPage, gfx::screen); });
    return c;
  }();
  return cost;
}

void Report(benchmark::State& state, double seconds) {
  const double perFrame = seconds / static_cast<double>(state.iterations());
  state.counters["xMemcpy"] = perFrame / Baseline().memcpySeconds;
  state.counters["xCopyPage"] = perFrame / Baseline().copyPageSeconds;
}

template <typename F>
void Measure(benchmark::State& state, F&& f) {
  Baseline();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    seconds += d.count();
    benchmark::ClobberMemory();
  }
  Report(state, seconds);
}

void BM_Memcpy64000(benchmark::State& state) {
  std::vector<std::uint8_t> a(gfx::kPageBytes, 1), b(gfx::kPageBytes, 2);
  Measure(state, [&] {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  });
}
BENCHMARK(BM_Memcpy64000);

void BM_CopyPage(benchmark::State& state) {
  Rig rig;
  Measure(state, [&] { gfx::CopyPage(rig.p, rig.p.vgaLayer.workPage, gfx::screen); });
}
BENCHMARK(BM_CopyPage);

void BM_RenderPlasmaFrame(benchmark::State& state) {
  Rig rig;
  Measure(state, [&] { gfx::RenderPlasmaFrame(rig.p); });
}
BENCHMARK(BM_RenderPlasmaFrame);

// Includes the wait for the retrace, which costs host time only for the
// polling the machine cannot skip.
void BM_DrawBarFrame(benchmark::State& state) {
  Rig rig;
  Measure(state, [&] { gfx::DrawBarFrame(rig.p); });
}
BENCHMARK(BM_DrawBarFrame);

}  // namespace
