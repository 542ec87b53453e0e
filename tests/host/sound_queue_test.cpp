// The queue between the PC's sound and the audio device: when it starts,
// what comes out, how it holds its delay, and when a frame is heard.
#include "host/window/sound_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using host::SoundQueue;
using Clock = SoundQueue::WallClock;
using namespace std::chrono_literals;

constexpr std::size_t kDevice = SoundQueue::kDeviceFrames;
constexpr std::size_t kTarget = SoundQueue::kQueuedFrames;

// A producer whose frames carry their stream index, plus one (0 is
// silence): every frame that comes out says which one it is.
class Producer {
 public:
  explicit Producer(SoundQueue& q) : q_(q) {}
  void Make(std::size_t frames) {
    std::vector<std::int16_t> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i, ++next_) {
      v[2 * i] = static_cast<std::int16_t>(next_ + 1);
      v[2 * i + 1] = static_cast<std::int16_t>(-(next_ + 1));
    }
    q_.OnSamples(v.data(), frames);
  }
  std::int64_t made() const { return next_; }

 private:
  SoundQueue& q_;
  std::int64_t next_ = 0;
};

// One device buffer drained at `when`: the stream index of each frame, -1
// for silence.
std::vector<int> DrainOnce(SoundQueue& q, Clock::time_point when) {
  std::vector<std::int16_t> out(kDevice * 2, 7);
  q.Drain(out.data(), kDevice, when);
  std::vector<int> frames;
  for (std::size_t i = 0; i < kDevice; ++i) {
    EXPECT_EQ(out[2 * i], -out[2 * i + 1]);
    frames.push_back(out[2 * i] - 1);
  }
  return frames;
}

// A lead of exactly `frames` frames.
pc::Time LeadOf(std::int64_t frames) {
  return (frames * pc::kPicosPerSecond + SoundQueue::kSampleRate - 1) / SoundQueue::kSampleRate;
}

const Clock::time_point kT0 = Clock::time_point(100s);

TEST(SoundQueue, StartsOnceTheTargetIsQueuedUpToTheWallClock) {
  struct Case {
    std::size_t queued;
    std::int64_t leadFrames;  // how far the producer is ahead of the wall clock
    bool starts;
  };
  for (const Case c : {Case{kTarget - 1, 0, false}, Case{kTarget, 0, true},
                       Case{kTarget + 299, 300, false}, Case{kTarget + 300, 300, true}}) {
    SCOPED_TRACE("queued " + std::to_string(c.queued) + " lead " + std::to_string(c.leadFrames));
    SoundQueue q;
    Producer p(q);
    q.SetLead(LeadOf(c.leadFrames));
    p.Make(c.queued);
    EXPECT_FALSE(q.HeardAt(0).has_value());
    const std::vector<int> out = DrainOnce(q, kT0);
    if (!c.starts) {
      EXPECT_EQ(out, std::vector<int>(kDevice, -1));
      EXPECT_FALSE(q.HeardAt(0).has_value());
      continue;
    }
    for (std::size_t i = 0; i < kDevice; ++i) ASSERT_EQ(out[i], static_cast<int>(i));
    EXPECT_EQ(q.underruns(), 0u);
  }
}

TEST(SoundQueue, AFrameIsHeardAfterTheDevicesBufferAtItsRate) {
  SoundQueue q;
  Producer p(q);
  p.Make(4 * kDevice);
  DrainOnce(q, kT0);
  // Taken at T0, frame 0 plays once the buffer the device holds has: 10 ms.
  EXPECT_EQ(q.HeardAt(0), kT0 + 10ms);
  EXPECT_EQ(q.HeardAt(48), kT0 + 11ms);
  EXPECT_EQ(q.HeardAt(960), kT0 + 30ms);
  // A late drain moves the clock: what it took is heard from then on.
  DrainOnce(q, kT0 + 13ms);
  EXPECT_EQ(q.HeardAt(480), kT0 + 23ms);
  EXPECT_EQ(q.HeardAt(960), kT0 + 33ms);
}

