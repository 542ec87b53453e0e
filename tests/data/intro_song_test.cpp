// Tests of the intro's song: the bytes against the HSC layout, the notation
// builder, the song as AdPlug's HSC player plays it, and the level bars it
// drives over one loop.
#include "data/intro_song.h"

#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <binstr.h>
#include <gtest/gtest.h>

#include "music/song_provider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/intro_song_format.h"
#include "music/music_player.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "pc/vga.h"
#include "program/program.h"

namespace {

using data::introSong;
namespace hsc = data::hsc;

constexpr std::size_t kTicksPerRow = 2;  // the player's default speed, which the song keeps
constexpr std::size_t kLoopTicks = data::kIntroSongOrderLength * hsc::kRows * kTicksPerRow;
constexpr int kOperatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

int BarLevel(int carrierTl, int modulatorTl) {
  return std::min((128 - carrierTl - modulatorTl) / 8, 15);
}

// ---------------------------------------------------------------------------
// Playing through AdPlug

using MemoryProvider = music::SongProvider;

// Keeps a copy of every register the player writes, counts key-ons (a rising
// key bit in B0h..B8h) per channel, and passes the writes on to a real chip
// if it has one.
class RecordingOpl : public Copl {
 public:
  explicit RecordingOpl(Copl* chip = nullptr) : chip_(chip) { currType = TYPE_OPL2; }

  void write(int reg, int val) override {
    reg &= 0xFF;
    const bool keyRises = reg >= 0xB0 && reg <= 0xB8 && (val & 0x20) && !(regs[reg] & 0x20);
    if (reg == 0xBD) rhythmWrites.push_back(val);
    regs[reg] = static_cast<std::uint8_t>(val);
    if (keyRises) KeyOn(reg - 0xB0);
    if (chip_) chip_->write(reg, val);
  }
  void init() override {
    regs.fill(0);
    if (chip_) chip_->init();
  }
  void update(short* buf, int samples) override {
    if (chip_) chip_->update(buf, samples);
  }

  // The registers that make a channel's sound, as they stand.
  std::vector<std::uint8_t> ChannelRegisters(int ch) const {
    std::vector<std::uint8_t> r;
    for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
      r.push_back(regs[base + kOperatorOffset[ch]]);
      r.push_back(regs[base + kOperatorOffset[ch] + 3]);
    }
    r.push_back(regs[0xA0 + ch]);
    r.push_back(regs[0xB0 + ch]);
    r.push_back(regs[0xC0 + ch]);
    return r;
  }

  std::array<std::uint8_t, 256> regs{};
  std::array<int, 9> keyOns{};
  std::array<int, 9> keyOnsThisTick{};
  std::array<std::vector<std::uint8_t>, 9> firstNote;  // registers at the first key-on
  std::vector<int> rhythmWrites;

 private:
  // The player writes B0h last, so the note's registers are all in place.
  void KeyOn(int ch) {
    ++keyOns[ch];
    ++keyOnsThisTick[ch];
    if (firstNote[ch].empty()) firstNote[ch] = ChannelRegisters(ch);
  }
  Copl* chip_;
};

// Exposes the player's position, speed and mode.
class InspectablePlayer : public ChscPlayer {
 public:
  using ChscPlayer::ChscPlayer;
  int Order() const { return songpos; }
  int Row() const { return pattpos; }
  int Speed() const { return static_cast<int>(speed); }
  bool RhythmMode() const { return mode6 != 0; }
};

class IntroSongPlayback : public ::testing::Test {
 protected:
  explicit IntroSongPlayback(Copl* chip = nullptr) : opl_(chip), player_(&opl_) {}

  void SetUp() override {
    MemoryProvider provider(introSong);
    ASSERT_TRUE(player_.load("intro.hsc", provider));
  }

  // Plays one tick, noting which channels started notes in it.
  bool Tick() {
    opl_.keyOnsThisTick.fill(0);
    return player_.update();
  }

  RecordingOpl opl_;
  InspectablePlayer player_;
};

// ---------------------------------------------------------------------------
// Layout

TEST(IntroSongLayout, SizeIsInstrumentsOrderListAndEightPatterns) {
  EXPECT_EQ(introSong.size(), 10803u);
  EXPECT_EQ(introSong.size(), hsc::SongBytes(data::kIntroSongPatterns));
}

