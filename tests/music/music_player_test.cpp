// The music player interface: detection on the AdLib ports, the status block
// the level bars read, the fade, the stop, the start-up line; and the intro's
// song played through it.
#include "music/music_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "data/intro_song.h"
#include "pc/audio.h"
#include "pc/console.h"
#include "pc/fm.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/timer.h"
#include "program/program.h"

namespace music {
namespace {

using Levels = std::array<std::uint8_t, 9>;
constexpr std::uint8_t I = kIdle;

struct Rig {
  explicit Rig(pc::Settings s = {}) : m(std::move(s)), p(m) {}
  // Runs on until n more timer ticks have been served.
  void Ticks(int n) {
    m.RunUntil(pc::EventTime(static_cast<std::int64_t>(m.timer().ticks()) + n,
                             pc::timer_rate::kCrystal, pc::timer_rate::kDivisor));
  }
  const MusicInfo& Info() {
    MusicReadInfo(p);
    return p.music.musicInfo;
  }
  pc::Machine m;
  Program p;
};

class Capture : public pc::AudioSink {
 public:
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + frames * 2);
  }
  // Loudness of a stretch of frames: the RMS around its mean (the emulator
  // has a small DC offset).
  double Rms(std::size_t fromFrame, std::size_t toFrame) const {
    const auto n = static_cast<double>((toFrame - fromFrame) * 2);
    double sum = 0, squares = 0;
    for (std::size_t i = fromFrame * 2; i < toFrame * 2; ++i) {
      sum += samples[i];
      squares += double(samples[i]) * samples[i];
    }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
  }
  std::vector<std::int16_t> samples;
};

