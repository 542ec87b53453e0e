// The FM chip: the status register and its timers in virtual time (what an
// AdLib driver's detection sees), a machine without the chip, and the sound:
// exact frame counts, writes heard from the right sample, repeatable output.
#include "pc/fm.h"

#include <adplug/nemuopl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/audio.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr std::uint16_t kBase = port::kFmBase;
constexpr std::uint8_t kFlags = 0xE0;  // IRQ, timer 1, timer 2

class Capture : public AudioSink {
 public:
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + frames * 2);
  }
  std::size_t frames() const { return samples.size() / 2; }
  std::vector<std::int16_t> samples;
};

// A register write straight through the ports (no driver delays).
void Write(Machine& m, std::uint8_t reg, std::uint8_t value) {
  m.Out(kBase, reg);
  m.Out(kBase + 1, value);
}

// The status as read by an IN that completes exactly at time t.
std::uint8_t StatusAt(Machine& m, Time t) {
  m.RunUntil(t - kIoCycle);
  return m.In(kBase);
}

TEST(FmChip, DetectionSequenceSeesTimerOneAfterEightyMicroseconds) {
  Machine m;
  Write(m, 0x04, 0x60);  // both timers masked and stopped
  Write(m, 0x04, 0x80);  // flags reset
  EXPECT_EQ(m.In(kBase) & kFlags, 0x00);
  Write(m, 0x02, 0xFF);  // timer 1 overflows after one 80 us step
  Write(m, 0x04, 0x21);  // timer 2 masked, timer 1 started
  const Time started = m.Now();
  // A driver's wait: status reads of 1 us each. Nothing before 80 us...
  for (int i = 1; i < 80; ++i) ASSERT_EQ(m.In(kBase) & kFlags, 0x00) << "read " << i;
  // ...IRQ and timer 1 from the read that ends at 80 us on.
  EXPECT_EQ(m.Now() + kIoCycle, started + Micros(80));
  EXPECT_EQ(m.In(kBase) & kFlags, 0xC0);
  EXPECT_EQ(m.In(kBase) & kFlags, 0xC0);  // the flag stays until reset
  Write(m, 0x04, 0x60);
  Write(m, 0x04, 0x80);
  EXPECT_EQ(m.In(kBase) & kFlags, 0x00);
  // The low bits are those of an OPL2 (an OPL3 would read 0 there).
  EXPECT_EQ(m.In(kBase), fm_status::kOpl2Id);
}

struct TimerCase {
  const char* name;
  std::uint8_t presetRegister;
  std::uint8_t preset;
  std::uint8_t start;  // register 04h: start bit and the other timer masked
  Time period;
  std::uint8_t flag;
};

class FmTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(FmTimer, OverflowsEveryPeriodAndHoldsItsFlagUntilReset) {
  const TimerCase& c = GetParam();
  Machine m;
  Write(m, c.presetRegister, c.preset);
  Write(m, 0x04, c.start);
  const Time t0 = m.Now();
  EXPECT_EQ(StatusAt(m, t0 + c.period - 1) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + c.period) & kFlags, fm_status::kIrq | c.flag);
  // Still set long after; a reset clears it, the counter reloads and the next
  // overflow comes a period after the first.
  EXPECT_EQ(StatusAt(m, t0 + c.period + c.period / 2) & kFlags, fm_status::kIrq | c.flag);
  Write(m, 0x04, 0x80);
  EXPECT_EQ(m.In(kBase) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + 2 * c.period - 1) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + 2 * c.period) & kFlags, fm_status::kIrq | c.flag);
  // Many periods later, after a reset, the grid of overflows has not moved.
  m.RunUntil(t0 + 36 * c.period + c.period / 2);
  Write(m, 0x04, 0x80);
  EXPECT_EQ(StatusAt(m, t0 + 37 * c.period - 1) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + 37 * c.period) & kFlags, fm_status::kIrq | c.flag);
}