TEST(IntroSongLayout, OrderListNamesEveryPatternThenEndMarks) {
  std::set<int> used;
  for (std::size_t i = 0; i < hsc::kOrderLength; ++i) {
    const std::uint8_t entry = introSong[hsc::kOrderOffset + i];
    SCOPED_TRACE("order position " + std::to_string(i));
    if (i < data::kIntroSongOrderLength) {
      EXPECT_LT(entry, data::kIntroSongPatterns);
      used.insert(entry);
    } else {
      EXPECT_EQ(entry, hsc::kEndOfSong);
    }
  }
  EXPECT_EQ(used.size(), data::kIntroSongPatterns) << "a pattern that is never played";
}

// Every cell holds something the melodic player does as intended: a note,
// a key off, an instrument change to a filled instrument, and only the effects
// pattern break (01h), slides (1x/2x), feedback (6x), levels (Ax/Bx/Cx) and
// speed (Fx). Rhythm mode (05h/06h) would take channels 6..8 away, and
// fade-in (03h) would overwrite every instrument's level.
TEST(IntroSongLayout, EveryCellIsSomethingTheMelodicPlayerDoes) {
  const std::set<int> kEffectGroups = {0x1, 0x2, 0x6, 0xA, 0xB, 0xC, 0xF};
  for (std::size_t p = 0; p < data::kIntroSongPatterns; ++p) {
    for (std::size_t row = 0; row < hsc::kRows; ++row) {
      for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
        const std::size_t at =
            hsc::kPatternOffset + p * hsc::kPatternBytes + (row * hsc::kChannels + ch) * 2;
        const std::uint8_t note = introSong[at];
        const std::uint8_t effect = introSong[at + 1];
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " +
                     std::to_string(ch));
        if (note & hsc::kInstrumentChange) {
          EXPECT_EQ(note, hsc::kInstrumentChange);
          ASSERT_LT(effect, hsc::kInstrumentCount);
          const auto ins = std::span(introSong).subspan(effect * hsc::kInstrumentBytes, 12);
          EXPECT_TRUE(std::any_of(ins.begin(), ins.end(), [](auto b) { return b != 0; }))
              << "change to an empty instrument";
          continue;
        }
        EXPECT_TRUE(note <= hsc::kHighestNote || note == hsc::kKeyOff) << int{note};
        EXPECT_TRUE(effect <= 0x01 || kEffectGroups.count(effect >> 4) == 1) << int{effect};
      }
    }
  }
}

// The instruments the channels start with (channel c gets instrument c) and
// any the patterns change to: register fields in range for an OPL2, a visible
// level bar; every other instrument is empty.
TEST(IntroSongLayout, UsedInstrumentsAreAudibleAndTheOthersEmpty) {
  std::set<int> used = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (std::size_t i = 0; i < data::kIntroSongPatterns * hsc::kRows * hsc::kChannels; ++i) {
    const std::size_t at = hsc::kPatternOffset + i * 2;
    if (introSong[at] & hsc::kInstrumentChange) used.insert(introSong[at + 1]);
  }
  std::set<int> levels;
  for (std::size_t n = 0; n < hsc::kInstrumentCount; ++n) {
    const auto ins = std::span(introSong).subspan(n * hsc::kInstrumentBytes, 12);
    SCOPED_TRACE("instrument " + std::to_string(n));
    if (!used.count(static_cast<int>(n))) {
      EXPECT_TRUE(std::all_of(ins.begin(), ins.end(), [](auto b) { return b == 0; }));
      continue;
    }
    EXPECT_LE(ins[8], 0x0F) << "C0h holds feedback and connection only";
    EXPECT_LE(ins[9], 3) << "OPL2 carrier waveform";
    EXPECT_LE(ins[10], 3) << "OPL2 modulator waveform";
    EXPECT_EQ(ins[11] & 0x0F, 0) << "fine tune lives in the high nibble";
    EXPECT_NE(ins[4] >> 4, 0) << "a carrier that never attacks is silent";
    const int carrierTl = ins[2] & 0x3F;
    const int modulatorTl = ins[3] & 0x3F;
    EXPECT_LT(carrierTl, 32) << "carrier too quiet to hear in the mix";
    const int level = BarLevel(carrierTl, modulatorTl);
    EXPECT_GE(level, 6);
    levels.insert(level);
  }
  EXPECT_GE(levels.size(), 3u) << "the level bars should not all stand at one height";
}

