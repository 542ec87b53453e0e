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

// The layout of the chip's state as the library was built with it (it holds
// pointers: smaller where they are 32 bits, as in WebAssembly).
static_assert(sizeof(opl3_chip) == (sizeof(void*) == 8 ? 0x5128 : 0x4AF8));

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

// A chip at rest whose every step leaves its sound as it is: each
// operator's output is what it was a step before and its feedback what the
// next step makes of it. A fully attenuated operator outputs 0 or -1, by
// the sign of its phase alone; with the phases standing still and the
// feedback settled, no output moves again, and neither does the resampler
// once its last two steps agree. What still changes are the free-running
// counters, which AdvanceAtRest steps on.
bool Settled(const opl3_chip& chip) {
  if (!AtRest(chip)) return false;
  if (chip.samples[0] != chip.oldsamples[0] || chip.samples[1] != chip.oldsamples[1]) return false;
  for (const opl3_slot& slot : chip.slot) {
    if (slot.out != slot.prout) return false;
    const int fb = slot.channel->fb;
    const int next = fb != 0 ? (slot.prout + slot.out) >> (9 - fb) : 0;
    if (slot.fbmod != next) return false;
  }
  return true;
}

// The library's resampler: before each output frame it steps the chip (at
// 49716 Hz) while its count is at least the rate ratio, taking the ratio
// off each time, and then adds one frame's worth to the count.
constexpr std::int64_t kResampleFrame = 1 << 10;

// What `frames` output frames of a settled chip do to it, without making
// them: as many steps of its free-running counters as the synthesiser would
// take (the noise generator, the envelope and modulation clock with the
// tremolo and vibrato positions it drives, the write buffer's clock) and the
// resampler's count. Every output frame is the one in `samples`.
void AdvanceAtRest(opl3_chip& chip, std::int64_t frames) {
  if (frames <= 0) return;
  const std::int64_t total = chip.samplecnt + (frames - 1) * kResampleFrame;
  const std::int64_t steps = total / chip.rateratio;
  chip.samplecnt = static_cast<Bit32s>(total - steps * chip.rateratio + kResampleFrame);
  if (steps == 0) return;
  Bit32u noise = chip.noise;
  for (std::int64_t i = 0; i < steps; ++i) {
    if ((noise & 1) != 0) noise ^= 0x800302;
    noise >>= 1;
  }
  chip.noise = noise;
  // The tremolo moves on at every step that starts with the clock's low six
  // bits set, the vibrato at every one with its low ten bits set.
  const std::int64_t from = chip.timer, to = from + steps;
  const auto tremolo = static_cast<int>((chip.tremolopos + (to / 64 - from / 64)) % 210);
  chip.tremolopos = static_cast<Bit8u>(tremolo);
  chip.tremolo = static_cast<Bit8u>((tremolo < 105 ? tremolo : 210 - tremolo) >> chip.tremoloshift);
  chip.vibpos = static_cast<Bit8u>((chip.vibpos + (to / 1024 - from / 1024)) & 7);
  chip.timer = static_cast<Bit16u>(to);
  chip.writebuf_samplecnt += static_cast<Bit64u>(steps);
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
// the one frame it makes, with its counters stepped on as it would.
void Fm::Synthesise(int frames) {
  if (asleep_) {
    AdvanceAtRest(*chip_, frames);
    for (int i = 0; i < frames; ++i) {
      buffer_[static_cast<std::size_t>(2 * i)] = chip_->samples[0];
      buffer_[static_cast<std::size_t>(2 * i + 1)] = chip_->samples[1];
    }
    return;
  }
  OPL3_GenerateStream(chip_.get(), buffer_.data(), static_cast<Bit32u>(frames));
  asleep_ = Settled(*chip_);
}

}  // namespace pc
