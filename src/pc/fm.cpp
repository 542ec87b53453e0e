#include "pc/fm.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "pc/audio.h"
#include "pc/machine.h"

namespace pc {

namespace {

// Frames rendered per call of the synthesiser.
constexpr int kChunkFrames = 1024;

constexpr bool IsTimerRegister(std::uint8_t index) {
  return index >= 0x02 && index <= 0x04;
}

// Registers of a channel (0..8) and of an operator (by its offset).
constexpr std::uint8_t kFrequencyLow = 0xA0;
constexpr std::uint8_t kKeyBlockFrequencyHigh = 0xB0;  // key on: bit 5, frequency: bits 0..1
constexpr std::uint8_t kKeyOn = 0x20;
constexpr std::uint8_t kFrequencyHighBits = 0x03;
constexpr std::uint8_t kRhythm = 0xBD;  // rhythm mode: bit 5
constexpr std::uint8_t kRhythmOn = 0x20;
constexpr std::uint8_t kSustainRelease = 0x80;  // release rate: bits 0..3
constexpr std::uint8_t kReleaseRateBits = 0x0F;
constexpr int kChannels = 9;
constexpr int kFirstRhythmChannel = 6;  // 6..8 play the drums in rhythm mode
// The offsets of a channel's modulator; its carrier's is 3 more.
constexpr std::array<std::uint8_t, kChannels> kModulatorOffset = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                  0x0A, 0x10, 0x11, 0x12};
constexpr std::uint8_t kCarrierOffset = 3;

constexpr bool IsKeyRegister(std::uint8_t index) {
  return index >= kKeyBlockFrequencyHigh && index < kKeyBlockFrequencyHigh + kChannels;
}

// The emulator runs at the chip's own rate (its 14.318 MHz clock / 288) and
// resamples to the output rate; it applies buffered writes at most one per
// two of its own samples.
constexpr std::int64_t kChipRate = 49716;
constexpr std::int64_t kWriteSpacingSteps = 2;

// Output frames by which `steps` samples of the chip have all been made.
std::int64_t StepsToFrames(std::int64_t steps, int rate) {
  return steps * rate / kChipRate + 2;
}

// Frames to render so that `writes` buffered writes have all landed.
std::int64_t SettleFrames(int writes, int rate) {
  return StepsToFrames(static_cast<std::int64_t>(writes) * kWriteSpacingSteps + 2, rate);
}

// The longest time, in chip samples, that an envelope released at release
// rate `rr` (1..15) takes to reach full attenuation, whatever its level: the
// attenuation rises by one at a time, 511 times at most, at the rate 4 x rr
// (key scaling only makes it faster). Up to rate 12 the slowest pattern of
// the envelope generator moves once every 2^(13 - rr) samples; from 13 on it
// moves at every sample. One more sample turns the envelope off.
std::int64_t ReleaseSteps(int rr) {
  constexpr std::int64_t kLevels = 512;
  return (rr <= 12 ? kLevels << (13 - rr) : kLevels) + 1;
}

// Once every envelope is off, every operator outputs 0 or -1 (by the sign
// of its phase and of what modulates it, in the OPL2's four waveforms; the
// chip's second bank of operators, never written, outputs 0) and the phases
// stand still at frequency zero, so a channel is a system of at most four
// states (its modulator's last two outputs, through its feedback): in a few
// samples its output repeats with a period of 1 to 4 samples, and the
// chip's with one that divides 12. The output frames interpolate between
// the last two samples at a position that repeats every rr / gcd(rr, 1024)
// frames, where rr is the resampler's step in 1/1024 of a frame (AdPlug's
// Nuked OPL3 resamples in that fixed point). So the frames repeat with a
// period of at most 12 rr / gcd(rr, 1024); that many identical frames in a
// row, counted from a few samples after the last envelope went off, mean
// that they are the same for ever.
constexpr std::int64_t kResampleUnit = 1 << 10;
constexpr std::int64_t kRestMarginSteps = 16;
std::int64_t SteadyFrames(int rate) {
  const std::int64_t rr = std::max<std::int64_t>(rate * kResampleUnit / kChipRate, 1);
  return 12 * rr / std::gcd(rr, kResampleUnit);
}

}  // namespace

void Fm::Timer::Advance(Time now) {
  if (!running || now < nextOverflow) return;
  const Time period = (256 - preset) * unit;
  const Time missed = (now - nextOverflow) / period;
  nextOverflow += (missed + 1) * period;
  if (!masked) flag = true;
}

void Fm::Timer::Start(Time now) {
  running = true;
  nextOverflow = now + (256 - preset) * unit;
}

