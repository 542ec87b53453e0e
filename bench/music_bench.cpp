// What one second of the intro's music costs: the player on a machine (ticks
// through the AdLib ports with their delay reads, the FM chip rendering at
// 48 kHz into a sink that drops the samples), against AdPlug with Nuked OPL3
// alone rendering the same second straight into a buffer.
#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <benchmark/benchmark.h>

#include <binstr.h>
#include "music/song_provider.h"

#include <vector>

#include "data/intro_song.h"
#include "music/music_player.h"
#include "pc/audio.h"
#include "pc/fm.h"
#include "pc/machine.h"
#include "program/program.h"

namespace {

constexpr int kRate = 48000;
constexpr double kWarmUpSeconds = 15.0;  // past the song's sparse opening

class DropSink : public pc::AudioSink {
 public:
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    benchmark::DoNotOptimize(interleaved[frames * 2 - 1]);
  }
};

void SecondsCounter(benchmark::State& state) {
  // Seconds of music made per second of wall time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MusicOnMachine(benchmark::State& state, bool withSink) {
  pc::Machine m;
  Program p(m);
  DropSink sink;
  if (withSink) m.fm()->SetAudioSink(&sink);
  music::MusicStart(p, data::introSong);
  m.Wait(pc::Seconds(kWarmUpSeconds));
  for (auto _ : state) m.Wait(pc::Seconds(1.0));
  SecondsCounter(state);
  music::MusicStop(p);
}

void BM_MusicSecondOnMachine(benchmark::State& state) {
  MusicOnMachine(state, true);
}
BENCHMARK(BM_MusicSecondOnMachine)->Unit(benchmark::kMillisecond);

// The same without a sink: the player's ticks and port traffic and the
// machine's own events, no synthesis.
void BM_MusicSecondOnMachineNoSink(benchmark::State& state) {
  MusicOnMachine(state, false);
}
BENCHMARK(BM_MusicSecondOnMachineNoSink)->Unit(benchmark::kMillisecond);

// AdPlug's usual loop: one update per 18.2 Hz tick, the frames of the tick
// rendered in one go.
void BM_AdPlugNukedAloneSecond(benchmark::State& state) {
  CNemuopl opl(kRate);
  ChscPlayer player(&opl);
  if (!player.load("introsng.hsc", music::SongProvider(data::introSong))) {
    state.SkipWithError("the song did not load");
    return;
  }
  std::vector<short> buffer;
  double ticksOwed = 0;   // ticks due, carried between calls
  double framesOwed = 0;  // frames due, carried between ticks
  auto play = [&](double seconds) {
    for (ticksOwed += seconds * player.getrefresh(); ticksOwed >= 1; ticksOwed -= 1) {
      player.update();
      framesOwed += kRate / player.getrefresh();
      const int frames = static_cast<int>(framesOwed);
      framesOwed -= frames;
      buffer.resize(static_cast<std::size_t>(frames) * 2);
      opl.update(buffer.data(), frames);
      benchmark::DoNotOptimize(buffer.data());
    }
  };
  play(kWarmUpSeconds);
  for (auto _ : state) play(1.0);
  SecondsCounter(state);
}
BENCHMARK(BM_AdPlugNukedAloneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
