// What the per-frame benchmarks share: a machine with the graphics pages set
// up as after the start-up, and host timing against a plain 64,000-byte copy
// measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/vga_layer.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "program/program.h"

namespace bench {

// The VGA layer, the work page, and a cleared text page.
struct PagesRig {
  PagesRig() {
    gfx::InitVgaLayer(p);
    gfx::AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(gfx::kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    gfx::FillPage(p, p.graphics.textPage, 0);
  }
  pc::Machine m;
  Program p{m};
};

// Seconds per call of f, the best of five timed batches of `calls` calls.
template <typename F>
double BestSecondsPerCall(F&& f, int calls) {
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
      f();
      benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count() / calls);
  }
  return best;
}

// One host memcpy of a 64,000-byte page, measured once per program.
inline double MemcpySeconds() {
  static const double seconds = [] {
    std::vector<std::uint8_t> a(gfx::kPageBytes, 1), b(gfx::kPageBytes, 2);
    return BestSecondsPerCall(
        [&] {
          std::memcpy(b.data(), a.data(), a.size());
          benchmark::DoNotOptimize(b.data());
        },
        2000);
  }();
  return seconds;
}

// Runs f once per iteration of the benchmark's loop, timing only f; returns
// its host seconds per call.
template <typename F>
double TimePerCall(benchmark::State& state, F&& f) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    seconds += d.count();
    benchmark::ClobberMemory();
  }
  return seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// A 64,000-byte memcpy as a benchmark of its own, the yardstick in the table.
inline void MemcpyBenchmark(benchmark::State& state) {
  std::vector<std::uint8_t> a(gfx::kPageBytes, 1), b(gfx::kPageBytes, 2);
  const double perCall = TimePerCall(state, [&] {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  });
  state.counters["xMemcpy"] = perCall / MemcpySeconds();
}

}  // namespace bench
