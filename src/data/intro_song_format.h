// Compile-time builder for HSC songs written as readable source.
//
// An HSC file is 128 instruments of 12 bytes (offset 0), an order list of 51
// bytes (offset 1536) and then the patterns, each 64 rows x 9 channels x
// (note, effect) = 1152 bytes, row-major. The song source describes the
// instruments as FM operator settings with named fields and each pattern as a
// tracker screen: one text line per row,
//
//   1f A-2 .. | G-1 .. | ... .. | C-6 a4 | ... .. | ... .. | ... .. | ... .. | E-5 ..
//
// that is the row number in hex (00..3f, checked), a blank, then nine cells
// joined by " | ", one per channel 0..8, nothing after. A cell is a note field
// and an effect field:
//   note   "C-4", "C#4", ... "B-7": a note on (octave 0..7; byte 1 + 12 * octave
//          + semitone); "...": nothing; "===": key off (7Fh); "ins": instrument
//          change to the instrument numbered by the effect field (the channel
//          plays nothing on that row).
//   effect "..": none; otherwise two hex digits, e.g. "f1" (speed 2 ticks a
//          row), "a4" (carrier total level 16), "2f" (slide down 15).
// Effects 05h/06h switch the player into rhythm mode, which takes channels 6..8
// away from melodic notes; songs built here are melodic only, so those two are
// refused.
//
// BuildSong is consteval: a source that does not check out stops the build.
// ParsePattern reports what is wrong with a pattern text and where.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace data::hsc {

inline constexpr std::size_t kInstrumentCount = 128;
inline constexpr std::size_t kInstrumentBytes = 12;
inline constexpr std::size_t kOrderOffset = kInstrumentCount * kInstrumentBytes;  // 1536
inline constexpr std::size_t kOrderLength = 51;
inline constexpr std::size_t kPatternOffset = kOrderOffset + kOrderLength;  // 1587
inline constexpr std::size_t kRows = 64;
inline constexpr std::size_t kChannels = 9;
inline constexpr std::size_t kCellBytes = 2;
inline constexpr std::size_t kPatternBytes = kRows * kChannels * kCellBytes;  // 1152

inline constexpr std::uint8_t kEndOfSong = 0xFF;         // order byte: end, back to order 0
inline constexpr std::uint8_t kKeyOff = 0x7F;            // note byte: release the note
inline constexpr std::uint8_t kInstrumentChange = 0x80;  // note byte flag: effect = instrument
inline constexpr std::uint8_t kHighestNote = 96;         // note byte of B-7

constexpr std::size_t SongBytes(std::size_t patternCount) {
  return kPatternOffset + patternCount * kPatternBytes;
}

// One FM operator, field by field as the OPL2 registers hold them.
struct Operator {
  bool tremolo = false;            // 20h bit 7: amplitude modulation (AM)
  bool vibrato = false;            // 20h bit 6: pitch vibrato (VIB)
  bool sustained = true;           // 20h bit 5: hold the sustain level while keyed (EG-TYP)
  bool keyScaleRate = false;       // 20h bit 4: faster envelopes for higher notes (KSR)
  std::uint8_t multiplier = 1;     // 20h bits 0..3: frequency multiple (0 = one half)
  std::uint8_t keyScaleLevel = 0;  // 40h bits 6..7 as the register holds them
  std::uint8_t totalLevel = 0;     // 40h bits 0..5: attenuation in 0.75 dB steps, 0 = loudest
  std::uint8_t attack = 15;        // 60h bits 4..7: attack rate, 15 = instant
  std::uint8_t decay = 0;          // 60h bits 0..3: decay rate toward the sustain level
  std::uint8_t sustainLevel = 0;   // 80h bits 4..7: sustain level in 3 dB steps, 0 = loudest
  std::uint8_t release = 0;        // 80h bits 0..3: release rate after key off
  std::uint8_t waveform = 0;       // E0h bits 0..1: sine, half sine, abs sine, quarter sine
};