// ---------------------------------------------------------------------------
// The notation builder

struct CellCase {
  const char* text;
  hsc::Cell cell;
  hsc::CellError error;
};

TEST(HscNotation, ParsesCells) {
  using E = hsc::CellError;
  const CellCase kCases[] = {
      {"C-0 ..", {1, 0}, E::kNone},
      {"B-7 ..", {96, 0}, E::kNone},
      {"A-4 ..", {1 + 4 * 12 + 9, 0}, E::kNone},
      {"C#3 a4", {1 + 3 * 12 + 1, 0xA4}, E::kNone},
      {"G#5 2F", {1 + 5 * 12 + 8, 0x2F}, E::kNone},
      {"=== ..", {0x7F, 0}, E::kNone},
      {"... f1", {0, 0xF1}, E::kNone},
      {"... ..", {0, 0}, E::kNone},
      {"ins 0a", {0x80, 0x0A}, E::kNone},
      {"ins 05", {0x80, 0x05}, E::kNone},  // an instrument number, not rhythm mode
      {"H-4 ..", {}, E::kBadNote},
      {"C-8 ..", {}, E::kBadNote},
      {"c-4 ..", {}, E::kBadNote},
      {"E#4 ..", {}, E::kBadNote},
      {"C-4 .", {}, E::kLength},
      {"C-4  ..", {}, E::kLength},
      {"C-4 g1", {}, E::kBadEffect},
      {"C-4 .1", {}, E::kBadEffect},
      {"C-4 05", {}, E::kRhythmEffect},
      {"... 06", {}, E::kRhythmEffect},
      {"ins ..", {}, E::kNoInstrument},
  };
  for (const CellCase& c : kCases) {
    SCOPED_TRACE(c.text);
    const hsc::CellResult r = hsc::ParseCell(c.text);
    EXPECT_EQ(r.error, c.error);
    if (c.error == E::kNone) {
      EXPECT_EQ(r.cell.note, c.cell.note);
      EXPECT_EQ(r.cell.effect, c.cell.effect);
    }
  }
}

// Builds pattern text: 64 rows of nine empty cells, row numbers in hex.
std::vector<std::string> EmptyRows() {
  std::vector<std::string> rows;
  const char* hex = "0123456789abcdef";
  for (int r = 0; r < 64; ++r) {
    std::string line = {hex[r / 16], hex[r % 16], ' '};
    for (int ch = 0; ch < 9; ++ch) line += ch == 0 ? "... .." : " | ... ..";
    rows.push_back(line);
  }
  return rows;
}

std::string Join(const std::vector<std::string>& rows) {
  std::string text = "\n";
  for (const auto& r : rows) text += r + "\n";
  return text;
}

TEST(HscNotation, ParsesAPatternRowMajorByChannel) {
  auto rows = EmptyRows();
  rows[0].replace(3, 6, "C-4 f1");           // channel 0
  rows[0].replace(3 + 8 * 9, 6, "=== ..");   // channel 8
  rows[63].replace(3 + 9 * 4, 6, "A-5 a2");  // channel 4
  const hsc::PatternResult r = hsc::ParsePattern(Join(rows));
  ASSERT_EQ(r.error, hsc::PatternError::kNone);
  EXPECT_EQ(r.cells[0], (hsc::Cell{1 + 48, 0xF1}));
  EXPECT_EQ(r.cells[8], (hsc::Cell{0x7F, 0}));
  EXPECT_EQ(r.cells[63 * 9 + 4], (hsc::Cell{1 + 60 + 9, 0xA2}));
  EXPECT_EQ(std::count(r.cells.begin(), r.cells.end(), hsc::Cell{}), 64 * 9 - 3);
}

struct PatternFault {
  const char* what;
  void (*spoil)(std::vector<std::string>&);
  hsc::PatternError error;
  std::size_t row;
  std::size_t channel;
};

