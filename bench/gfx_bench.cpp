// Host CPU cost of the per-frame graphics work: a plasma frame and a whole
// bar frame, against a plain copy of one 64000-byte page (the layer's
// CopyPage and a bare memcpy) measured in the same run. The ratios appear as
// counters: "xMemcpy" and "xCopyPage" are the benchmark's time per frame in
// units of one such copy.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "gfx/level_bars.h"
#include "gfx/plasma.h"
#include "gfx/vga_layer.h"
#include "program/program.h"

namespace {

// The graphics as after the start-up: both pages, bar positions, plasma
// tables, text on the text page and all bars standing.
struct Rig : bench::PagesRig {
  Rig() {
    std::uint8_t* text = m.mem().At(p.graphics.textPage, 0);
    for (int y = 40; y < 120; ++y) {
      for (int x = 20; x < 300; x += 3) text[y * 320 + x] = 5;
    }
    for (int i = 1; i <= 9; ++i) p.graphics.barX[i] = static_cast<std::int16_t>(50 + 20 * i);
    gfx::InitPlasma(p);
    p.music.musicInfo.channelLevel = {15, 12, 9, 6, 3, 0, 255, 7, 14};
  }
};

double CopyPageSeconds() {
  static const double seconds = [] {
    Rig rig;
    return bench::BestSecondsPerCall(
        [&] { gfx::CopyPage(rig.p, rig.p.vgaLayer.workPage, gfx::screen); }, 400);
  }();
  return seconds;
}

template <typename F>
void Measure(benchmark::State& state, F&& f) {
  bench::MemcpySeconds();
  CopyPageSeconds();
  const double perFrame = bench::TimePerCall(state, f);
  state.counters["xMemcpy"] = perFrame / bench::MemcpySeconds();
  state.counters["xCopyPage"] = perFrame / CopyPageSeconds();
}

void BM_Memcpy64000(benchmark::State& state) {
  bench::MemcpyBenchmark(state);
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