INSTANTIATE_TEST_SUITE_P(
    Timers, FmTimer,
    ::testing::Values(
        TimerCase{"Timer1Preset255", 0x02, 0xFF, 0x21, Micros(80), fm_status::kTimer1},
        TimerCase{"Timer1Preset0", 0x02, 0x00, 0x21, 256 * Micros(80), fm_status::kTimer1},
        TimerCase{"Timer2Preset255", 0x03, 0xFF, 0x42, Micros(320), fm_status::kTimer2},
        TimerCase{"Timer2Preset240", 0x03, 0xF0, 0x42, 16 * Micros(320), fm_status::kTimer2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FmChip, MaskedOrStoppedTimersRaiseNoFlag) {
  Machine m;
  Write(m, 0x02, 0xFF);
  Write(m, 0x03, 0xFF);
  Write(m, 0x04, 0x43);  // both running, timer 1 masked
  const Time t0 = m.Now();
  // Timer 2 alone shows, timer 1 never.
  EXPECT_EQ(StatusAt(m, t0 + Micros(100)) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + Micros(320)) & kFlags, fm_status::kIrq | fm_status::kTimer2);
  // Masking a timer takes its flag down at once.
  Write(m, 0x04, 0x63);
  EXPECT_EQ(m.In(kBase) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + Millis(5)) & kFlags, 0x00);
  // Stopped, unmasked: nothing either.
  Write(m, 0x04, 0x00);
  EXPECT_EQ(StatusAt(m, t0 + Millis(10)) & kFlags, 0x00);
  // Restarted: a full period from the start.
  Write(m, 0x04, 0x01);
  const Time t1 = m.Now();
  EXPECT_EQ(StatusAt(m, t1 + Micros(80) - 1) & kFlags, 0x00);
  EXPECT_EQ(StatusAt(m, t1 + Micros(80)) & kFlags, fm_status::kIrq | fm_status::kTimer1);
}

TEST(FmChip, MachineWithoutTheChipHasNoneAndItsPortsReadOpenBus) {
  Settings s;
  s.fmChip = false;
  Machine m(s);
  EXPECT_EQ(m.fm(), nullptr);
  Write(m, 0x04, 0x21);
  EXPECT_EQ(m.In(kBase), 0xFF);
  EXPECT_EQ(m.In(kBase + 1), 0xFF);
  Machine with;
  ASSERT_NE(with.fm(), nullptr);
  EXPECT_EQ(with.In(kBase + 1), 0xFF);  // the data port is write-only
}

TEST(FmChip, FramesDueAreCountedExactlyAtAnyRate) {
  Machine m;
  Fm& fm = *m.fm();
  // Sample n is due at n * 1e12 / rate ps; frames due by t are those before t.
  EXPECT_EQ(fm.FramesDueBy(0), 0);
  EXPECT_EQ(fm.FramesDueBy(1), 1);
  EXPECT_EQ(fm.FramesDueBy(EventTime(1, 48000, 1)), 1);  // 20833333 ps < 20833333.3
  EXPECT_EQ(fm.FramesDueBy(EventTime(1, 48000, 1) + 1), 2);
  EXPECT_EQ(fm.FramesDueBy(Seconds(1.0)), 48000);
  EXPECT_EQ(fm.FramesDueBy(Seconds(1.0) + 1), 48001);
  EXPECT_EQ(fm.FramesDueBy(3600 * kPicosPerSecond), 3600 * 48000);

  Capture sink;
  fm.SetAudioSink(&sink);
  m.Wait(Seconds(1.0));
  fm.RenderUntilNow();
  EXPECT_EQ(sink.frames(), 48000u);
  EXPECT_EQ(fm.framesDone(), 48000);
  // A rate change counts on from the moment it happens.
  m.Wait(Seconds(0.5));
  fm.SetSampleRate(44100);
  m.Wait(Seconds(0.5));
  fm.RenderUntilNow();
  EXPECT_EQ(sink.frames(), 48000u + 24000u + 22050u);
  // Without a sink the frames still fall due, and are dropped.
  fm.SetAudioSink(nullptr);
  m.Wait(Seconds(1.0));
  fm.RenderUntilNow();
  EXPECT_EQ(fm.framesDone(), 48000 + 24000 + 22050 + 44100);
  EXPECT_EQ(sink.frames(), 48000u + 24000u + 22050u);
}

TEST(FmChip, RendersByItselfEveryFiveMilliseconds) {
  Machine m;
  Capture sink;
  m.fm()->SetAudioSink(&sink);
  m.Wait(Millis(12));              // nobody touches the chip
  EXPECT_EQ(sink.frames(), 480u);  // the frames due by the event at 10 ms
  m.Wait(Millis(3));
  EXPECT_EQ(sink.frames(), 720u);
}

