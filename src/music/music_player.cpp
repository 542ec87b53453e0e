#include "music/music_player.h"

#include "music/song_provider.h"

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/opl.h>
#include <adplug/version.h>
#include <binstr.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "program/program.h"

namespace music {

namespace {

// The delays an AdLib needs after the address and after the data write, as
// reads of the status port.
constexpr int kAddressDelayReads = 6;
constexpr int kDataDelayReads = 35;
// The detection waits for timer 1 (80 us) with this many status reads.
constexpr int kTimerWaitReads = 100;

// CPU work of the player besides its port accesses.
constexpr std::uint64_t kTickCycles = 1500;
constexpr std::uint64_t kStartCycles = 6000;
constexpr std::uint64_t kReadInfoCycles = 20 * 2 + 20;  // 20 words moved, and the call

// Operator slot of each channel's modulator; its carrier is 3 slots on.
constexpr std::array<std::uint8_t, 9> kModulatorSlot{0x00, 0x01, 0x02, 0x08, 0x09,
                                                     0x0A, 0x10, 0x11, 0x12};
constexpr std::uint8_t kCarrierOffset = 3;
constexpr std::uint8_t kKeyOn = 0x20;

constexpr bool IsSlot(int slot) {
  return slot >= 0 && slot < 0x16 && (slot & 7) < 6;
}
constexpr int ChannelOfSlot(int slot) {
  return (slot >> 3) * 3 + (slot & 7) % 3;
}
constexpr bool IsCarrier(int slot) {
  return (slot & 7) >= 3;
}
constexpr bool IsLevelRegister(int reg) {
  return reg >= 0x40 && reg < 0x56 && IsSlot(reg - 0x40);
}

void WriteChip(pc::Machine& m, std::uint16_t base, std::uint8_t reg, std::uint8_t value) {
  m.Out(base, reg);
  for (int i = 0; i < kAddressDelayReads; ++i) m.In(base);
  m.Out(static_cast<std::uint16_t>(base + 1), value);
  for (int i = 0; i < kDataDelayReads; ++i) m.In(base);
}

// The AdLib detection: timers stopped and flags clear read 00h in the top
// three status bits; timer 1 started at FFh reads C0h (IRQ and timer 1) once
// its 80 us have passed. The chip is left with timers stopped and flags clear.
bool ChipAnswers(pc::Machine& m, std::uint16_t base) {
  WriteChip(m, base, 0x04, 0x60);
  WriteChip(m, base, 0x04, 0x80);
  const std::uint8_t before = m.In(base);
  WriteChip(m, base, 0x02, 0xFF);
  WriteChip(m, base, 0x04, 0x21);
  for (int i = 0; i < kTimerWaitReads; ++i) m.In(base);
  const std::uint8_t after = m.In(base);
  WriteChip(m, base, 0x04, 0x60);
  WriteChip(m, base, 0x04, 0x80);
  return (before & 0xE0) == 0x00 && (after & 0xE0) == 0xC0;
}

// The chip as the HSC player sees it: every write goes through the PC's
// ports. It keeps what the player wrote (un-faded), adds the fade to the
// levels of the operators that reach the output, and notes the keys that
// come on during a tick with the level the note starts at.
class PortOpl : public Copl {
 public:
  PortOpl(pc::Machine& machine, std::uint16_t base) : machine_(machine), base_(base) {
    currType = TYPE_OPL2;
  }

  void write(int reg, int val) override {
    const auto r = static_cast<std::uint8_t>(reg);
    const auto v = static_cast<std::uint8_t>(val);
    if (r >= 0xB0 && r <= 0xB8) {
      const int ch = r - 0xB0;
      if ((v & kKeyOn) != 0 && (song_[r] & kKeyOn) == 0) {
        started_[ch] = true;
        startLevel_[ch] = LevelOf(ch);
      }
    }
    song_[r] = v;
    Put(r, ChipValue(r));
    // Which operators reach the output may have changed with the connection
    // (C0h bit 0) or the rhythm mode (BDh bit 5): their fade follows.
    if (r >= 0xC0 && r <= 0xC8) {
      Refresh(static_cast<std::uint8_t>(0x40 + kModulatorSlot[r - 0xC0]));
    } else if (r == 0xBD) {
      Refresh(static_cast<std::uint8_t>(0x40 + kModulatorSlot[7]));
      Refresh(static_cast<std::uint8_t>(0x40 + kModulatorSlot[8]));
    }
  }