TEST(HscNotation, ReportsWhereAPatternIsWrong) {
  using E = hsc::PatternError;
  const PatternFault kFaults[] = {
      {"a row missing", [](auto& rows) { rows.pop_back(); }, E::kTooFewRows, 63, 0},
      {"a row too many", [](auto& rows) { rows.push_back(rows.back()); }, E::kTooManyRows, 64, 0},
      {"rows out of order", [](auto& rows) { std::swap(rows[20], rows[21]); }, E::kRowNumber, 20,
       0},
      {"decimal row numbers", [](auto& rows) { rows[10].replace(0, 2, "10"); }, E::kRowNumber, 10,
       0},
      {"eight cells", [](auto& rows) { rows[5].resize(rows[5].size() - 9); }, E::kRowLayout, 5, 0},
      {"ten cells", [](auto& rows) { rows[7] += " | ... .."; }, E::kRowLayout, 7, 0},
      {"a bad note", [](auto& rows) { rows[33].replace(3 + 9 * 6, 3, "X-4"); }, E::kCell, 33, 6},
  };
  for (const PatternFault& f : kFaults) {
    SCOPED_TRACE(f.what);
    auto rows = EmptyRows();
    f.spoil(rows);
    const hsc::PatternResult r = hsc::ParsePattern(Join(rows));
    EXPECT_EQ(r.error, f.error);
    EXPECT_EQ(r.row, f.row);
    if (f.error == E::kCell) {
      EXPECT_EQ(r.channel, f.channel);
    }
  }
}

// Instruments whose every field differs, including all key-scale settings.
constexpr std::array<hsc::InstrumentSlot, 3> kProbeInstruments = {{
    {0,
     {.modulator = {.tremolo = true,
                    .vibrato = false,
                    .sustained = true,
                    .keyScaleRate = false,
                    .multiplier = 3,
                    .keyScaleLevel = 1,
                    .totalLevel = 21,
                    .attack = 12,
                    .decay = 4,
                    .sustainLevel = 6,
                    .release = 9,
                    .waveform = 2},
      .carrier = {.tremolo = false,
                  .vibrato = true,
                  .sustained = false,
                  .keyScaleRate = true,
                  .multiplier = 1,
                  .keyScaleLevel = 2,
                  .totalLevel = 5,
                  .attack = 15,
                  .decay = 2,
                  .sustainLevel = 3,
                  .release = 7,
                  .waveform = 1},
      .feedback = 5,
      .additive = false,
      .fineTune = 9}},
    {1,
     {.modulator = {.multiplier = 15,
                    .keyScaleLevel = 3,
                    .totalLevel = 63,
                    .attack = 1,
                    .decay = 15,
                    .sustainLevel = 15,
                    .release = 1,
                    .waveform = 3},
      .carrier = {.tremolo = true,
                  .vibrato = true,
                  .keyScaleRate = true,
                  .multiplier = 0,
                  .keyScaleLevel = 3,
                  .totalLevel = 40,
                  .attack = 3,
                  .decay = 9,
                  .sustainLevel = 0,
                  .release = 15},
      .feedback = 7,
      .additive = true}},
    {2,
     {.modulator = {.keyScaleLevel = 2, .totalLevel = 1},
      .carrier = {.keyScaleLevel = 1, .totalLevel = 62},
      .feedback = 1,
      .additive = true}},
}};

// A pattern of 64 empty rows, for test songs.
constexpr auto kSilentPatternText = [] {
  std::array<char, hsc::kRows*(hsc::kRowChars + 1)> text{};
  constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = 0;
  for (std::size_t row = 0; row < hsc::kRows; ++row) {
    text[at++] = kHex[row / 16];
    text[at++] = kHex[row % 16];
    for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
      for (char c : std::string_view(ch == 0 ? " ... .." : " | ... ..")) text[at++] = c;
    }
    text[at++] = '\n';
  }
  return text;
}();
constexpr std::string_view kSilentPattern(kSilentPatternText.data(), kSilentPatternText.size());

constexpr std::array<std::uint8_t, 1> kProbeOrder = {0};
constexpr auto kProbeSong = hsc::BuildSong<1>(
    std::span<const hsc::InstrumentSlot>(kProbeInstruments),
    std::span<const std::uint8_t>(kProbeOrder), std::array<std::string_view, 1>{kSilentPattern});

// The register bytes an operator should end up as, from its fields.
std::array<int, 4> OperatorRegisters(const hsc::Operator& op) {
  return {(op.tremolo << 7) | (op.vibrato << 6) | (op.sustained << 5) | (op.keyScaleRate << 4) |
              op.multiplier,
          (op.keyScaleLevel << 6) | op.totalLevel, (op.attack << 4) | op.decay,
          (op.sustainLevel << 4) | op.release};
}

