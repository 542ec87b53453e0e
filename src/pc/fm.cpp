#include "pc/fm.h"

#include <adplug/nemuopl.h>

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
  if (opl_ == nullptr) return;
  RenderUntilNow();  // what was due before this write sounds with the old state
  opl_->write(index, value);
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
  if (sink_ == nullptr || opl_ == nullptr) {
    framesDone_ = due;  // nobody listens: count the frames and drop them
    return;
  }
  while (framesDone_ < due) {
    const int n = static_cast<int>(std::min<std::int64_t>(due - framesDone_, kChunkFrames));
    opl_->update(buffer_.data(), n);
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
  if (opl_ != nullptr) StartSynthesis();
}

void Fm::SetAudioSink(AudioSink* sink) {
  if (sink == sink_) return;
  RenderUntilNow();
  sink_ = sink;
  if (sink_ == nullptr) {
    opl_.reset();
  } else if (opl_ == nullptr) {
    StartSynthesis();
  }
}

void Fm::StartSynthesis() {
  opl_ = std::make_unique<CNemuopl>(rate_);
  // A fresh chip holds zeros: load what differs, the key registers last so
  // that every note starts with its frequency and operators in place.
  int writes = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0x01; r <= 0xFF; ++r) {
      const auto index = static_cast<std::uint8_t>(r);
      if (IsTimerRegister(index) || IsKeyRegister(index) != (pass == 1)) continue;
      if (regs_[index] == 0) continue;
      opl_->write(index, regs_[index]);
      ++writes;
    }
  }
  if (writes == 0) return;
  // Let the loaded registers land before the first frame that is heard.
  std::int64_t settle = SettleFrames(writes, rate_);
  while (settle > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(settle, kChunkFrames));
    opl_->update(buffer_.data(), n);
    settle -= n;
  }
}

}  // namespace pc