  // The player's rewind resets the chip: every register to 0, as an AdLib
  // driver's reset does.
  void init() override {
    for (int r = 0x01; r <= 0xF5; ++r) Put(static_cast<std::uint8_t>(r), 0);
    song_.fill(0);
  }

  void BeginTick() { started_.fill(false); }
  bool Started(int ch) const { return started_[static_cast<std::size_t>(ch)]; }
  std::uint8_t StartLevel(int ch) const { return startLevel_[static_cast<std::size_t>(ch)]; }

  // One step deeper: the levels on the chip are written anew.
  void DeepenFade() {
    if (fade_ >= kFadeSteps) return;
    ++fade_;
    for (int r = 0x40; r < 0x56; ++r) {
      if (IsLevelRegister(r)) Refresh(static_cast<std::uint8_t>(r));
    }
  }

 private:
  // min((128 - a - b) div 8, 15) from the channel's two total levels as the
  // song set them.
  std::uint8_t LevelOf(int ch) const {
    const int slot = kModulatorSlot[static_cast<std::size_t>(ch)];
    const int a = song_[static_cast<std::size_t>(0x40 + slot)] & 0x3F;
    const int b = song_[static_cast<std::size_t>(0x40 + slot + kCarrierOffset)] & 0x3F;
    return static_cast<std::uint8_t>(std::min((128 - a - b) / 8, 15));
  }

  bool ReachesOutput(int slot) const {
    if (IsCarrier(slot)) return true;
    const int ch = ChannelOfSlot(slot);
    const bool additive = (song_[static_cast<std::size_t>(0xC0 + ch)] & 0x01) != 0;
    const bool percussion = (song_[0xBD] & 0x20) != 0 && ch >= 7;  // hi-hat and tom-tom
    return additive || percussion;
  }

  std::uint8_t ChipValue(std::uint8_t r) const {
    const std::uint8_t v = song_[r];
    if (fade_ == 0 || !IsLevelRegister(r) || !ReachesOutput(r - 0x40)) return v;
    const int level = std::min((v & 0x3F) + fade_, 0x3F);
    return static_cast<std::uint8_t>((v & 0xC0) | level);
  }

  void Put(std::uint8_t r, std::uint8_t v) {
    WriteChip(machine_, base_, r, v);
    chip_[r] = v;
  }
  void Refresh(std::uint8_t r) {
    const std::uint8_t v = ChipValue(r);
    if (chip_[r] != v) Put(r, v);
  }

  pc::Machine& machine_;
  std::uint16_t base_;
  std::array<std::uint8_t, 256> song_{};  // what the player wrote
  std::array<std::uint8_t, 256> chip_{};  // what the chip holds
  std::uint8_t fade_ = 0;
  std::array<bool, 9> started_{};
  std::array<std::uint8_t, 9> startLevel_{};
};

// AdPlug's HSC player, with its position and channel state readable.
class HscPlayer : public ChscPlayer {
 public:
  using ChscPlayer::ChscPlayer;