// A small HSC song made by hand: instruments given by their two total levels,
// cells set one by one, one pattern played once and again.
class Song {
 public:
  explicit Song(int patterns = 1) : bytes_(1587 + 1152 * static_cast<std::size_t>(patterns), 0) {
    std::fill(bytes_.begin() + 1536, bytes_.begin() + 1587, 0xFF);
    for (int i = 0; i < patterns; ++i) bytes_[1536 + static_cast<std::size_t>(i)] = std::uint8_t(i);
  }
  // A sustained sine-like voice: fastest attack, no decay, fast release.
  Song& Instrument(int n, std::uint8_t modulatorLevel, std::uint8_t carrierLevel,
                   std::uint8_t connection = 0) {
    std::uint8_t* i = &bytes_[static_cast<std::size_t>(n) * 12];
    i[0] = 0x21;  // carrier: sustained, multiple 1
    i[1] = 0x21;  // modulator
    i[2] = carrierLevel;
    i[3] = modulatorLevel;
    i[4] = i[5] = 0xF0;
    i[6] = i[7] = 0x0F;
    i[8] = connection;
    return *this;
  }
  Song& Cell(int pattern, int row, int ch, std::uint8_t note, std::uint8_t effect = 0) {
    const std::size_t at = 1587 + static_cast<std::size_t>(pattern) * 1152 +
                           static_cast<std::size_t>(row * 9 + ch) * 2;
    bytes_[at] = note;
    bytes_[at + 1] = effect;
    return *this;
  }
  // The order list from entry 0; the rest are end marks.
  Song& Order(std::initializer_list<std::uint8_t> entries) {
    std::fill(bytes_.begin() + 1536, bytes_.begin() + 1587, 0xFF);
    std::copy(entries.begin(), entries.end(), bytes_.begin() + 1536);
    return *this;
  }
  Song& Resize(std::size_t size) {
    bytes_.resize(size);
    return *this;
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

constexpr std::uint8_t kC4 = 1 + 12 * 4;
constexpr std::uint8_t kD4 = kC4 + 2;

// --- Detection ---------------------------------------------------------------

// A card that answers every read with the same status: no timers behind it.
class StuckStatus : public pc::PortDevice {
 public:
  explicit StuckStatus(std::uint8_t v) : v_(v) {}
  std::uint8_t In(std::uint16_t) override { return v_; }
  void Out(std::uint16_t, std::uint8_t) override {}

 private:
  std::uint8_t v_;
};

struct DetectCase {
  const char* name;
  bool fmChip;              // the machine's own chip at 388h
  std::uint16_t extraChip;  // 0, or the base of a second chip
  int stuckStatus;          // -1, or a fake card at 388h reading this
  std::uint16_t port;       // asked for
  std::uint16_t expected;
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, FindsTheChipThatAnswersTheTimerTest) {
  const DetectCase& c = GetParam();
  pc::Settings s;
  s.fmChip = c.fmChip;
  Rig rig(s);
  std::optional<pc::Fm> extra;
  if (c.extraChip != 0) extra.emplace(rig.m, c.extraChip);
  std::optional<StuckStatus> stuck;
  if (c.stuckStatus >= 0) {
    stuck.emplace(static_cast<std::uint8_t>(c.stuckStatus));
    rig.m.ports().Map(0x388, 0x389, &*stuck);
  }
  EXPECT_EQ(MusicDetect(rig.p, c.port), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, Detect,
    ::testing::Values(DetectCase{"ChipProbed", true, 0, -1, 0, 0x388},
                      DetectCase{"ChipAsked", true, 0, -1, 0x388, 0x388},
                      DetectCase{"NothingAtTheAskedPort", true, 0, -1, 0x220, kNoChip},
                      DetectCase{"NoChipProbed", false, 0, -1, 0, kNoChip},
                      DetectCase{"NoChipAsked", false, 0, -1, 0x388, kNoChip},
                      DetectCase{"ChipAt228Probed", false, 0x228, -1, 0, 0x228},
                      DetectCase{"ChipAt228Asked", false, 0x228, -1, 0x228, 0x228},
                      DetectCase{"ChipAt228Not388", false, 0x228, -1, 0x388, kNoChip},
                      DetectCase{"FirstOfTwoInProbeOrder", true, 0x228, -1, 0, 0x388},
                      DetectCase{"LastOfTheList", false, 0x338, -1, 0, 0x338},
                      DetectCase{"UnlistedPortAsked", false, 0x300, -1, 0x300, 0x300},
                      DetectCase{"UnlistedPortNotProbed", false, 0x300, -1, 0, kNoChip},
                      DetectCase{"StatusStuckAt00", false, 0, 0x00, 0, kNoChip},
                      DetectCase{"StatusStuckAtC0", false, 0, 0xC0, 0, kNoChip}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicPlayer, PlaysOnTheBaseItFound) {
  pc::Settings s;
  s.fmChip = false;
  Rig rig(s);
  pc::Fm chip(rig.m, 0x228);
  ASSERT_EQ(MusicDetect(rig.p, 0), 0x228);
  const Song song = std::move(Song().Instrument(0, 0, 0).Cell(0, 0, 0, kC4));
  MusicStart(rig.p, song.bytes());
  rig.Ticks(1);
  EXPECT_NE(chip.Register(0xB0) & 0x20, 0);  // channel 0 keyed on
  EXPECT_EQ(rig.Info().channelLevel[0], 15);
  MusicStop(rig.p);
}

// --- The status block ----------------------------------------------------------

// Four channels with known total levels: (128 - a - b) div 8, at most 15.
Song LevelSong() {
  Song song;
  song.Instrument(0, 16, 8)   // 13
      .Instrument(1, 0, 0)    // 16, capped at 15
      .Instrument(2, 63, 63)  // 0
      .Instrument(3, 32, 0);  // 12; the row's A2 sets the carrier to 8: 11
  song.Cell(0, 0, 0, kC4).Cell(0, 0, 1, kC4).Cell(0, 0, 2, kC4).Cell(0, 0, 3, kC4, 0xA2);
  song.Cell(0, 2, 1, 0, 0x11);  // a slide rewrites the key register of a held note
  song.Cell(0, 4, 0, kD4);      // a new note over a sounding one
  return song;
}

TEST(MusicPlayer, LevelsStartFromTheTotalLevelsAndFallOneATickToIdle) {
  Rig rig;
  const Song song = LevelSong();
  MusicStart(rig.p, song.bytes());
  {
    const MusicInfo& info = rig.Info();
    EXPECT_EQ(info.channelLevel, (Levels{I, I, I, I, I, I, I, I, I}));
    EXPECT_EQ(info.playing, kPlaying);
    EXPECT_EQ(info.orderPos, 0);
    EXPECT_EQ(info.rowNo, 0);
  }
  struct Step {
    int tick;
    Levels levels;
    Levels started;
  };
  // Two ticks a row: row 0 at tick 1, row 2 at tick 5, row 4 at tick 9.
  const Step steps[] = {
      {1, {13, 15, 0, 11, I, I, I, I, I}, {1, 1, 1, 1, 0, 0, 0, 0, 0}},
      {2, {12, 14, I, 10, I, I, I, I, I}, {}},
      {5, {9, 11, I, 7, I, I, I, I, I}, {}},
      {8, {6, 8, I, 4, I, I, I, I, I}, {}},
      {9, {13, 7, I, 3, I, I, I, I, I}, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {12, {10, 4, I, 0, I, I, I, I, I}, {}},
      {13, {9, 3, I, I, I, I, I, I, I}, {}},
      {16, {6, 0, I, I, I, I, I, I, I}, {}},
      {17, {5, I, I, I, I, I, I, I, I}, {}},
      {22, {0, I, I, I, I, I, I, I, I}, {}},
      {23, {I, I, I, I, I, I, I, I, I}, {}},
      {40, {I, I, I, I, I, I, I, I, I}, {}},
  };
  int tick = 0;
  for (const Step& s : steps) {
    rig.Ticks(s.tick - tick);
    tick = s.tick;
    SCOPED_TRACE(tick);
    const MusicInfo& info = rig.Info();
    EXPECT_EQ(info.channelLevel, s.levels);
    EXPECT_EQ(info.noteStarted, s.started);
    if (tick == 1) {
      EXPECT_EQ(info.channelNote, (Levels{kC4, kC4, kC4, kC4, 0, 0, 0, 0, 0}));
      EXPECT_EQ(info.channelInstrument, (Levels{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
    if (tick == 9) {
      EXPECT_EQ(info.channelNote[0], kD4);
      EXPECT_EQ(info.rowNo, 4);
      EXPECT_EQ(info.patternNo, 0);
    }
  }
  MusicStop(rig.p);
}

TEST(MusicPlayer, StartTakesTheTickWithoutChainingAndStopGivesItBack) {
  Rig rig;
  Capture sink;
  rig.m.fm()->SetAudioSink(&sink);
  const pc::FarPtr before{0x0100, 0x1000};
  int oldTicks = 0;
  rig.m.PlaceRoutine(before, [&](pc::Regs&) { ++oldTicks; });
  rig.m.SetVector(0x1C, before);

  const Song song = LevelSong();
  MusicStart(rig.p, song.bytes());
  EXPECT_EQ(rig.m.GetVector(0x1C), kTickRoutine);
  rig.Ticks(10);
  EXPECT_EQ(oldTicks, 0);
  EXPECT_NE(rig.Info().channelLevel[0], I);

  // Started again while playing: a fresh song, all channels idle, and the
  // vector saved is still the one from before the first start.
  MusicStart(rig.p, song.bytes());
  EXPECT_EQ(rig.Info().channelLevel, (Levels{I, I, I, I, I, I, I, I, I}));
  EXPECT_EQ(rig.m.GetVector(0x1C), kTickRoutine);
  rig.Ticks(6);
  const std::size_t stopFrame = sink.samples.size() / 2;

  MusicStop(rig.p);
  EXPECT_EQ(rig.m.GetVector(0x1C), before);
  EXPECT_EQ(rig.Info().playing, 0);
  const pc::Fm& fm = *rig.m.fm();
  for (int ch = 0; ch < 9; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(fm.Register(static_cast<std::uint8_t>(0xB0 + ch)), 0);  // key off, cleared
    EXPECT_EQ(fm.Register(static_cast<std::uint8_t>(0xA0 + ch)), 0);
  }
  for (int r = 0x40; r < 0x56; ++r) {
    if ((r & 7) < 6) {
      EXPECT_EQ(fm.Register(static_cast<std::uint8_t>(r)), 0x3F) << std::hex << r;
    }
  }
  rig.Ticks(8);
  EXPECT_EQ(oldTicks, 8);
  rig.m.fm()->RenderUntilNow();
  const std::size_t end = sink.samples.size() / 2;
  const double playing = sink.Rms(stopFrame - 9600, stopFrame);
  const double stopped = sink.Rms(end - 9600, end);
  EXPECT_GT(playing, 500.0);
  EXPECT_LT(stopped, 2.0);

  // Stopping again does nothing at all, not even port accesses.
  const pc::Time now = rig.m.Now();
  MusicStop(rig.p);
  EXPECT_EQ(rig.m.Now(), now);
  EXPECT_EQ(rig.m.GetVector(0x1C), before);
}

// AdPlug's player would index its pattern table with whatever an order entry
// resolves to: such entries are mended into end marks, and a song that cannot
// start at all is not played.
TEST(MusicPlayer, SongsItCannotPlaySafelyAreRefusedOrMended) {
  struct Case {
    const char* name;
    Song song;
    bool starts;
  };
  const auto notes = [](Song s) { return std::move(s.Instrument(0, 0, 0).Cell(0, 0, 0, kC4)); };
  Case cases[] = {
      {"TooShort", std::move(notes(Song()).Resize(2738)), false},
      {"TooLong", std::move(notes(Song()).Resize(59189)), false},
      {"FirstEntryEndMark", std::move(notes(Song()).Order({0xFF, 0})), false},
      {"FirstEntryJump", std::move(notes(Song()).Order({0x81, 0})), false},
      {"FirstEntryMissingPattern", std::move(notes(Song()).Order({3, 0})), false},
      {"JumpToEndMark", std::move(notes(Song()).Order({0, 0x85})), true},
      {"JumpToJump", std::move(notes(Song()).Order({0, 0x82, 0x80})), true},
      {"PatternNotInFile", std::move(notes(Song()).Order({0, 7})), true},
      // Its loader reads patterns 0..24 only, whatever the file holds.
      {"PatternNotLoaded", std::move(notes(Song(30)).Order({0, 27})), true},
      {"PartialLastPattern", std::move(notes(Song(2)).Order({0, 1}).Resize(1587 + 1152 + 100)),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const pc::FarPtr before = rig.m.GetVector(0x1C);
    MusicStart(rig.p, c.song.bytes());
    if (!c.starts) {
      EXPECT_EQ(rig.m.GetVector(0x1C), before);
      rig.Ticks(3);
      EXPECT_EQ(rig.Info().playing, 0);
      EXPECT_EQ(rig.Info().channelLevel, (Levels{I, I, I, I, I, I, I, I, I}));
      continue;
    }
    // Three times through the song: every row played is of a loaded pattern.
    for (int tick = 0; tick < 3 * 2 * 128; ++tick) {
      rig.Ticks(1);
      const MusicInfo& info = rig.Info();
      ASSERT_EQ(info.playing, kPlaying);
      ASSERT_LE(info.patternNo, c.name == std::string("PartialLastPattern") ? 1 : 0);
    }
    MusicStop(rig.p);
  }
}

// --- The fade --------------------------------------------------------------------

// Three held notes; channel 2 is additive (both operators are heard).
Song HeldSong() {
  Song song;
  song.Instrument(0, 20, 4).Instrument(1, 10, 0).Instrument(2, 12, 2, 1);
  song.Cell(0, 0, 0, kC4).Cell(0, 0, 1, kD4).Cell(0, 0, 2, kC4 + 4);
  return song;
}

struct FadeRun {
  std::vector<Levels> levels;                     // per tick
  std::vector<std::array<std::uint8_t, 3>> chip;  // 43h, 40h, 42h on the chip, per tick
  Capture sink;
  std::size_t fadeFrame = 0;
};

void PlayHeld(FadeRun& run, std::optional<int> fadeAfterTick) {
  Rig rig;
  rig.m.fm()->SetAudioSink(&run.sink);
  const Song song = HeldSong();
  MusicStart(rig.p, song.bytes());
  for (int tick = 1; tick <= 100; ++tick) {
    rig.Ticks(1);
    run.levels.push_back(rig.Info().channelLevel);
    const pc::Fm& fm = *rig.m.fm();
    run.chip.push_back({fm.Register(0x43), fm.Register(0x40), fm.Register(0x42)});
    if (fadeAfterTick == tick) {
      rig.m.fm()->RenderUntilNow();
      run.fadeFrame = run.sink.samples.size() / 2;
      MusicFadeOut(rig.p);
    }
  }
  rig.m.fm()->RenderUntilNow();
  MusicStop(rig.p);
}

TEST(MusicPlayer, FadeLowersTheSoundStepByStepAndLeavesTheLevelsAlone) {
  FadeRun plain, faded;
  PlayHeld(plain, std::nullopt);
  PlayHeld(faded, 20);
  EXPECT_EQ(faded.levels, plain.levels);
  // Carrier of channel 0 (song level 4): one step a tick from tick 21 on,
  // held at 63. The modulator of the FM channel 0 shapes the timbre and keeps
  // its level; the additive channel 2's modulator is heard and fades.
  for (const int k : {0, 1, 2, 10, 59, 60, 63, 80}) {
    SCOPED_TRACE(k);
    const auto& chip = faded.chip[static_cast<std::size_t>(19 + k)];  // after tick 20 + k
    EXPECT_EQ(chip[0] & 0x3F, std::min(4 + k, 63));
    EXPECT_EQ(chip[1] & 0x3F, 20);
    EXPECT_EQ(chip[2] & 0x3F, std::min(12 + k, 63));
    EXPECT_EQ(plain.chip[static_cast<std::size_t>(19 + k)][0] & 0x3F, 4);
  }
  // Until the fade the sound is the same; after 63 steps it is all but gone.
  ASSERT_EQ(plain.sink.samples.size(), faded.sink.samples.size());
  EXPECT_TRUE(std::equal(plain.sink.samples.begin(),
                         plain.sink.samples.begin() + static_cast<long>(faded.fadeFrame * 2),
                         faded.sink.samples.begin()));
  const std::size_t end = plain.sink.samples.size() / 2;
  const double before = faded.sink.Rms(faded.fadeFrame - 24000, faded.fadeFrame);
  const double after = faded.sink.Rms(end - 24000, end);
  EXPECT_GT(before, 1000.0);
  EXPECT_NEAR(plain.sink.Rms(end - 24000, end), before, before * 0.05);
  EXPECT_LT(after, before * 0.02);
}

// --- Start-up line -----------------------------------------------------------------

TEST(MusicPlayer, StartUpNamesThePlayerOnlyWhenTheLastArgumentIsSlashHash) {
  struct Case {
    std::vector<std::string> args;
    bool writes;
  };
  const Case cases[] = {
      {{"/#"}, true},       {{"x", "/#"}, true}, {{}, false},
      {{"/#", "x"}, false}, {{"/# "}, false},    {{"/#/#"}, false},
  };
  for (const Case& c : cases) {
    pc::Settings s;
    s.args = c.args;
    Rig rig(s);
    rig.m.rt().console().SetMirror(nullptr, false);
    MusicStartUp(rig.p);
    const std::string text = rig.m.rt().console().transcriptText();
    EXPECT_EQ(text, c.writes ? "- " + PlayerIdentification() + "\r\n" : "")
        << (c.args.empty() ? "" : c.args.back());
  }
  EXPECT_NE(PlayerIdentification().find("AdPlug"), std::string::npos);
}

// --- The intro's song ------------------------------------------------------------

TEST(MusicPlayer, IntroSongKeysAllNineChannelsInItsFirstLoop) {
  Rig rig;
  MusicStart(rig.p, data::introSong);
  std::array<bool, 9> keyed{};
  std::uint8_t lastOrder = 0;
  bool looped = false;
  for (int tick = 0; tick < 64 * 22 * 16 && !looped; ++tick) {
    rig.Ticks(1);
    const MusicInfo& info = rig.Info();
    ASSERT_EQ(info.playing, kPlaying);
    for (std::size_t ch = 0; ch < 9; ++ch) {
      const std::uint8_t level = info.channelLevel[ch];
      ASSERT_TRUE(level <= 15 || level == I) << int(level);  // what the bars rely on
      if (info.noteStarted[ch] != 0) {
        keyed[ch] = true;
        EXPECT_LE(level, 15);
      }
    }
    ASSERT_LT(info.orderPos, data::kIntroSongOrderLength);
    looped = lastOrder > 0 && info.orderPos == 0;
    lastOrder = info.orderPos;
  }
  EXPECT_TRUE(looped);
  EXPECT_EQ(keyed, (std::array<bool, 9>{true, true, true, true, true, true, true, true, true}));
  MusicStop(rig.p);
}

}  // namespace
}  // namespace music
