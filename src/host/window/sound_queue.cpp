#include "host/window/sound_queue.h"

#include <algorithm>

namespace host {

SoundQueue::SoundQueue() : buffer_(kCapacity * 2) {}

void SoundQueue::OnSamples(const std::int16_t* interleaved, std::size_t frames) {
  std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  // The device's clock and the wall clock drift apart slowly. Hold the
  // queue near its target by leaving out, or repeating, one frame in 64
  // while it is more than a device buffer off: the delay stays put and the
  // change is too small to hear. What counts is the sound queued up to the
  // wall clock's moment: the PC makes its sound in bursts ahead of it.
  const auto level = static_cast<std::int64_t>(head - tail) - Lead();
  constexpr auto kTarget = static_cast<std::int64_t>(kQueuedFrames);
  constexpr auto kDevice = static_cast<std::int64_t>(kDeviceFrames);
  const bool tooFull = level > kTarget + kDevice;
  const bool tooEmpty = level + kDevice < kTarget && head > kQueuedFrames;
  // Far too full: the device ran dry while the PC was held up (a stall of
  // the host) and the PC has made up the time since. That much late sound
  // is left out at once, not over seconds: the sound (and the picture that
  // follows it) is back to its usual delay right after the gap.
  if (level > kTarget + 2 * kDevice && leaveOut_ == 0) {
    leaveOut_ = static_cast<std::size_t>(level - kTarget);
  }
  for (std::size_t i = 0; i < frames; ++i) {
    if (leaveOut_ > 0) {
      --leaveOut_;
      continue;
    }
    if (head - tail >= kCapacity) break;
    ++phase_;
    if (tooFull && phase_ % 64 == 0) continue;
    const int copies = tooEmpty && phase_ % 64 == 0 ? 2 : 1;
    for (int c = 0; c < copies && head - tail < kCapacity; ++c) {
      const std::size_t at = (head % kCapacity) * 2;
      buffer_[at] = interleaved[2 * i];
      buffer_[at + 1] = interleaved[2 * i + 1];
      ++head;
    }
  }
  received_ += frames;
  offset_.store(static_cast<std::int64_t>(head) - static_cast<std::int64_t>(received_),
                std::memory_order_release);
  head_.store(head, std::memory_order_release);
}

void SoundQueue::SetLead(pc::Time lead) {
  lead_.store(
      static_cast<std::int64_t>(static_cast<pc::Wide>(lead) * kSampleRate / pc::kPicosPerSecond),
      std::memory_order_relaxed);
}

void SoundQueue::Drain(std::int16_t* out, std::size_t frames, WallClock::time_point now) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  const std::size_t avail = head - tail;
  if (!started_.load(std::memory_order_relaxed)) {
    // Starts once the target is queued up to the wall clock's moment.
    if (static_cast<std::int64_t>(avail) - Lead() < static_cast<std::int64_t>(kQueuedFrames)) {
      std::fill(out, out + frames * 2, 0);
      return;
    }
    started_.store(true, std::memory_order_release);
  }
  const std::int64_t first =
      static_cast<std::int64_t>(tail) - offset_.load(std::memory_order_acquire);
  PublishDrain(now, first);
  if (log_ != nullptr && log_->size() < log_->capacity()) {
    log_->push_back(DrainRecord{now, static_cast<std::size_t>(first)});
  }
  const std::size_t n = std::min(avail, frames);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = ((tail + i) % kCapacity) * 2;
    out[2 * i] = buffer_[at];
    out[2 * i + 1] = buffer_[at + 1];
  }
  std::fill(out + n * 2, out + frames * 2, 0);
  if (n < frames) underruns_.fetch_add(1, std::memory_order_relaxed);
  tail_.store(tail + n, std::memory_order_release);
}

std::optional<SoundQueue::WallClock::time_point> SoundQueue::HeardAt(std::int64_t frame) const {
  for (;;) {
    const std::uint64_t seq = drainSeq_.load(std::memory_order_acquire);
    if (seq == 0) return std::nullopt;
    if (seq % 2 != 0) continue;  // being written
    const std::int64_t whenNs = drainWhenNs_.load(std::memory_order_relaxed);
    const std::int64_t first = drainFirst_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (drainSeq_.load(std::memory_order_relaxed) != seq) continue;
    return WallClock::time_point(std::chrono::nanoseconds(
        whenNs +
        (frame - first + static_cast<std::int64_t>(kDeviceFrames)) * 1000000000 / kSampleRate));
  }
}

std::int64_t SoundQueue::Lead() const {
  return std::max<std::int64_t>(0, lead_.load(std::memory_order_relaxed));
}

void SoundQueue::PublishDrain(WallClock::time_point when, std::int64_t first) {
  const std::uint64_t seq = drainSeq_.load(std::memory_order_relaxed);
  drainSeq_.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  drainWhenNs_.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count(),
      std::memory_order_relaxed);
  drainFirst_.store(first, std::memory_order_relaxed);
  drainSeq_.store(seq + 2, std::memory_order_release);
}

}  // namespace host
