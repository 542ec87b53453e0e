#include "pc/fm.h"

// The library builds Nuked OPL3 as C; its header does not say so.
extern "C" {
#include <adplug/nukedopl.h>
}

#include <algorithm>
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
constexpr bool IsKeyRegister(std::uint8_t index) {
  return index >= 0xB0 && index <= 0xB8;
}

// Nuked OPL3 applies buffered writes at most one per two of its own samples
// (49716 Hz); frames to render so that `writes` of them have all landed.
std::int64_t SettleFrames(int writes, int rate) {
  return (static_cast<std::int64_t>(writes) * 2 + 2) * rate / 49716 + 2;
}

// The layout of the chip's state as the library was built with it.
static_assert(sizeof(opl3_chip) == 0x5128);

// Nuked OPL3's envelope generator: the state it takes when a released
// envelope has reached full attenuation (and holds at reset), which only a
// key-on leaves.
constexpr Bit8u kEnvelopeOff = 0;
constexpr Bit16s kEnvelopeSilent = 0x1FF;

// The chip will make the same output frame until its next register write:
// no pending write, no key on, every envelope off (fully released; it can
// only rise again with a key-on), every frequency zero (the phases stand still,
// vibrato included: it scales the frequency) and no rhythm mode (whose
// drums take their phases from the noise generator).
bool AtRest(const opl3_chip& chip) {
  if ((chip.rhy & 0x20) != 0) return false;
  for (const opl3_channel& channel : chip.channel) {
    if (channel.f_num != 0) return false;
  }
  for (const opl3_slot& slot : chip.slot) {
    if (slot.key != 0 || slot.eg_gen != kEnvelopeOff || slot.eg_rout != kEnvelopeSilent)
      return false;
  }
  for (const opl3_writebuf& write : chip.writebuf) {
    if ((write.reg & 0x200) != 0) return false;
  }
  return true;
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
  asleep_ = false;
  restFrames_ = 0;
  OPL3_WriteRegBuffered(chip_.get(), index, value);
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

void Fm::SetAudioSink(AudioSink* sink) {
  if (sink == sink_) return;
  RenderUntilNow();
  sink_ = sink;
  if (sink_ == nullptr) {
    chip_.reset();
    asleep_ = false;
  } else if (chip_ == nullptr) {
    StartSynthesis();
  }
}

void Fm::StartSynthesis() {
  chip_ = std::make_unique<opl3_chip>();  // zeroed, as the library expects it
  OPL3_Reset(chip_.get(), static_cast<Bit32u>(rate_));
  asleep_ = false;
  restFrames_ = 0;
  // A fresh chip holds zeros: load what differs, the key registers last so
  // that every note starts with its frequency and operators in place.
  int writes = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0x01; r <= 0xFF; ++r) {
      const auto index = static_cast<std::uint8_t>(r);
      if (IsTimerRegister(index) || IsKeyRegister(index) != (pass == 1)) continue;
      if (regs_[index] == 0) continue;
      OPL3_WriteRegBuffered(chip_.get(), index, regs_[index]);
      ++writes;
    }
  }
  if (writes == 0) return;
  // Let the loaded registers land before the first frame that is heard.
  std::int64_t settle = SettleFrames(writes, rate_);
  while (settle > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(settle, kChunkFrames));
    OPL3_GenerateStream(chip_.get(), buffer_.data(), static_cast<Bit32u>(n));
    settle -= n;
  }
}

// `frames` frames into the buffer: from the synthesiser, or while it sleeps
// the one frame it would make.
void Fm::Synthesise(int frames) {
  if (asleep_) {
    for (int i = 0; i < frames; ++i) {
      buffer_[static_cast<std::size_t>(2 * i)] = rest_[0];
      buffer_[static_cast<std::size_t>(2 * i + 1)] = rest_[1];
    }
    return;
  }
  OPL3_GenerateStream(chip_.get(), buffer_.data(), static_cast<Bit32u>(frames));
  WatchForRest(frames);
}

// Counts the frames the chip has been at rest making one constant frame;
// after kSleepAfter of them it sleeps.
void Fm::WatchForRest(int frames) {
  const std::array<std::int16_t, 2> first{buffer_[0], buffer_[1]};
  for (int i = 1; i < frames; ++i) {
    if (buffer_[static_cast<std::size_t>(2 * i)] != first[0] ||
        buffer_[static_cast<std::size_t>(2 * i + 1)] != first[1]) {
      restFrames_ = 0;
      return;
    }
  }
  if (!AtRest(*chip_)) {
    restFrames_ = 0;
    return;
  }
  if (first != rest_) restFrames_ = 0;
  rest_ = first;
  restFrames_ += frames;
  if (restFrames_ >= static_cast<std::int64_t>(rate_) * kSleepAfter / kPicosPerSecond)
    asleep_ = true;
}

}  // namespace pc