Fm::Fm(Machine& machine, std::uint16_t base)
    : machine_(machine), base_(base), rateOrigin_(machine.Now()) {
  machine_.ports().Map(base_, static_cast<std::uint16_t>(base_ + 1), this);
  buffer_.resize(static_cast<std::size_t>(kChunkFrames) * 2);
  renderOrigin_ = machine_.Now();
  ScheduleRender();
}

Fm::~Fm() {
  machine_.clock().Cancel(renderEvent_);
  machine_.ports().Map(base_, static_cast<std::uint16_t>(base_ + 1), nullptr);
}

void Fm::ScheduleRender() {
  const Time at = renderOrigin_ + (renderEvents_ + 1) * fm_timing::kRenderPeriod;
  renderEvent_ = machine_.clock().Schedule(at, [this] {
    ++renderEvents_;
    RenderUntilNow();
    ScheduleRender();
  });
}

std::uint8_t Fm::In(std::uint16_t port) {
  if (port != base_) return kOpenBus;  // the data port is write-only
  const Time now = machine_.Now();
  timer1_.Advance(now);
  timer2_.Advance(now);
  std::uint8_t status = fm_status::kOpl2Id;
  if (timer1_.flag) status |= fm_status::kTimer1;
  if (timer2_.flag) status |= fm_status::kTimer2;
  // Masked timers never raise their flag, so any flag means an interrupt.
  if (timer1_.flag || timer2_.flag) status |= fm_status::kIrq;
  return status;
}

void Fm::Out(std::uint16_t port, std::uint8_t value) {
  if (port == base_) {
    address_ = value;
  } else {
    WriteRegister(address_, value);
  }
}

void Fm::WriteRegister(std::uint8_t index, std::uint8_t value) {
  regs_[index] = value;
  if (IsTimerRegister(index)) {
    const Time now = machine_.Now();
    timer1_.Advance(now);
    timer2_.Advance(now);
    if (index == 0x02) {
      timer1_.preset = value;
    } else if (index == 0x03) {
      timer2_.preset = value;
    } else {
      WriteTimerControl(value);
    }
    return;
  }
  if (chip_ == nullptr) return;
  RenderUntilNow();  // what was due before this write sounds with the old state
  CatchUp();
  chip_->write(index, value);
  TrackRest();
}

void Fm::WriteTimerControl(std::uint8_t value) {
  if ((value & 0x80) != 0) {  // IRQ reset: clears the flags, the other bits do nothing
    timer1_.flag = false;
    timer2_.flag = false;
    return;
  }
  const Time now = machine_.Now();
  timer1_.masked = (value & 0x40) != 0;
  timer2_.masked = (value & 0x20) != 0;
  if (timer1_.masked) timer1_.flag = false;
  if (timer2_.masked) timer2_.flag = false;
  if ((value & 0x01) == 0) {
    timer1_.running = false;
  } else if (!timer1_.running) {
    timer1_.Start(now);
  }
  if ((value & 0x02) == 0) {
    timer2_.running = false;
  } else if (!timer2_.running) {
    timer2_.Start(now);
  }
}

std::int64_t Fm::FramesDueBy(Time t) const {
  if (t <= rateOrigin_) return originFrames_;
  // Frames n with n * 1e12 / rate < t - origin, counted exactly.
  const Wide scaled = static_cast<Wide>(t - rateOrigin_) * rate_;
  return originFrames_ +
         static_cast<std::int64_t>((scaled + kPicosPerSecond - 1) / kPicosPerSecond);
}

void Fm::RenderUntilNow() {
  const std::int64_t due = FramesDueBy(machine_.Now());
  if (due <= framesDone_) return;
  if (sink_ == nullptr || chip_ == nullptr) {
    framesDone_ = due;  // nobody listens: count the frames and drop them
    return;
  }
  while (framesDone_ < due) {
    const int n = static_cast<int>(std::min<std::int64_t>(due - framesDone_, kChunkFrames));
    Synthesise(n);
    framesDone_ += n;
    sink_->OnSamples(buffer_.data(), static_cast<std::size_t>(n));
  }
}

void Fm::SetSampleRate(int rate) {
  if (rate <= 0) throw std::invalid_argument("Fm::SetSampleRate: the rate must be positive");
  RenderUntilNow();
  rateOrigin_ = machine_.Now();
  originFrames_ = framesDone_;
  rate_ = rate;
  if (chip_ != nullptr) StartSynthesis();
}

void Fm::SetSleepDelay(Time delay) {
  if (delay < 0) throw std::invalid_argument("Fm::SetSleepDelay: the delay must not be negative");
  sleepDelay_ = delay;
}

void Fm::SetAudioSink(AudioSink* sink) {
  if (sink == sink_) return;
  RenderUntilNow();
  sink_ = sink;
  if (sink_ == nullptr) {
    chip_.reset();  // a rest it was in is never synthesised
    asleep_ = false;
    owed_ = 0;
  } else if (chip_ == nullptr) {
    StartSynthesis();
  }
}