// One channel's instrument: the modulator feeds the carrier (FM) or both are
// heard (additive).
struct Instrument {
  Operator modulator;
  Operator carrier;
  std::uint8_t feedback = 0;  // C0h bits 1..3: modulator self-modulation 0..7
  bool additive = false;      // C0h bit 0: both operators heard (CON)
  std::uint8_t fineTune = 0;  // 0..15, added to the F-number of every note
};

// The OPL register byte 20h of an operator.
constexpr std::uint8_t CharacterByte(const Operator& op) {
  return static_cast<std::uint8_t>((op.tremolo ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) |
                                   (op.sustained ? 0x20 : 0) | (op.keyScaleRate ? 0x10 : 0) |
                                   (op.multiplier & 0x0F));
}

// The OPL register byte 40h of an operator.
constexpr std::uint8_t LevelByte(const Operator& op) {
  return static_cast<std::uint8_t>(((op.keyScaleLevel & 3) << 6) | (op.totalLevel & 0x3F));
}

// HSC files keep the key-scale bits of the level bytes in their own order: the
// player turns the stored byte s into the register byte s ^ ((s & 40h) << 1).
// That mapping is its own inverse, so the same step encodes.
constexpr std::uint8_t StoredLevelByte(std::uint8_t reg) {
  return static_cast<std::uint8_t>(reg ^ ((reg & 0x40) << 1));
}

constexpr bool IsValid(const Operator& op) {
  return op.multiplier <= 15 && op.keyScaleLevel <= 3 && op.totalLevel <= 63 && op.attack <= 15 &&
         op.decay <= 15 && op.sustainLevel <= 15 && op.release <= 15 && op.waveform <= 3;
}

constexpr bool IsValid(const Instrument& ins) {
  return IsValid(ins.modulator) && IsValid(ins.carrier) && ins.feedback <= 7 && ins.fineTune <= 15;
}

// The 12 bytes of an HSC instrument: [0] carrier 20h, [1] modulator 20h,
// [2] carrier 40h, [3] modulator 40h, [4]/[5] 60h, [6]/[7] 80h, [8] C0h,
// [9] carrier E0h, [10] modulator E0h, [11] fine tune in the high nibble.
constexpr std::array<std::uint8_t, kInstrumentBytes> EncodeInstrument(const Instrument& ins) {
  const Operator& c = ins.carrier;
  const Operator& m = ins.modulator;
  auto rates = [](std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint8_t>(((high & 0x0F) << 4) | (low & 0x0F));
  };
  return {CharacterByte(c),
          CharacterByte(m),
          StoredLevelByte(LevelByte(c)),
          StoredLevelByte(LevelByte(m)),
          rates(c.attack, c.decay),
          rates(m.attack, m.decay),
          rates(c.sustainLevel, c.release),
          rates(m.sustainLevel, m.release),
          static_cast<std::uint8_t>(((ins.feedback & 7) << 1) | (ins.additive ? 1 : 0)),
          static_cast<std::uint8_t>(c.waveform & 3),
          static_cast<std::uint8_t>(m.waveform & 3),
          static_cast<std::uint8_t>((ins.fineTune & 0x0F) << 4)};
}

// The level a channel's bar shows when a note starts with this instrument:
// from the two total levels, min((128 - a - b) / 8, 15).
constexpr int BarLevel(const Instrument& ins) {
  const int level = (128 - ins.carrier.totalLevel - ins.modulator.totalLevel) / 8;
  return level < 15 ? level : 15;
}

// ---------------------------------------------------------------------------
// Pattern text