// A plain sine tone on channel 0: modulator silent, carrier loudest, fastest
// attack, sustained, fastest release.
template <typename WriteFn>
void SetUpToneWith(WriteFn write) {
  write(0x20, 0x21);
  write(0x23, 0x21);
  write(0x40, 0x3F);
  write(0x43, 0x00);
  write(0x60, 0xF0);
  write(0x63, 0xF0);
  write(0x80, 0x0F);
  write(0x83, 0x0F);
  write(0xC0, 0x00);
  write(0xA0, 0x41);
}
void SetUpTone(Machine& m) {
  SetUpToneWith([&](std::uint8_t reg, std::uint8_t value) { Write(m, reg, value); });
}

// Index of the first frame whose left sample leaves the silent level.
std::size_t FirstSoundingFrame(const std::vector<std::int16_t>& s) {
  for (std::size_t i = 0; i < s.size() / 2; ++i) {
    if (std::abs(s[2 * i] - s[0]) > 8) return i;
  }
  return s.size() / 2;
}

TEST(FmChip, KeyOnIsHeardFromTheSampleDueAtItsTime) {
  struct Case {
    Time keyOn;
  };
  for (const Case c : {Case{Millis(10)}, Case{Millis(10) + Micros(7)}, Case{Millis(23) + 5}}) {
    SCOPED_TRACE(c.keyOn);
    Machine m;
    Capture sink;
    m.fm()->SetAudioSink(&sink);
    SetUpTone(m);
    m.RunUntil(c.keyOn - 2 * kIoCycle);
    m.Out(kBase, 0xB0);
    m.Out(kBase + 1, 0x32);  // key on, block 4: lands at c.keyOn
    ASSERT_EQ(m.Now(), c.keyOn);
    // Everything due before the key-on was rendered before it, in silence.
    EXPECT_EQ(sink.frames(), static_cast<std::size_t>(m.fm()->FramesDueBy(c.keyOn)));
    m.Wait(Millis(20));
    m.fm()->RenderUntilNow();
    const auto due = static_cast<std::size_t>(m.fm()->FramesDueBy(c.keyOn));
    const std::size_t first = FirstSoundingFrame(sink.samples);
    EXPECT_GE(first, due);
    EXPECT_LE(first, due + 2);  // Nuked's write buffer and output pipeline
  }
}

// A little tune written at odd moments, with the sink attached throughout.
std::vector<std::int16_t> PlayTune() {
  Machine m;
  Capture sink;
  m.fm()->SetAudioSink(&sink);
  SetUpTone(m);
  for (int i = 0; i < 12; ++i) {
    m.Wait(Micros(3700 + 911 * i));
    Write(m, 0xA0, static_cast<std::uint8_t>(0x41 + 17 * i));
    Write(m, 0xB0, (i % 3 == 2) ? 0x12 : 0x32);
    Write(m, 0x43, static_cast<std::uint8_t>(i * 3));
  }
  m.Wait(Millis(30));
  m.fm()->RenderUntilNow();
  return sink.samples;
}

TEST(FmChip, TwoIdenticalRunsGiveIdenticalSamples) {
  const std::vector<std::int16_t> a = PlayTune();
  const std::vector<std::int16_t> b = PlayTune();
  ASSERT_GT(a.size(), 0u);
  EXPECT_NE(FirstSoundingFrame(a), a.size() / 2);
  EXPECT_EQ(a, b);
}

TEST(FmChip, SinkAttachedLaterHearsTheRegistersAsTheyStand) {
  Machine m;
  SetUpTone(m);
  Write(m, 0xB0, 0x32);  // keyed on with nobody listening
  m.Wait(Millis(50));
  Capture sink;
  m.fm()->SetAudioSink(&sink);
  const Time attached = m.Now();
  m.Wait(Millis(20));
  m.fm()->RenderUntilNow();
  EXPECT_EQ(static_cast<std::int64_t>(sink.frames()),
            m.fm()->FramesDueBy(m.Now()) - m.fm()->FramesDueBy(attached));
  EXPECT_LT(FirstSoundingFrame(sink.samples), 8u);
  // A detached sink gets nothing more.
  m.fm()->SetAudioSink(nullptr);
  const std::size_t frames = sink.frames();
  m.Wait(Millis(20));
  EXPECT_EQ(sink.frames(), frames);
}

