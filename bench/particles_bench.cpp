// Host CPU time of the particle text: one step of 64 particles in flight, and
// the spawning of a whole line of text without its bar frames.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "data/big_font.h"
#include "data/intro_lines.h"
#include "gfx/particles.h"
#include "program/program.h"

namespace {

struct Rig : bench::PagesRig {
  Rig() { gfx::InitParticles(p); }
};

void NoFrame(Program&) {}

// Fills the ring with 64 particles that each have `steps` steps to go.
void FillRing(Program& p, std::uint16_t steps) {
  for (int i = 1; i <= 64; ++i) {
    gfx::Particle q{};
    q.posX = static_cast<std::uint16_t>((10 + 4 * i) * 64);
    q.posY = 150 * 64;
    q.stepX = -1;
    q.stepY = 60;
    q.inFlight = 1;
    q.particleColour = 5;
    q.stepsLeft = steps;
    gfx::WriteParticle(p, i, q);
  }
}

void BM_StepParticles64InFlight(benchmark::State& state) {
  Rig rig;
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      FillRing(rig.p, 64);
      left = 64;
      state.ResumeTiming();
    }
    gfx::StepParticles(rig.p, 64, 0);
    --left;
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_StepParticles64InFlight);

// Line 13, "GOODS EVERY FUCKNG", 18 characters, on row 3; bar frames left out.
void BM_SpawnLineWithoutFrames(benchmark::State& state) {
  Rig rig;
  const data::PString& line = data::IntroLine(13);
  std::int64_t births = 0;  // one per lit pixel of the line
  for (int i = 1; i <= line.length(); ++i)
    for (std::size_t r = 1; r <= 16; ++r)
      for (std::size_t c = 1; c <= 16; ++c)
        births += data::GlyphPixel(line.at1(static_cast<std::size_t>(i)), c, r) != 0;
  for (auto _ : state) {
    for (int i = 1; i <= line.length(); ++i) {
      gfx::SpawnGlyphPixels(rig.p, static_cast<std::uint8_t>(line.at1(static_cast<std::size_t>(i))),
                            51, static_cast<std::int16_t>(17 * (i - 1) + 7), NoFrame);
      rig.p.particles.spawnAngleUp = !rig.p.particles.spawnAngleUp;
    }
  }
  state.SetItemsProcessed(state.iterations() * births);
  state.counters["births"] = static_cast<double>(births);
}
BENCHMARK(BM_SpawnLineWithoutFrames)->Unit(benchmark::kMillisecond);

}  // namespace
