// What one second of the intro's music costs: the player on a machine (ticks
// through the AdLib ports with their delay reads, the FM chip rendering at
// 48 kHz into a sink that drops the samples), against AdPlug with Nuked OPL3
// alone rendering the same second straight into a buffer, as fast as it can
// and in real time.
#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <benchmark/benchmark.h>

#include <binstr.h>
#include "music/song_provider.h"

#include <algorithm>
#include <chrono>
#include <thread>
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

// AdPlug with Nuked OPL3 playing the song into a buffer: one player update
// per tick, the frames of each tick rendered in pieces of at most
// `pieceFrames`, `beforePiece` called with the frames made so far.
class AdPlugAlone {
 public:
  bool Load() { return player_.load("introsng.hsc", music::SongProvider(data::introSong)); }

  template <typename BeforePiece>
  void Play(double seconds, int pieceFrames, BeforePiece beforePiece) {
    for (ticksOwed_ += seconds * player_.getrefresh(); ticksOwed_ >= 1; ticksOwed_ -= 1) {
      player_.update();
      framesOwed_ += kRate / player_.getrefresh();
      int frames = static_cast<int>(framesOwed_);
      framesOwed_ -= frames;
      while (frames > 0) {
        const int piece = std::min(frames, pieceFrames);
        beforePiece(made_);
        buffer_.resize(static_cast<std::size_t>(piece) * 2);
        opl_.update(buffer_.data(), piece);
        benchmark::DoNotOptimize(buffer_.data());
        made_ += piece;
        frames -= piece;
      }
    }
  }

 private:
  CNemuopl opl_{kRate};
  ChscPlayer player_{&opl_};
  std::vector<short> buffer_;
  double ticksOwed_ = 0;   // ticks due, carried between calls
  double framesOwed_ = 0;  // frames due, carried between ticks
  std::int64_t made_ = 0;  // frames rendered so far
};

// AdPlug's usual loop: the frames of each 18.2 Hz tick rendered in one go,
// as fast as the host can.
void BM_AdPlugNukedAloneSecond(benchmark::State& state) {
  AdPlugAlone alone;
  if (!alone.Load()) {
    state.SkipWithError("the song did not load");
    return;
  }
  const auto atOnce = [](std::int64_t) {};
  alone.Play(kWarmUpSeconds, 1 << 20, atOnce);
  for (auto _ : state) alone.Play(1.0, 1 << 20, atOnce);
  SecondsCounter(state);
}
BENCHMARK(BM_AdPlugNukedAloneSecond)->Unit(benchmark::kMillisecond);

// The same sound made as it is heard, the way a real-time player paces its
// synthesis: 5 ms at a time, sleeping until a piece's time whenever it is
// more than 4 ms ahead of the wall clock. On a host whose cores slow down or lose
// their caches while idle, the same work costs more CPU time this way than
// in the loop above.
void BM_AdPlugNukedRealTimeSecond(benchmark::State& state) {
  AdPlugAlone alone;
  if (!alone.Load()) {
    state.SkipWithError("the song did not load");
    return;
  }
  alone.Play(kWarmUpSeconds, 1 << 20, [](std::int64_t) {});
  const auto lead = std::chrono::milliseconds(4);
  const auto start = std::chrono::steady_clock::now();
  std::int64_t first = -1;  // the first frame made in real time
  const auto inRealTime = [&](std::int64_t made) {
    if (first < 0) first = made;
    const auto due = start + std::chrono::microseconds((made - first) * 1000000 / kRate);
    if (due > std::chrono::steady_clock::now() + lead) std::this_thread::sleep_until(due);
  };
  for (auto _ : state) alone.Play(1.0, kRate / 200, inRealTime);
}
BENCHMARK(BM_AdPlugNukedRealTimeSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