struct Cell {
  std::uint8_t note = 0;
  std::uint8_t effect = 0;
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

enum class CellError : std::uint8_t {
  kNone,
  kLength,        // not exactly "NNN EE"
  kBadNote,       // note field not a note name, "...", "===" or "ins"
  kBadEffect,     // effect field not ".." or two hex digits
  kRhythmEffect,  // effect 05h or 06h
  kNoInstrument,  // "ins" without an instrument number
};

struct CellResult {
  Cell cell;
  CellError error = CellError::kNone;
};

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Semitone of a note name's first two characters ("C-", "C#", ... "B-"), or -1.
constexpr int Semitone(char letter, char accidental) {
  int semitone = 0;
  switch (letter) {
    case 'C':
      semitone = 0;
      break;
    case 'D':
      semitone = 2;
      break;
    case 'E':
      semitone = 4;
      break;
    case 'F':
      semitone = 5;
      break;
    case 'G':
      semitone = 7;
      break;
    case 'A':
      semitone = 9;
      break;
    case 'B':
      semitone = 11;
      break;
    default:
      return -1;
  }
  if (accidental == '-') return semitone;
  if (accidental == '#' && letter != 'E' && letter != 'B') return semitone + 1;
  return -1;
}

// Parses one cell, "NNN EE". Written with plain character tests so that a
// whole song stays within the compilers' budgets for constant evaluation.
constexpr CellResult ParseCell(std::string_view text) {
  CellResult r;
  if (text.size() != 6 || text[3] != ' ') return {{}, CellError::kLength};
  const char n0 = text[0], n1 = text[1], n2 = text[2];
  const bool hasEffect = !(text[4] == '.' && text[5] == '.');
  if (hasEffect) {
    const int hi = HexDigit(text[4]);
    const int lo = HexDigit(text[5]);
    if (hi < 0 || lo < 0) return {{}, CellError::kBadEffect};
    r.cell.effect = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  if (n0 == 'i' && n1 == 'n' && n2 == 's') {
    if (!hasEffect) return {{}, CellError::kNoInstrument};
    r.cell.note = kInstrumentChange;
    return r;  // the effect byte is an instrument number here, not an effect
  }
  if (r.cell.effect == 0x05 || r.cell.effect == 0x06) return {{}, CellError::kRhythmEffect};
  if (n0 == '.' && n1 == '.' && n2 == '.') return r;
  if (n0 == '=' && n1 == '=' && n2 == '=') {
    r.cell.note = kKeyOff;
    return r;
  }
  const int semitone = Semitone(n0, n1);
  if (semitone < 0 || n2 < '0' || n2 > '7') return {{}, CellError::kBadNote};
  r.cell.note = static_cast<std::uint8_t>(1 + (n2 - '0') * 12 + semitone);
  return r;
}

using PatternCells = std::array<Cell, kRows * kChannels>;  // row-major

enum class PatternError : std::uint8_t {
  kNone,
  kTooFewRows,   // fewer than 64 row lines
  kTooManyRows,  // a row line after row 3fh
  kRowNumber,    // a line does not start with its row number in hex and a blank
  kRowLayout,    // a row that is not nine cells "NNN EE" joined by " | " (81 characters)
  kCell,         // a cell that does not parse (see cellError)
};

struct PatternResult {
  PatternCells cells{};
  PatternError error = PatternError::kNone;
  std::size_t row = 0;      // where the error is
  std::size_t channel = 0;  // for kCell
  CellError cellError = CellError::kNone;
};

// Characters of a row line: the row number, a blank, nine cells of 6 joined by " | ".
inline constexpr std::size_t kRowChars = 3 + kChannels * 6 + (kChannels - 1) * 3;  // 81

// Parses a pattern text: 64 row lines, each ended by a line break or the end
// of the text; empty lines are skipped. The layout is fixed, like a tracker
// screen, which keeps the parse cheap enough for constant evaluation.
constexpr PatternResult ParsePattern(std::string_view text) {
  PatternResult r;
  const std::size_t size = text.size();
  std::size_t row = 0;
  std::size_t pos = 0;
  while (pos < size) {
    if (text[pos] == '\n') {
      ++pos;
      continue;
    }
    r.row = row;
    if (row >= kRows) {
      r.error = PatternError::kTooManyRows;
      return r;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    if (pos + 3 > size || text[pos] != kHex[row / 16] || text[pos + 1] != kHex[row % 16] ||
        text[pos + 2] != ' ') {
      r.error = PatternError::kRowNumber;
      return r;
    }
    const std::size_t end = pos + kRowChars;
    if (end > size || (end < size && text[end] != '\n')) {
      r.error = PatternError::kRowLayout;
      return r;
    }
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      const std::size_t at = pos + 3 + ch * 9;
      if (ch > 0 && (text[at - 3] != ' ' || text[at - 2] != '|' || text[at - 1] != ' ')) {
        r.error = PatternError::kRowLayout;
        return r;
      }
      const CellResult cell = ParseCell(text.substr(at, 6));
      if (cell.error != CellError::kNone) {
        r.error = PatternError::kCell;
        r.channel = ch;
        r.cellError = cell.error;
        return r;
      }
      r.cells[row * kChannels + ch] = cell.cell;
    }
    ++row;
    pos = end;
  }
  if (row < kRows) {
    r.row = row;
    r.error = PatternError::kTooFewRows;
  }
  return r;
}

// ---------------------------------------------------------------------------
// The whole song

// An instrument placed at a slot of the 128; the others stay zero. After a
// rewind the player gives channel c instrument c.
struct InstrumentSlot {
  std::uint8_t number;
  Instrument instrument;
};

template <std::size_t kPatternCount>
consteval std::array<std::uint8_t, SongBytes(kPatternCount)> BuildSong(
    std::span<const InstrumentSlot> instruments, std::span<const std::uint8_t> order,
    const std::array<std::string_view, kPatternCount>& patterns) {
  static_assert(kPatternCount >= 1 && kPatternCount <= 25, "the player loads 25 patterns at most");
  std::array<std::uint8_t, SongBytes(kPatternCount)> song{};
  std::array<bool, kInstrumentCount> placed{};
  for (const InstrumentSlot& slot : instruments) {
    if (slot.number >= kInstrumentCount || placed[slot.number]) {
      throw std::invalid_argument("instrument number out of range or used twice");
    }
    if (!IsValid(slot.instrument)) throw std::invalid_argument("instrument field out of range");
    placed[slot.number] = true;
    const auto bytes = EncodeInstrument(slot.instrument);
    for (std::size_t i = 0; i < kInstrumentBytes; ++i) {
      song[slot.number * kInstrumentBytes + i] = bytes[i];
    }
  }
  if (order.empty() || order.size() >= kOrderLength) {
    throw std::invalid_argument("order list needs 1..50 positions and room for its end mark");
  }
  for (std::size_t i = 0; i < kOrderLength; ++i) {
    if (i < order.size() && order[i] >= kPatternCount) {
      throw std::invalid_argument("order names a pattern that does not exist");
    }
    song[kOrderOffset + i] = i < order.size() ? order[i] : kEndOfSong;
  }
  for (std::size_t p = 0; p < kPatternCount; ++p) {
    const PatternResult parsed = ParsePattern(patterns[p]);
    if (parsed.error != PatternError::kNone) throw std::invalid_argument("bad pattern text");
    for (std::size_t i = 0; i < parsed.cells.size(); ++i) {
      const Cell& cell = parsed.cells[i];
      if (cell.note == kInstrumentChange &&
          (cell.effect >= kInstrumentCount || !placed[cell.effect])) {
        throw std::invalid_argument("instrument change to an empty instrument");
      }
      song[kPatternOffset + p * kPatternBytes + i * kCellBytes] = cell.note;
      song[kPatternOffset + p * kPatternBytes + i * kCellBytes + 1] = cell.effect;
    }
  }
  return song;
}

}  // namespace data::hsc