TEST(SoundQueue, AnUnderrunIsSilenceAndLosesNothing) {
  SoundQueue q;
  Producer p(q);
  p.Make(kTarget);
  DrainOnce(q, kT0);
  const std::vector<int> second = DrainOnce(q, kT0 + 10ms);  // 410 frames left of 890
  EXPECT_EQ(q.underruns(), 1u);
  for (std::size_t i = 0; i < kTarget - kDevice; ++i)
    ASSERT_EQ(second[i], 480 + static_cast<int>(i));
  for (std::size_t i = kTarget - kDevice; i < kDevice; ++i) ASSERT_EQ(second[i], -1);
  // What comes next follows on, and is heard when its drain says.
  p.Make(kDevice);
  const std::vector<int> third = DrainOnce(q, kT0 + 20ms);
  EXPECT_EQ(third[0], static_cast<int>(kTarget));
  EXPECT_EQ(q.HeardAt(kTarget), kT0 + 30ms);
}

// A started queue holding `level` frames, its producer `leadFrames` ahead of
// the wall clock, is given 512 more: the delay is held by one frame in 64
// left out (or repeated) while more (or less) than a device buffer is queued
// past the target up to the wall clock's moment.
struct Drift {
  std::size_t level;
  std::int64_t leadFrames;
  int change;  // -1: one in 64 left out, +1: one in 64 twice, 0: none
};

TEST(SoundQueue, HoldsItsDelayByOneFrameIn64CountingOnlyWhatIsDue) {
  for (const Drift d : {Drift{kTarget, 0, 0}, Drift{kTarget + kDevice + 1, 0, -1},
                        Drift{kTarget + kDevice + 1, 200, 0}, Drift{kTarget - kDevice - 1, 0, +1},
                        Drift{kTarget + 500 - kDevice - 1, 500, +1}}) {
    SCOPED_TRACE("level " + std::to_string(d.level) + " lead " + std::to_string(d.leadFrames));
    SoundQueue q;
    Producer p(q);
    p.Make(kTarget + kDevice);
    DrainOnce(q, kT0);  // started; kTarget left
    if (d.level > kTarget) p.Make(d.level - kTarget);
    if (d.level < kTarget) {
      // Take the difference out through a drain of its own size.
      std::vector<std::int16_t> out((kTarget - d.level) * 2);
      q.Drain(out.data(), kTarget - d.level, kT0 + 5ms);
    }
    q.SetLead(LeadOf(d.leadFrames));
    constexpr std::size_t kMore = 64 * 8;
    p.Make(kMore);
    // Everything queued now comes out; count how many frames the last
    // kMore made became.
    std::vector<int> all;
    for (int i = 0; i < 8; ++i) {
      for (const int f : DrainOnce(q, kT0 + 10ms * (i + 1))) {
        if (f >= 0) all.push_back(f);
      }
    }
    const int lastMade = static_cast<int>(p.made()) - 1;
    int made = 0;
    for (const int f : all) made += f > lastMade - static_cast<int>(kMore) && f <= lastMade;
    EXPECT_EQ(made, static_cast<int>(kMore) + 8 * d.change);
  }
}

// The device ran dry while the PC was held up, and the PC has since made up
// the time: a backlog of late sound. The next frames that much are left out,
// and a little later the delay is back to its target (over seconds with one
// frame in 64 alone).
TEST(SoundQueue, ABacklogAfterAStallIsLeftOutAtOnce) {
  SoundQueue q;
  Producer p(q);
  p.Make(kTarget + kDevice);
  DrainOnce(q, kT0);
  p.Make(3 * kDevice);  // kTarget + 3 buffers queued
  std::vector<int> heard;
  for (int i = 0; i < 10; ++i) {
    p.Make(kDevice);
    for (const int f : DrainOnce(q, kT0 + 10ms * (i + 1))) heard.push_back(f);
  }
  EXPECT_EQ(q.underruns(), 0u);
  // What is still queued is the delay now.
  std::size_t queued = 0;
  for (int i = 0; i < 10; ++i) {
    for (const int f : DrainOnce(q, kT0 + 1s + 10ms * i)) queued += f >= 0;
  }
  EXPECT_GE(queued, kTarget - kDevice);
  EXPECT_LE(queued, kTarget + kDevice);
  // One jump, forward, and no silence on the way.
  int jumps = 0;
  for (std::size_t i = 1; i < heard.size(); ++i) {
    ASSERT_GT(heard[i], heard[i - 1]);
    jumps += heard[i] != heard[i - 1] + 1;
  }
  EXPECT_EQ(jumps, 1);
}

}  // namespace