// AdPlug's rewind gives channel c instrument c: the chip must then hold each
// field where the OPL2 expects it, key-scale bits included.
TEST(HscNotation, InstrumentFieldsReachTheirChipRegisters) {
  RecordingOpl opl;
  InspectablePlayer player(&opl);
  MemoryProvider provider(kProbeSong);
  ASSERT_TRUE(player.load("probe.hsc", provider));
  for (const hsc::InstrumentSlot& slot : kProbeInstruments) {
    const int ch = slot.number;
    const int op = kOperatorOffset[ch];
    const hsc::Instrument& ins = slot.instrument;
    SCOPED_TRACE("channel " + std::to_string(ch));
    const auto mod = OperatorRegisters(ins.modulator);
    const auto car = OperatorRegisters(ins.carrier);
    const int bases[4] = {0x20, 0x40, 0x60, 0x80};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(opl.regs[bases[i] + op], mod[i]) << "modulator register " << bases[i];
      EXPECT_EQ(opl.regs[bases[i] + op + 3], car[i]) << "carrier register " << bases[i];
    }
    EXPECT_EQ(opl.regs[0xE0 + op], ins.modulator.waveform);
    EXPECT_EQ(opl.regs[0xE3 + op], ins.carrier.waveform);
    EXPECT_EQ(opl.regs[0xC0 + ch], (ins.feedback << 1) | ins.additive);
  }
}

// Note names mean the player's octaves (blocks) and semitones, and the fine
// tune adds to the F-number: channel c plays the case's note with instrument c.
struct PitchCase {
  const char* note;
  std::uint8_t fineTune;
  int block;
  int fNumber;
};
constexpr PitchCase kPitches[9] = {
    {"C-0 ..", 0, 0, 363}, {"C#0 ..", 0, 0, 385},  {"B-7 ..", 0, 7, 686},
    {"A-4 ..", 0, 4, 611}, {"A-4 ..", 11, 4, 622}, {"G-2 ..", 15, 2, 559},
    {"F#5 ..", 1, 5, 515}, {"D#3 ..", 0, 3, 432},  {"E-6 ..", 4, 6, 462},
};
constexpr std::array<hsc::InstrumentSlot, 9> kPitchInstruments = [] {
  std::array<hsc::InstrumentSlot, 9> slots{};
  for (std::uint8_t c = 0; c < 9; ++c) {
    hsc::Instrument ins;
    ins.fineTune = kPitches[c].fineTune;
    slots[c] = {c, ins};
  }
  return slots;
}();
constexpr auto kPitchSong = hsc::BuildSong<1>(
    std::span<const hsc::InstrumentSlot>(kPitchInstruments),
    std::span<const std::uint8_t>(kProbeOrder), std::array<std::string_view, 1>{kSilentPattern});

TEST(HscNotation, NotesAndFineTuneReachTheFrequencyRegisters) {
  auto song = kPitchSong;
  for (std::size_t ch = 0; ch < 9; ++ch) {
    song[hsc::kPatternOffset + ch * hsc::kCellBytes] = hsc::ParseCell(kPitches[ch].note).cell.note;
  }
  RecordingOpl opl;
  InspectablePlayer player(&opl);
  MemoryProvider provider(song);
  ASSERT_TRUE(player.load("pitch.hsc", provider));
  player.update();
  for (int ch = 0; ch < 9; ++ch) {
    SCOPED_TRACE(kPitches[ch].note);
    const int b0 = opl.regs[0xB0 + ch];
    EXPECT_TRUE(b0 & 0x20) << "keyed";
    EXPECT_EQ((b0 >> 2) & 7, kPitches[ch].block);
    EXPECT_EQ(((b0 & 3) << 8) | opl.regs[0xA0 + ch], kPitches[ch].fNumber);
  }
}

// ---------------------------------------------------------------------------
// Playback

TEST_F(IntroSongPlayback, PlaysOneLoopAtTwoTicksARowUntilTheEndMark) {
  for (std::size_t tick = 0; tick < kLoopTicks; ++tick) {
    ASSERT_TRUE(Tick()) << "the song ended early, at tick " << tick;
    ASSERT_EQ(player_.Speed(), static_cast<int>(kTicksPerRow)) << "tick " << tick;
  }
  EXPECT_FALSE(Tick()) << "the end mark comes after the last position";
  EXPECT_EQ(player_.Order(), 0) << "the end mark loops to position 0";
  EXPECT_EQ(player_.Row(), 1) << "having just played its first row";
  EXPECT_FALSE(player_.RhythmMode());
  EXPECT_EQ(opl_.rhythmWrites, (std::vector<int>{0})) << "only the reset touches BDh";
}