// A machine's chip next to AdPlug's own Nuked OPL3 wrapper fed the same
// writes at the same frames, run without a pause: every frame the chip
// delivers is compared, as it comes, with the emulator's.
class BesideTheEmulator : public AudioSink {
 public:
  explicit BesideTheEmulator(Time sleepDelay = 0) {
    m.fm()->SetSleepDelay(sleepDelay);
    m.fm()->SetAudioSink(this);
  }
  ~BesideTheEmulator() override { m.fm()->SetAudioSink(nullptr); }
  BesideTheEmulator(const BesideTheEmulator&) = delete;
  BesideTheEmulator& operator=(const BesideTheEmulator&) = delete;

  void Write(std::uint8_t reg, std::uint8_t value) {
    pc::Write(m, reg, value);
    pending_.push_back({m.fm()->framesDone(), reg, value});
  }
  void Wait(Time t) {
    m.Wait(t);
    m.fm()->RenderUntilNow();
  }

  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    reference_.resize(frames * 2);
    for (std::size_t at = 0; at < frames;) {
      const auto now = compared_ + static_cast<std::int64_t>(at);
      while (!pending_.empty() && pending_.front().frame <= now) {
        opl_.write(pending_.front().reg, pending_.front().value);
        pending_.erase(pending_.begin());
      }
      std::size_t n = frames - at;
      if (!pending_.empty())
        n = std::min(n, static_cast<std::size_t>(pending_.front().frame - now));
      opl_.update(reference_.data() + 2 * at, static_cast<int>(n));
      at += n;
    }
    if (compared_ == 0 && frames > 0) silentLevel_ = reference_[0];
    for (std::size_t i = 0; i < frames * 2; ++i) {
      if (interleaved[i] != reference_[i] && mismatches_++ == 0) {
        firstMismatch_ = compared_ + static_cast<std::int64_t>(i / 2);
      }
      if (std::abs(reference_[i] - silentLevel_) > 8) sounded_ = true;
    }
    compared_ += static_cast<std::int64_t>(frames);
  }

  Machine m;
  std::int64_t compared_ = 0;        // frames delivered and compared
  std::int64_t mismatches_ = 0;      // samples that differ
  std::int64_t firstMismatch_ = -1;  // the frame of the first
  bool sounded_ = false;             // the emulator made more than silence

 private:
  struct Logged {
    std::int64_t frame;
    std::uint8_t reg, value;
  };
  std::vector<Logged> pending_;
  CNemuopl opl_{Fm::kDefaultSampleRate};
  std::vector<std::int16_t> reference_;
  std::int16_t silentLevel_ = 0;
};

// The chip and the emulator agree on every frame, and something was heard.
void ExpectTheSame(BesideTheEmulator& b) {
  EXPECT_EQ(b.compared_, b.m.fm()->framesDone());
  EXPECT_EQ(b.mismatches_, 0) << "first at frame " << b.firstMismatch_;
  EXPECT_TRUE(b.sounded_);
}

// A tone on channel 0 for 50 ms, then `after` and a wait.
struct RestCase {
  const char* what;
  std::function<void(BesideTheEmulator&)> after;
  bool sleeps;
};

// What wakes the chip after its rest: register writes of sounds that follow
// the chip's free-running counters from where they stand.
struct WakeCase {
  const char* what;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
};

const WakeCase kVibratoAndTremolo = {
    "a note with deep vibrato and tremolo (their positions, the envelope clock)",
    {{0xBD, 0xC0}, {0x20, 0xE1}, {0x23, 0xE1}, {0x63, 0x54}, {0xA0, 0x98}, {0xB0, 0x31}}};
const WakeCase kDrums = {"hi-hat and snare drum (the noise generator)",
                         {{0xA7, 0x60},
                          {0xB7, 0x0A},
                          {0xA8, 0x30},
                          {0xB8, 0x09},
                          {0x51, 0x00},
                          {0x54, 0x00},
                          {0x71, 0xF4},
                          {0x74, 0xF4},
                          {0xBD, 0x29}}};

void PlayToneThenStop(BesideTheEmulator& b) {
  SetUpToneWith([&](std::uint8_t reg, std::uint8_t value) { b.Write(reg, value); });
  b.Write(0xB0, 0x32);
  b.Wait(Millis(50));
  b.Write(0xB0, 0x12);  // key off, then the frequency to zero
  b.Write(0xA0, 0x00);
  b.Write(0xB0, 0x00);
}