  struct Row {
    std::uint8_t order, pattern, row;
  };
  // The row the next update() plays, worked out as update() does it; false
  // when that update only counts down the row's ticks.
  bool NextRow(Row& next) const {
    if (del != 1) return false;
    std::uint8_t order = songpos, row = pattpos;
    std::uint8_t pattern = song[order];
    if (pattern >= 0xB2) {  // end mark: back to order 0
      order = 0;
      pattern = song[0];
    } else if ((pattern & 0x80) != 0) {  // jump to order (v & 7Fh)
      order = pattern & 0x7F;
      row = 0;
      pattern = song[order];
    }
    next = Row{order, pattern, row};
    return true;
  }
  std::uint8_t NoteAt(const Row& r, int ch) const {
    if (r.pattern >= std::size(patterns) || r.row >= 64) return 0;
    return patterns[r.pattern][r.row * 9 + ch].note;
  }
  std::uint8_t Instrument(int ch) const { return channel[ch].inst; }
  std::uint8_t FirstPattern() const { return song[0]; }
};

// The song as AdPlug's HSC player can play it safely. Its player indexes the
// pattern table with whatever an order entry resolves to, without a check,
// and it loads only patterns 0..24 of a file: an order entry naming a pattern
// it did not load, or a jump to an entry that is not a pattern, would make it
// play memory outside the song (or crash). Such entries become end marks, as
// the HSC format has it for patterns a file lacks. Sizes are the ones the
// loader takes; a song whose first entry is no pattern is not played.
constexpr std::size_t kOrderOffset = 1536;
constexpr std::size_t kOrderLength = 51;
constexpr std::size_t kPatternOffset = kOrderOffset + kOrderLength;
constexpr std::size_t kPatternBytes = 64 * 9 * 2;
constexpr std::size_t kMinSongSize = kPatternOffset + kPatternBytes;
constexpr std::size_t kMaxSongSize = 59188;
constexpr std::size_t kPatternsLoaded = 25;
constexpr std::uint8_t kEndMark = 0xFF;
constexpr std::uint8_t kLastJump = 0xB1;

std::optional<std::vector<std::uint8_t>> PlayableSong(std::span<const std::uint8_t> song) {
  if (song.size() < kMinSongSize || song.size() > kMaxSongSize) return std::nullopt;
  std::vector<std::uint8_t> copy(song.begin(), song.end());
  const std::size_t patterns =
      std::min((song.size() - kPatternOffset + kPatternBytes - 1) / kPatternBytes, kPatternsLoaded);
  std::uint8_t* order = copy.data() + kOrderOffset;
  auto isPattern = [&](std::uint8_t v) { return v < patterns; };
  for (std::size_t i = 0; i < kOrderLength; ++i) {
    if (order[i] < 0x80 && !isPattern(order[i])) order[i] = kEndMark;
  }
  for (std::size_t i = 0; i < kOrderLength; ++i) {
    if (order[i] < 0x80 || order[i] > kLastJump) continue;
    const std::size_t target = order[i] & 0x7F;
    if (target >= kOrderLength || !isPattern(order[target])) order[i] = kEndMark;
  }
  if (!isPattern(order[0])) return std::nullopt;  // the end mark plays entry 0
  return copy;
}

MusicInfo IdleInfo() {
  MusicInfo info{};
  info.channelLevel.fill(kIdle);
  return info;
}

}  // namespace

class Player {
 public:
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player() {
    // The program's state goes away with the tick still installed: put the
    // saved vector back, so the machine never calls into a dead player.
    if (installedOn != nullptr) {
      installedOn->SetVector(0x1C, savedTick);
      installedOn->PlaceRoutine(kTickRoutine, [](pc::Regs&) {});
    }
  }

  void Tick(Program& p) {
    if (hsc == nullptr) return;
    opl->BeginTick();
    if (fading) opl->DeepenFade();
    HscPlayer::Row row{};
    const bool newRow = hsc->NextRow(row);
    hsc->update();
    for (int ch = 0; ch < 9; ++ch) {
      const auto c = static_cast<std::size_t>(ch);
      if (opl->Started(ch)) {
        info.channelLevel[c] = opl->StartLevel(ch);
        info.noteStarted[c] = 1;
        if (newRow) info.channelNote[c] = hsc->NoteAt(row, ch);
      } else {
        info.noteStarted[c] = 0;
        if (info.channelLevel[c] != kIdle) --info.channelLevel[c];  // 0 wraps to idle
      }
      info.channelInstrument[c] = hsc->Instrument(ch);
    }
    if (newRow) {
      info.orderPos = row.order;
      info.patternNo = row.pattern;
      info.rowNo = row.row;
    }
    info.playing = kPlaying;
    p.pc.Spend(kTickCycles);
  }