TEST_F(IntroSongPlayback, EveryChannelKeysNotesInTheFirstLoop) {
  for (std::size_t tick = 0; tick < kLoopTicks; ++tick) Tick();
  for (int ch = 0; ch < 9; ++ch) {
    EXPECT_GT(opl_.keyOns[ch], 0) << "channel " << ch << " never starts a note";
  }
}

// Nothing rings on from the end of the song into its restart, and each
// channel's first note after the loop sounds as its first note did.
TEST_F(IntroSongPlayback, LoopsBackToTheSameSound) {
  for (std::size_t tick = 0; tick < kLoopTicks; ++tick) Tick();
  const auto firstPass = opl_.firstNote;
  for (auto& notes : opl_.firstNote) notes.clear();

  Tick();  // row 0 of the second pass
  for (int ch = 0; ch < 9; ++ch) {
    const bool keyed = opl_.regs[0xB0 + ch] & 0x20;
    EXPECT_TRUE(!keyed || opl_.keyOnsThisTick[ch] > 0)
        << "channel " << ch << " still holds a note from the end of the song";
  }
  for (std::size_t tick = 1; tick < kLoopTicks; ++tick) Tick();
  for (int ch = 0; ch < 9; ++ch) {
    EXPECT_EQ(opl_.firstNote[ch], firstPass[ch]) << "channel " << ch;
  }
}

// The song through the Nuked OPL3 emulator: loud enough, never near full
// scale, and no silent stretch, the restart included.
class IntroSongSound : public IntroSongPlayback {
 protected:
  IntroSongSound() : IntroSongPlayback(&chip_) {}
  CNemuopl chip_{kRate};
  static constexpr int kRate = 48000;
};

TEST_F(IntroSongSound, StaysClearOfClippingWithoutGaps) {
  constexpr int kQuarterSecondTicks = 5;  // windows of 5 ticks, about 0.27 s
  std::vector<short> buffer;
  double due = 0;
  int peak = 0;
  double quietest = 1e300;
  double sumSquares = 0;
  long samples = 0;
  double windowSquares = 0;
  long windowSamples = 0;
  // One loop and a second into the next pass.
  for (std::size_t tick = 0; tick < kLoopTicks + 18; ++tick) {
    Tick();
    due += kRate / 18.2;
    const int n = static_cast<int>(due);
    due -= n;
    buffer.resize(static_cast<std::size_t>(n) * 2);
    opl_.update(buffer.data(), n);
    for (short s : buffer) {
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      windowSquares += static_cast<double>(s) * s;
    }
    windowSamples += static_cast<long>(buffer.size());
    if ((tick + 1) % kQuarterSecondTicks == 0) {
      if (tick > 10) quietest = std::min(quietest, windowSquares / windowSamples);
      sumSquares += windowSquares;
      samples += windowSamples;
      windowSquares = 0;
      windowSamples = 0;
    }
  }
  const double rmsDb = 10 * std::log10(sumSquares / samples / (32768.0 * 32768.0));
  const double quietestDb = 10 * std::log10(quietest / (32768.0 * 32768.0));
  EXPECT_LT(peak, 32768 * 3 / 4) << "peak too close to full scale";
  EXPECT_GT(rmsDb, -30.0);
  EXPECT_GT(quietestDb, -45.0) << "a near-silent stretch";
}

// ---------------------------------------------------------------------------
// The bars over one loop

struct NoteStart {
  std::int64_t tick;  // timer ticks since the song started
  std::uint8_t note;  // the song's note byte
};

// What the nine bars show over one loop of the song: the song played by the
// music player on the emulated PC from its timer tick, the status block read
// once a display refresh as the bar frames read it; and the notes each
// channel started, tick by tick.
struct OneLoop {
  std::vector<std::array<std::uint8_t, 9>> levels;  // one entry a refresh
  std::array<std::vector<NoteStart>, 9> notes;
};