TEST(FmChip, AChipAtRestSleepsAndSoundsAsIfItHadNot) {
  const auto keyOff = [](BesideTheEmulator& b) { b.Write(0xB0, 0x12); };
  // Key off, then the frequency to zero.
  const auto stop = [&](BesideTheEmulator& b) {
    keyOff(b);
    b.Write(0xA0, 0x00);
    b.Write(0xB0, 0x00);
  };
  const RestCase rests[] = {
      {"key off, frequency zero", stop, true},
      {"key off, frequency zero, levels down, as a player stops",
       [&](BesideTheEmulator& b) {
         stop(b);
         b.Write(0x40, 0x3F);
         b.Write(0x43, 0x3F);
       },
       true},
      // Feedback on a released operator: its output (0 or -1 by the sign of
      // its phase) settles, and the chip with it.
      {"key off, frequency zero, feedback",
       [&](BesideTheEmulator& b) {
         b.Write(0xC0, 0x0E);
         stop(b);
       },
       true},
      // The phases still move: the output is not bound to stay as it is.
      {"key off, frequency left", keyOff, false},
      // A note held on a zero frequency gives a constant frame, but its
      // envelope is not at rest.
      {"key on at frequency zero",
       [](BesideTheEmulator& b) {
         b.Write(0xA0, 0x00);
         b.Write(0xB0, 0x20);
       },
       false},
      {"rhythm mode on, keys off",
       [&](BesideTheEmulator& b) {
         stop(b);
         b.Write(0xBD, 0x20);
       },
       false},
      // Released at the slowest rate but one, the envelope may take 21 s to
      // end: the chip cannot know it is at rest before that.
      {"key off, frequency zero, release rate 2",
       [&](BesideTheEmulator& b) {
         b.Write(0x80, 0x02);
         b.Write(0x83, 0x02);
         stop(b);
       },
       false},
  };
  for (const RestCase& rest : rests) {
    for (const WakeCase& wake : {kVibratoAndTremolo, kDrums}) {
      SCOPED_TRACE(std::string(rest.what) + "; then " + wake.what);
      BesideTheEmulator b;
      SetUpToneWith([&](std::uint8_t reg, std::uint8_t value) { b.Write(reg, value); });
      b.Write(0xB0, 0x32);
      b.Wait(Millis(50));
      rest.after(b);
      b.Wait(Millis(300));  // the fastest release has long ended
      EXPECT_EQ(b.m.fm()->asleep(), rest.sleeps);
      // Long enough for every counter to have moved on, to no round place.
      b.Wait(Millis(2345) + Micros(67));
      EXPECT_EQ(b.m.fm()->asleep(), rest.sleeps);
      for (const auto& [reg, value] : wake.writes) b.Write(reg, value);
      EXPECT_FALSE(b.m.fm()->asleep());
      b.Wait(Millis(400));
      ExpectTheSame(b);
    }
  }
}

// Rests of every length end as if the chip had never slept: the frames
// owed are all made when the rest ends, whatever their number. The chip
// needs about 75 ms after the fastest release to know it is at rest, and
// with a sleep delay that much longer.
TEST(FmChip, ARestOfAnyLengthEndsAsIfTheChipHadNeverSlept) {
  struct LengthCase {
    const char* what;
    Time rest;
    Time sleepDelay;
    bool asleepAtTheEnd;
  };
  const LengthCase cases[] = {
      {"too short to fall asleep", Millis(40), 0, false},
      {"just long enough to fall asleep", Millis(90), 0, true},
      {"a few seconds", Millis(2345) + Micros(67), 0, true},
      // Past the periods of the envelope clock with the tremolo (138 s) and
      // of the noise generator (169 s).
      {"three minutes", Seconds(180.0) + Micros(4567), 0, true},
      {"shorter than the sleep delay", Millis(700), Seconds(1.0), false},
      {"longer than the sleep delay", Millis(1345) + Micros(67), Seconds(1.0), true},
  };
  WakeCase everything = kVibratoAndTremolo;
  everything.what = "vibrato, tremolo and drums";
  everything.writes.insert(everything.writes.end(), kDrums.writes.begin(), kDrums.writes.end());
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    BesideTheEmulator b(c.sleepDelay);
    PlayToneThenStop(b);
    b.Wait(c.rest);
    EXPECT_EQ(b.m.fm()->asleep(), c.asleepAtTheEnd);
    for (const auto& [reg, value] : everything.writes) b.Write(reg, value);
    EXPECT_FALSE(b.m.fm()->asleep());
    b.Wait(Millis(400));
    ExpectTheSame(b);
    // Every frame was synthesised in the end, the owed ones at the wake.
    EXPECT_EQ(b.m.fm()->framesSynthesised(), b.m.fm()->framesDone());
  }
}