  std::uint16_t base = pc::port::kFmBase;
  MusicInfo info = IdleInfo();
  std::unique_ptr<PortOpl> opl;
  std::unique_ptr<HscPlayer> hsc;
  bool fading = false;
  pc::FarPtr savedTick{};
  pc::Machine* installedOn = nullptr;  // set while the tick routine holds INT 1Ch
};

MusicPlayer::MusicPlayer() : player(std::make_unique<Player>()) {}
MusicPlayer::~MusicPlayer() = default;

std::string PlayerIdentification() {
  return std::string("HSC player interface for AdPlug ") + ADPLUG_VERSION +
         " (Nuked OPL3 on the AdLib ports)";
}

void MusicStartUp(Program& p) {
  pc::RunTime& rt = p.pc.rt();
  const int n = rt.ParamCount();
  if (n > 0 && rt.ParamStr(n) == "/#") rt.console().WriteLn("- " + PlayerIdentification());
}

std::uint16_t MusicDetect(Program& p, std::uint16_t port) {
  Player& player = *p.music.player;
  if (port == 0) {
    for (const std::uint16_t base : kProbePorts) {
      if (ChipAnswers(p.pc, base)) {
        player.base = base;
        return base;
      }
    }
    return kNoChip;
  }
  if (!ChipAnswers(p.pc, port)) return kNoChip;
  player.base = port;
  return port;
}

void MusicStart(Program& p, std::span<const std::uint8_t> song) {
  Player& player = *p.music.player;
  if (player.installedOn != nullptr) MusicStop(p);

  const std::optional<std::vector<std::uint8_t>> playable = PlayableSong(song);
  if (!playable) return;
  auto opl = std::make_unique<PortOpl>(p.pc, player.base);
  auto hsc = std::make_unique<HscPlayer>(opl.get());
  if (!hsc->load("introsng.hsc", SongProvider(*playable))) return;  // loading resets the chip

  player.opl = std::move(opl);
  player.hsc = std::move(hsc);
  player.fading = false;
  player.info = IdleInfo();
  for (int ch = 0; ch < 9; ++ch) {
    player.info.channelInstrument[static_cast<std::size_t>(ch)] = player.hsc->Instrument(ch);
  }
  player.info.patternNo = player.hsc->FirstPattern();
  player.info.playing = kPlaying;

  pc::Regs get;
  get.ax = 0x351C;
  p.pc.Int(0x21, get);
  player.savedTick = pc::FarPtr{get.bx, get.es};
  player.installedOn = &p.pc;
  p.pc.PlaceRoutine(kTickRoutine, [&p](pc::Regs&) { p.music.player->Tick(p); });
  pc::Regs set;
  set.ax = 0x251C;
  set.ds = kTickRoutine.segment;
  set.dx = kTickRoutine.offset;
  p.pc.Int(0x21, set);
  p.pc.Spend(kStartCycles);
}

void MusicReadInfo(Program& p) {
  p.music.musicInfo = p.music.player->info;
  p.pc.Spend(kReadInfoCycles);
}

void MusicFadeOut(Program& p) {
  Player& player = *p.music.player;
  if (player.installedOn != nullptr) player.fading = true;
}

void MusicStop(Program& p) {
  Player& player = *p.music.player;
  if (player.installedOn == nullptr) return;
  pc::Regs set;
  set.ax = 0x251C;
  set.ds = player.savedTick.segment;
  set.dx = player.savedTick.offset;
  p.pc.Int(0x21, set);
  player.installedOn = nullptr;

  // Keys off first, then the frequencies; the levels go to full attenuation
  // so that no release tail is heard.
  const std::uint16_t base = player.base;
  for (std::uint8_t ch = 0; ch < 9; ++ch) WriteChip(p.pc, base, 0xB0 + ch, 0);
  WriteChip(p.pc, base, 0xBD, 0);
  for (std::uint8_t ch = 0; ch < 9; ++ch) WriteChip(p.pc, base, 0xA0 + ch, 0);
  for (int r = 0x40; r < 0x56; ++r) {
    if (IsLevelRegister(r)) WriteChip(p.pc, base, static_cast<std::uint8_t>(r), 0x3F);
  }

  player.hsc.reset();
  player.opl.reset();
  player.fading = false;
  player.info.channelLevel.fill(kIdle);
  player.info.noteStarted.fill(0);
  player.info.playing = 0;
}

}  // namespace music
