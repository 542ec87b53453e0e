// The sound on its way from the PC to the audio device: a single-producer,
// single-consumer queue of stereo frames that the PC's clock fills and the
// device's thread drains, held at a steady delay, and the device's clock as
// it is heard: when a frame of the chip's stream comes out of the speakers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/audio.h"
#include "pc/fm.h"
#include "pc/time.h"

namespace host {

class SoundQueue : public pc::AudioSink {
 public:
  using WallClock = std::chrono::steady_clock;

  // The rate the FM chip makes its sound at.
  static constexpr int kSampleRate = pc::Fm::kDefaultSampleRate;
  static constexpr std::size_t kDeviceFrames = 480;  // the device's buffer: 10 ms
  // Frames kept queued ahead of the device: with the device's own buffer
  // this makes the sound about two display frames late (the picture is held
  // back as long, so both agree).
  static constexpr std::size_t kQueuedFrames = 890;
  static constexpr std::size_t kCapacity = 16384;

  SoundQueue();

  // The producer: the chip's frames as it makes them. While the queue is
  // more than a device buffer off its target, one frame in 64 is left out
  // or repeated; more than two device buffers over it, the excess is left
  // out at once.
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override;
  // How far the producer is ahead of the wall clock: the sound it has queued
  // up to the wall clock's moment is what the target counts.
  void SetLead(pc::Time lead);

  // The device's thread: fills `frames` stereo frames of `out` at `now`.
  // Silence until the target is queued; after that, silence only for what
  // is missing (an underrun).
  void Drain(std::int16_t* out, std::size_t frames, WallClock::time_point now);

  // When frame `frame` of the chip's stream is heard: the device plays what
  // it takes after the buffer it holds, at its rate, from the last time it
  // took some. None before the sound has started.
  std::optional<WallClock::time_point> HeardAt(std::int64_t frame) const;

  std::uint64_t underruns() const { return underruns_.load(); }

  // For measuring when sound is heard: when each drain took which frame.
  struct DrainRecord {
    WallClock::time_point when;
    std::size_t first;  // about the first frame taken, counted as the chip made them
  };
  // Records every drain into `log` up to its capacity (set before the
  // device starts).
  void LogDrains(std::vector<DrainRecord>* log) { log_ = log; }

 private:
  std::int64_t Lead() const;
  void PublishDrain(WallClock::time_point when, std::int64_t first);

  std::vector<std::int16_t> buffer_;
  std::atomic<std::size_t> head_{0}, tail_{0};
  std::atomic<std::uint64_t> underruns_{0};
  std::size_t phase_ = 0, received_ = 0;  // producer only
  std::size_t leaveOut_ = 0;              // frames of a backlog still to be left out
  std::atomic<std::int64_t> offset_{0};   // queue index minus stream index, as last produced
  std::atomic<bool> started_{false};
  std::vector<DrainRecord>* log_ = nullptr;
  std::atomic<std::int64_t> lead_{0};  // frames the producer is ahead of the wall clock
  // The last drain, for HeardAt: written by the device's thread under a
  // sequence count (odd while being written).
  std::atomic<std::uint64_t> drainSeq_{0};
  std::atomic<std::int64_t> drainWhenNs_{0}, drainFirst_{0};
};

}  // namespace host