// An operator at full attenuation still outputs 0 or -1 by the sign of its
// phase, and with feedback the sign can flip for ever: a modulator stopped
// with its phase right on the sign's edge (0x200 of 0x400) outputs -1, 0, 0,
// -1, ... A frame the same for a while is then no rest; the chip stays
// awake and every frame is the emulator's.
TEST(FmChip, AChipWhoseOutputStillCyclesAtFullAttenuationStaysAwake) {
  BesideTheEmulator b;
  for (const auto& [reg, value] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
           {0x20, 0x01},  // both operators: multiple 1
           {0x23, 0x01},
           {0x40, 0x00},
           {0x43, 0x3F},
           {0x60, 0xF0},  // fastest attack
           {0x63, 0xF0},
           {0x80, 0x0F},  // fastest release
           {0x83, 0x0F},
           {0xC0, 0x0F},  // the strongest feedback, both operators heard
           {0xA0, 0x02},  // the phase moves 1 a sample: 0x200 << 9 after 262144
       }) {
    b.Write(reg, value);
  }
  b.Write(0xB0, 0x20);
  // Key off and frequency zero when the phase is half-way through the
  // 512 samples of the edge (they land a few samples later).
  b.Wait(EventTime(262144 + 256, 49716, 1));
  b.Write(0xB0, 0x00);
  b.Write(0xA0, 0x00);
  b.Wait(Seconds(1.0));
  EXPECT_FALSE(b.m.fm()->asleep());
  ExpectTheSame(b);
}

// The frames delivered, counted.
class CountingSink : public AudioSink {
 public:
  void OnSamples(const std::int16_t*, std::size_t n) override { frames += n; }
  std::size_t frames = 0;
};

// The silence after the music, up to the end of the run, costs nothing: an
// hour of rest that no write ends is never synthesised, not even when the
// sink goes or the machine is switched off.
TEST(FmChip, ARestThatNoWriteEndsIsNeverSynthesised) {
  Machine m;
  CountingSink sink;
  Fm& fm = *m.fm();
  fm.SetAudioSink(&sink);
  SetUpTone(m);
  Write(m, 0xB0, 0x32);
  m.Wait(Millis(50));
  Write(m, 0xB0, 0x12);
  Write(m, 0xA0, 0x00);
  Write(m, 0xB0, 0x00);
  m.Wait(Seconds(3600.0));
  fm.RenderUntilNow();
  EXPECT_TRUE(fm.asleep());
  EXPECT_EQ(static_cast<std::int64_t>(sink.frames), fm.FramesDueBy(m.Now()));
  const std::int64_t made = fm.framesSynthesised();
  EXPECT_LT(made, Fm::kDefaultSampleRate / 5);  // the tone and the wait for the rest
  fm.SetAudioSink(nullptr);
  EXPECT_EQ(fm.framesSynthesised(), made);
}

TEST(FmChip, AWriteWakesASleepingChipAndTheNextNoteSounds) {
  Machine m;
  Capture sink;
  m.fm()->SetAudioSink(&sink);
  SetUpTone(m);
  Write(m, 0xA0, 0x00);
  m.Wait(Millis(100));
  ASSERT_TRUE(m.fm()->asleep());  // a chip that never played sleeps too
  const std::size_t before = sink.frames();
  Write(m, 0xA0, 0x41);
  EXPECT_FALSE(m.fm()->asleep());
  Write(m, 0xB0, 0x32);
  m.Wait(Millis(20));
  m.fm()->RenderUntilNow();
  const std::vector<std::int16_t> after(sink.samples.begin() + 2 * static_cast<long>(before),
                                        sink.samples.end());
  EXPECT_LT(FirstSoundingFrame(after), 8u);
  // The frames of the sleep were those of the chip at rest.
  for (std::size_t i = 0; i < before; ++i) ASSERT_EQ(sink.samples[2 * i], sink.samples[0]) << i;
}

}  // namespace
}  // namespace pc
