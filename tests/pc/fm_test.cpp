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
// writes at the same frames: what the chip delivers is what the emulator,
// run without a pause, makes.
class BesideTheEmulator {
 public:
  BesideTheEmulator() { m.fm()->SetAudioSink(&sink); }
  void Write(std::uint8_t reg, std::uint8_t value) {
    pc::Write(m, reg, value);
    writes.push_back({m.fm()->framesDone(), reg, value});
  }
  void Wait(Time t) {
    m.Wait(t);
    m.fm()->RenderUntilNow();
  }
  // The emulator's frames for as many as the chip delivered.
  std::vector<std::int16_t> Reference() const {
    CNemuopl opl(Fm::kDefaultSampleRate);
    std::vector<std::int16_t> out(sink.samples.size());
    std::int64_t done = 0;
    const auto until = [&](std::int64_t frame) {
      if (frame > done) opl.update(out.data() + 2 * done, static_cast<int>(frame - done));
      done = std::max(done, frame);
    };
    for (const Logged& w : writes) {
      until(w.frame);
      opl.write(w.reg, w.value);
    }
    until(static_cast<std::int64_t>(sink.frames()));
    return out;
  }

  Machine m;
  Capture sink;

 private:
  struct Logged {
    std::int64_t frame;
    std::uint8_t reg, value;
  };
  std::vector<Logged> writes;
};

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
  };
  const WakeCase wakes[] = {
      {"a note with deep vibrato and tremolo (their positions, the envelope clock)",
       {{0xBD, 0xC0}, {0x20, 0xE1}, {0x23, 0xE1}, {0x63, 0x54}, {0xA0, 0x98}, {0xB0, 0x31}}},
      {"hi-hat and snare drum (the noise generator)",
       {{0xA7, 0x60},
        {0xB7, 0x0A},
        {0xA8, 0x30},
        {0xB8, 0x09},
        {0x51, 0x00},
        {0x54, 0x00},
        {0x71, 0xF4},
        {0x74, 0xF4},
        {0xBD, 0x29}}},
  };
  for (const RestCase& rest : rests) {
    for (const WakeCase& wake : wakes) {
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
      const std::vector<std::int16_t> reference = b.Reference();
      ASSERT_EQ(b.sink.samples.size(), reference.size());
      EXPECT_NE(FirstSoundingFrame(reference), reference.size() / 2);
      EXPECT_TRUE(b.sink.samples == reference);
    }
  }
}

TEST(FmChip, AWriteWakesASleepingChipAndTheNextNoteSounds) {
  Machine m;
  Capture sink;
  m.fm()->SetAudioSink(&sink);
  SetUpTone(m);
  Write(m, 0xA0, 0x00);
  m.Wait(Millis(20));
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