void Fm::StartSynthesis() {
  chip_ = std::make_unique<CNemuopl>(rate_);
  asleep_ = false;
  owed_ = 0;
  silentFrom_.fill(framesDone_);  // a fresh chip's envelopes are all off
  // A fresh chip holds zeros: load what differs, the key registers last so
  // that every note starts with its frequency and operators in place.
  int writes = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0x01; r <= 0xFF; ++r) {
      const auto index = static_cast<std::uint8_t>(r);
      if (IsTimerRegister(index) || IsKeyRegister(index) != (pass == 1)) continue;
      if (regs_[index] == 0) continue;
      chip_->write(index, regs_[index]);
      ++writes;
    }
  }
  // Let the loaded registers land before the first frame that is heard.
  if (writes > 0) {
    for (std::int64_t settle = SettleFrames(writes, rate_); settle > 0; settle -= kChunkFrames) {
      Generate(static_cast<int>(std::min<std::int64_t>(settle, kChunkFrames)));
    }
  }
  landedBy_ = framesDone_;
  TrackRest();
}

// `frames` frames into the buffer: from the synthesiser, or while it sleeps
// the one frame it makes, owed.
void Fm::Synthesise(int frames) {
  if (asleep_) {
    for (int i = 0; i < frames; ++i) {
      buffer_[static_cast<std::size_t>(2 * i)] = restFrame_[0];
      buffer_[static_cast<std::size_t>(2 * i + 1)] = restFrame_[1];
    }
    owed_ += frames;
    return;
  }
  Generate(frames);
  WatchForRest(frames);
}

void Fm::Generate(int frames) {
  chip_->update(buffer_.data(), frames);
  framesSynthesised_ += frames;
}

// Ends a rest: the frames owed are made into the buffer as scratch (they
// are the rest's frame), which brings every counter of the chip to where it
// would be had it never slept.
void Fm::CatchUp() {
  if (!asleep_) return;
  asleep_ = false;
  while (owed_ > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(owed_, kChunkFrames));
    Generate(n);
    owed_ -= n;
  }
}

// After a write, from the registers as they now stand: whether the chip is
// quiet, when each envelope is off for certain, and from which frame on a
// rest can show.
void Fm::TrackRest() {
  landedBy_ = std::max(landedBy_, framesDone_) + StepsToFrames(kWriteSpacingSteps, rate_);
  const bool rhythm = (regs_[kRhythm] & kRhythmOn) != 0;
  quiet_ = !rhythm;
  std::int64_t from = landedBy_;
  for (int ch = 0; ch < kChannels; ++ch) {
    const std::uint8_t keyBlock = regs_[kKeyBlockFrequencyHigh + ch];
    const bool keyed = (keyBlock & kKeyOn) != 0 || (rhythm && ch >= kFirstRhythmChannel);
    if (keyed || regs_[kFrequencyLow + ch] != 0 || (keyBlock & kFrequencyHighBits) != 0) {
      quiet_ = false;
    }
    const auto mod = kModulatorOffset[static_cast<std::size_t>(ch)];
    for (const std::uint8_t offset : {mod, static_cast<std::uint8_t>(mod + kCarrierOffset)}) {
      std::int64_t& silent = silentFrom_[static_cast<std::size_t>(2 * ch + (offset != mod))];
      if (keyed) {
        silent = kNever;
      } else if (silent > landedBy_) {  // released, perhaps at another rate from now on
        const int rr = regs_[kSustainRelease + offset] & kReleaseRateBits;
        silent = rr == 0 ? kNever : landedBy_ + StepsToFrames(ReleaseSteps(rr), rate_);
      }
      from = std::max(from, silent);
    }
  }
  restFrom_ = from == kNever ? kNever : from + StepsToFrames(kRestMarginSteps, rate_);
  steadyFrames_ = 0;
}

// The frames just made (the first of them is frame framesDone_): counts the
// identical ones in a row from where a rest can show, and sleeps on enough.
void Fm::WatchForRest(int frames) {
  if (!quiet_ || restFrom_ >= framesDone_ + frames) return;
  for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(restFrom_ - framesDone_, 0));
       i < static_cast<std::size_t>(frames); ++i) {
    const std::int16_t left = buffer_[2 * i], right = buffer_[2 * i + 1];
    if (steadyFrames_ > 0 && left == restFrame_[0] && right == restFrame_[1]) {
      ++steadyFrames_;
    } else {
      restFrame_ = {left, right};
      steadyFrames_ = 1;
    }
  }
  const auto delay =
      static_cast<std::int64_t>(static_cast<Wide>(sleepDelay_) * rate_ / kPicosPerSecond);
  asleep_ = steadyFrames_ >= SteadyFrames(rate_) + delay;
}

}  // namespace pc