OneLoop PlayOneLoop() {
  pc::Machine m;
  Program p(m);
  music::MusicStart(p, introSong);
  const auto startTicks = static_cast<std::int64_t>(m.timer().ticks());
  const auto loopEnd = pc::EventTime(startTicks + static_cast<std::int64_t>(kLoopTicks),
                                     pc::timer_rate::kCrystal, pc::timer_rate::kDivisor);
  OneLoop loop;
  for (auto f = static_cast<std::int64_t>(m.vga().nextFrameNumber());; ++f) {
    const pc::Time at = pc::vga_timing::FrameStart(f);
    if (at >= loopEnd) break;
    m.RunUntil(at);
    music::MusicReadInfo(p);
    const music::MusicInfo& info = p.music.musicInfo;
    loop.levels.push_back(info.channelLevel);
    // A tick lasts about four refreshes: each note start is seen, and kept once.
    const auto tick = static_cast<std::int64_t>(m.timer().ticks()) - startTicks;
    for (std::size_t ch = 0; ch < 9; ++ch) {
      auto& notes = loop.notes[ch];
      if (info.noteStarted[ch] != 0 && (notes.empty() || notes.back().tick != tick)) {
        notes.push_back({tick, info.channelNote[ch]});
      }
    }
  }
  music::MusicStop(p);
  return loop;
}

struct BarPart {
  int bar;  // 1..9, showing channel bar - 1
  const char* part;
};
constexpr BarPart kBarParts[] = {
    {1, "bass"},          {2, "kick"}, {3, "snare"}, {4, "hi-hat"},   {5, "lead"},
    {6, "counter voice"}, {7, "pad"},  {8, "stab"},  {9, "arpeggio"},
};

// Each bar rises and falls over a loop: it shows at least 8 different levels
// and spends at least a quarter of the frames below level 6 (an idle channel,
// no bar at all, counts as below).
TEST(IntroSongBars, EveryBarMovesThroughItsRangeOverOneLoop) {
  const OneLoop loop = PlayOneLoop();
  ASSERT_GT(loop.levels.size(), 10000u) << "one loop is about 155 s of refreshes";
  const double frames = static_cast<double>(loop.levels.size());
  for (const BarPart& b : kBarParts) {
    std::set<int> seen;
    int low = 0;
    for (const auto& f : loop.levels) {
      const int level = f[static_cast<std::size_t>(b.bar - 1)];
      if (level != music::kIdle) seen.insert(level);
      if (level == music::kIdle || level < 6) ++low;
    }
    std::printf("bar %d (%s): %zu levels, %.1f %% of the frames below 6\n", b.bar, b.part,
                seen.size(), 100 * low / frames);
    EXPECT_GE(seen.size(), 8u) << "bar " << b.bar << " (" << b.part << ")";
    EXPECT_GE(low / frames, 0.25) << "bar " << b.bar << " (" << b.part << ")";
  }
}

// No two channels play the same part: two bars show the same level in at most
// half of the frames where either moves, and no channel plays another's notes
// (the same pitch classes at the same ticks, or up to a bar later, as an echo
// would) for half of the notes of the two or more.
TEST(IntroSongBars, NoTwoChannelsPlayTheSamePart) {
  const OneLoop loop = PlayOneLoop();
  constexpr std::int64_t kBarTicks = 16 * kTicksPerRow;
  for (std::size_t a = 0; a < 9; ++a) {
    for (std::size_t b = a + 1; b < 9; ++b) {
      SCOPED_TRACE("bars " + std::to_string(a + 1) + " (" + kBarParts[a].part + ") and " +
                   std::to_string(b + 1) + " (" + kBarParts[b].part + ")");
      int moving = 0, same = 0;
      for (const auto& f : loop.levels) {
        if (f[a] == music::kIdle && f[b] == music::kIdle) continue;
        ++moving;
        same += f[a] == f[b];
      }
      EXPECT_LT(2 * same, moving);
      const std::size_t notes = std::max(loop.notes[a].size(), loop.notes[b].size());
      for (const auto& [first, second] : {std::pair(a, b), std::pair(b, a)}) {
        std::set<std::pair<std::int64_t, int>> later;
        for (const NoteStart& n : loop.notes[second]) later.insert({n.tick, n.note % 12});
        for (std::int64_t delay = 0; delay <= kBarTicks; ++delay) {
          std::size_t matched = 0;
          for (const NoteStart& n : loop.notes[first]) {
            matched += later.count({n.tick + delay, n.note % 12});
          }
          EXPECT_LT(2 * matched, notes) << "channel " << second << " plays channel " << first
                                        << "'s notes " << delay << " ticks later";
        }
      }
    }
  }
}

}  // namespace
