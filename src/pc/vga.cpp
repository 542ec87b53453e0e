#include "pc/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/text_font.h"

namespace pc {

namespace {

std::array<Rgb6, 256> BuildDefaultPalette() {
  std::array<Rgb6, 256> p{};
  const auto& text = TextModePalette64();
  for (int i = 0; i < 16; ++i) p[i] = text[kTextColourToDac[i]];
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = Rgb6{kGreys[i], kGreys[i], kGreys[i]};
  // Nine hue wheels of 24 entries: three intensities, three saturations each.
  constexpr std::uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},  // high
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},  // medium
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},  // low
  };
  int n = 32;
  for (const auto& lv : kLevels) {
    const std::uint8_t a = lv[0], b = lv[1], c = lv[2], d = lv[3], e = lv[4];
    const Rgb6 wheel[24] = {{a, a, e}, {b, a, e}, {c, a, e}, {d, a, e}, {e, a, e}, {e, a, d},
                            {e, a, c}, {e, a, b}, {e, a, a}, {e, b, a}, {e, c, a}, {e, d, a},
                            {e, e, a}, {d, e, a}, {c, e, a}, {b, e, a}, {a, e, a}, {a, e, b},
                            {a, e, c}, {a, e, d}, {a, e, e}, {a, d, e}, {a, c, e}, {a, b, e}};
    for (const Rgb6& w : wheel) p[n++] = w;
  }
  return p;  // 248..255 stay black
}

std::array<Rgb6, 64> BuildTextPalette() {
  std::array<Rgb6, 64> p{};
  for (int i = 0; i < 64; ++i) {
    auto comp = [i](int primary, int secondary) {
      return static_cast<std::uint8_t>(42 * ((i >> primary) & 1) + 21 * ((i >> secondary) & 1));
    };
    p[i] = Rgb6{comp(2, 5), comp(1, 4), comp(0, 3)};
  }
  return p;
}

}  // namespace

const std::array<Rgb6, 256>& DefaultPalette256() {
  static const std::array<Rgb6, 256> p = BuildDefaultPalette();
  return p;
}

const std::array<Rgb6, 64>& TextModePalette64() {
  static const std::array<Rgb6, 64> p = BuildTextPalette();
  return p;
}

Vga::Vga(Machine& machine) : machine_(machine) {
  machine_.ports().Map(port::kDacMask, port::kDacData, this);
  machine_.ports().Map(port::kCrtcIndex, port::kCrtcData, this);
  machine_.ports().Map(port::kInputStatus1, port::kInputStatus1, this);
  machine_.PlaceRoutine(code::kBiosVideo, [this](Regs& r) { Video(r); });
  machine_.SetVector(0x10, code::kBiosVideo);
  SetMode(kModeText);
  ScheduleFrame();
}

Vga::~Vga() = default;

void Vga::ScheduleFrame() {
  using namespace vga_timing;
  const auto frame = static_cast<std::int64_t>(nextFrame_);
  machine_.clock().Schedule(FrameStart(frame), [this] { OnFrameStart(); });
  machine_.clock().Schedule(DotTime(frame * kDotsPerFrame + kSyncStartLine * kDotsPerLine),
                            [this] { OnRetraceStart(); });
}

void Vga::OnFrameStart() {
  if (sink_ != nullptr) {
    const std::uint8_t* text = machine_.mem().At(seg::kColourText, 0);
    if (mode_ != kMode13h) {
      // The dots follow the text and the CRTC; what colours they show, the
      // DAC alone (a fade changes no dot).
      const TextInputs inputs = CurrentTextInputs();
      const bool sameDots = frameIsText_ && inputs == frameInputs_ &&
                            std::memcmp(text, frameText_.data(), kColourTextSize) == 0;
      if (!sameDots) {
        RenderText(frame_, inputs);
        frameIsText_ = true;
        frameInputs_ = inputs;
        frameText_.assign(text, text + kColourTextSize);
      }
      // The dots show only the 16 text colours' entries.
      bool sameColours = true;
      for (const std::uint8_t entry : kTextColourToDac)
        sameColours = sameColours && frame_.palette[entry] == dac_[entry];
      frame_.repeated = sameDots && sameColours;
      frame_.palette = dac_;
    } else {
      RenderGraphics(frame_);
      frame_.repeated = false;
      frameIsText_ = false;
    }
    frame_.number = nextFrame_;
    frame_.time = machine_.Now();
    sink_->OnFrame(frame_);
  }
  ++framesShown_;
}

void Vga::OnRetraceStart() {
  latchedStart_ = static_cast<std::uint16_t>((crtc_[0x0C] << 8) | crtc_[0x0D]);
  ++nextFrame_;
  ScheduleFrame();
}

std::uint8_t Vga::In(std::uint16_t port) {
  switch (port) {
    case port::kDacData: {
      const std::uint8_t v = (&dac_[dacReadIndex_].r)[dacReadComponent_];
      if (++dacReadComponent_ == 3) {
        dacReadComponent_ = 0;
        ++dacReadIndex_;
      }
      return v;
    }
    case port::kDacWriteIndex:
      return dacWriteIndex_;
    case port::kDacMask:
      return 0xFF;
    case port::kCrtcIndex:
      return crtcIndex_;
    case port::kCrtcData:
      return crtc_[crtcIndex_ & 0x1F];
    case port::kInputStatus1: {
      using namespace vga_timing;
      const std::int64_t dot = DotAt(machine_.Now()) % kDotsPerFrame;
      const std::int64_t line = dot / kDotsPerLine, col = dot % kDotsPerLine;
      std::uint8_t v = 0;
      if (line >= kActiveLines || col >= kActiveDots) v |= kStatusDisplayDisabled;
      if (line >= kSyncStartLine && line < kSyncStartLine + kSyncLines) v |= kStatusVerticalRetrace;
      return v;
    }
    default:
      return kOpenBus;
  }
}

Time Vga::StableUntil(std::uint16_t port, std::uint8_t bits, Time now) {
  if (port != port::kInputStatus1) return now;
  using namespace vga_timing;
  const std::int64_t abs = DotAt(now);
  const std::int64_t base = abs - abs % kDotsPerFrame;
  const std::int64_t dot = abs - base;
  const std::int64_t line = dot / kDotsPerLine, col = dot % kDotsPerLine;
  std::int64_t next;  // the next dot at which one of the status bits asked for changes
  if ((bits & (kStatusDisplayDisabled | kStatusVerticalRetrace)) == 0) {
    // Bits that never change: a frame at a time, so that time stays finite.
    next = kDotsPerFrame;
  } else if ((bits & kStatusDisplayDisabled) == 0) {
    // The retrace bit alone: it changes where the retrace starts and ends.
    const std::int64_t start = kSyncStartLine * kDotsPerLine;
    const std::int64_t end = (kSyncStartLine + kSyncLines) * kDotsPerLine;
    next = dot < start ? start : dot < end ? end : kDotsPerFrame + start;
  } else if (line < kActiveLines) {
    next = col < kActiveDots ? line * kDotsPerLine + kActiveDots
                             : (line + 1 < kActiveLines ? (line + 1) * kDotsPerLine
                                                        : kSyncStartLine * kDotsPerLine);
  } else if (line < kSyncStartLine) {
    next = kSyncStartLine * kDotsPerLine;
  } else if (line < kSyncStartLine + kSyncLines) {
    next = (kSyncStartLine + kSyncLines) * kDotsPerLine;
  } else {
    next = kDotsPerFrame;
  }
  return DotTime(base + next);
}

void Vga::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case port::kDacWriteIndex:
      dacWriteIndex_ = value;
      dacWriteComponent_ = 0;
      break;
    case port::kDacReadIndex:
      dacReadIndex_ = value;
      dacReadComponent_ = 0;
      break;
    case port::kDacData:
      // The DAC keeps 6 bits of each component.
      dacLatch_[dacWriteComponent_] = value & 0x3F;
      if (++dacWriteComponent_ == 3) {
        dac_[dacWriteIndex_] = Rgb6{dacLatch_[0], dacLatch_[1], dacLatch_[2]};
        dacWriteComponent_ = 0;
        ++dacWriteIndex_;
      }
      break;
    case port::kCrtcIndex:
      crtcIndex_ = value;
      break;
    case port::kCrtcData:
      crtc_[crtcIndex_ & 0x1F] = value;
      break;
    default:
      break;
  }
}

void Vga::SetMode(std::uint8_t mode) {
  Memory& mem = machine_.mem();
  crtc_.fill(0);
  if (mode == kMode13h) {
    mode_ = kMode13h;
    mem.Fill(seg::kVgaGraphics, 0, 0x10000, 0);
    dac_ = DefaultPalette256();
    crtc_[0x09] = 0x41;  // double-scanned 200 lines
  } else {
    mode_ = kModeText;
    for (std::uint32_t i = 0; i < kColourTextSize; i += 2) {
      mem.Write16(seg::kColourText, static_cast<std::uint16_t>(i), 0x0720);
    }
    const auto& text = TextModePalette64();
    std::copy(text.begin(), text.end(), dac_.begin());
    crtc_[0x09] = 0x4F;  // 16 scan lines a character row
    crtc_[0x0A] = 0x0D;  // cursor on scan lines 13..14
    crtc_[0x0B] = 0x0E;
  }
  dacWriteComponent_ = dacReadComponent_ = 0;
  mem.Write8(seg::kBiosData, bios_data::kVideoMode, mode_);
  mem.Write16(seg::kBiosData, bios_data::kScreenColumns, mode_ == kModeText ? 80 : 40);
  mem.Write16(seg::kBiosData, bios_data::kCursorPage0, 0);  // cursor of page 0 at row 0, column 0
}

void Vga::Video(Regs& r) {
  switch (r.ah()) {
    case 0x00:
      SetMode(r.al() & 0x7F);
      break;
    case 0x01:  // cursor shape: CH start, CL end
      crtc_[0x0A] = static_cast<std::uint8_t>(r.cx >> 8);
      crtc_[0x0B] = static_cast<std::uint8_t>(r.cx);
      break;
    case 0x02: {  // cursor position: DH row, DL column
      machine_.mem().Write16(seg::kBiosData, bios_data::kCursorPage0, r.dx);
      const std::uint16_t cell = static_cast<std::uint16_t>(r.dh() * 80 + r.dl());
      crtc_[0x0E] = static_cast<std::uint8_t>(cell >> 8);
      crtc_[0x0F] = static_cast<std::uint8_t>(cell);
      break;
    }
    case 0x03:
      r.dx = machine_.mem().Read16(seg::kBiosData, bios_data::kCursorPage0);
      r.cx = static_cast<std::uint16_t>((crtc_[0x0A] << 8) | crtc_[0x0B]);
      break;
    case 0x0E:  // teletype output: AL the character, BL its colour in graphics modes
      Teletype(r.al(), static_cast<std::uint8_t>(r.bx));
      break;
    case 0x0F:
      r.ax = static_cast<std::uint16_t>(((mode_ == kModeText ? 80 : 40) << 8) | mode_);
      r.bx &= 0x00FF;
      break;
    case 0x1A:
      // Display combination: a VGA BIOS answers AL = 1Ah with the active
      // display in BL; an older adapter's BIOS knows no such function.
      if (r.al() == 0x00 && machine_.settings().vga) {
        r.set_al(0x1A);
        r.bx = 0x0008;  // VGA with colour analog display, no second display
      }
      break;
    default:
      break;
  }
}

namespace {

constexpr std::size_t kGraphicsBytes = 320 * 200;
constexpr int kTextColumns = 80, kTextRows = 25;
// Mode 13h as the video BIOS writes characters into it: 8x8 cells, 40 x 25.
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsCell = 8;
constexpr int kGraphicsColumns = 40, kGraphicsRows = 25;

// The scan lines of a graphics-mode character. The VGA BIOS draws these from
// its 8x8 font; this machine carries the 8x16 text font only, so each pair of
// its scan lines makes one line of the cell (both ORed, so that no stroke
// one line thin is lost).
std::array<std::uint8_t, kGraphicsCell> GraphicsGlyph(std::uint8_t ch) {
  std::array<std::uint8_t, kGraphicsCell> lines{};
  for (int y = 0; y < kGraphicsCell; ++y) {
    lines[static_cast<std::size_t>(y)] = kTextFont[ch][static_cast<std::size_t>(2 * y)] |
                                         kTextFont[ch][static_cast<std::size_t>(2 * y + 1)];
  }
  return lines;
}

// Copies `bytes` (a multiple of 64) in 64-byte pieces, kept from becoming a
// memcpy call: the C library's "rep movsb" copy runs ten times slower on
// some CPUs (AMD Zen) when the destination lies a few bytes past the source
// modulo 4 KiB, and where the frame's buffer lands relative to video memory
// is up to the heap.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void CopyPicture(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 64) {
    std::uint8_t piece[64];
    std::memcpy(piece, src + i, 64);
    std::memcpy(dst + i, piece, 64);
  }
}

}  // namespace

void Vga::Teletype(std::uint8_t ch, std::uint8_t colour) {
  constexpr std::uint8_t kBel = 0x07, kBs = 0x08, kLf = 0x0A, kCr = 0x0D;
  Memory& mem = machine_.mem();
  const bool text = mode_ == kModeText;
  const int columns = text ? kTextColumns : kGraphicsColumns;
  const int rows = text ? kTextRows : kGraphicsRows;
  const std::uint16_t pos = mem.Read16(seg::kBiosData, bios_data::kCursorPage0);
  int x = std::min(pos & 0xFF, columns - 1);
  int y = std::min(pos >> 8, rows - 1);
  // A line feed on the last row scrolls the screen up one row. In text mode
  // the new row takes the attribute of the cell under the cursor, as the
  // BIOS's scroll is given it; in graphics it is black.
  auto lineFeed = [&] {
    if (++y < rows) return;
    y = rows - 1;
    if (text) {
      std::uint8_t* cells = mem.At(seg::kColourText, 0);
      const std::uint8_t attr = cells[(y * kTextColumns + x) * 2 + 1];
      std::memmove(cells, cells + kTextColumns * 2, kTextColumns * 2 * (kTextRows - 1));
      for (int c = 0; c < kTextColumns; ++c) {
        mem.Write16(seg::kColourText, static_cast<std::uint16_t>((y * kTextColumns + c) * 2),
                    static_cast<std::uint16_t>(0x20 | (attr << 8)));
      }
    } else {
      std::uint8_t* pixels = mem.At(seg::kVgaGraphics, 0);
      constexpr std::size_t kRowBytes = kGraphicsWidth * kGraphicsCell;
      std::memmove(pixels, pixels + kRowBytes, kRowBytes * (kGraphicsRows - 1));
      std::memset(pixels + kRowBytes * (kGraphicsRows - 1), 0, kRowBytes);
    }
  };
  switch (ch) {
    case kBel:  // the speaker's beep: this machine has no speaker
      break;
    case kBs:
      if (x > 0) --x;
      break;
    case kLf:
      lineFeed();
      break;
    case kCr:
      x = 0;
      break;
    default:
      if (text) {
        // The character only: the cell keeps its attribute.
        mem.Write8(seg::kColourText, static_cast<std::uint16_t>((y * kTextColumns + x) * 2), ch);
      } else {
        const auto glyph = GraphicsGlyph(ch);
        for (int line = 0; line < kGraphicsCell; ++line) {
          std::uint8_t* row =
              mem.At(seg::kVgaGraphics,
                     static_cast<std::uint16_t>((y * kGraphicsCell + line) * kGraphicsWidth +
                                                x * kGraphicsCell));
          for (int dot = 0; dot < kGraphicsCell; ++dot) {
            row[dot] = (glyph[static_cast<std::size_t>(line)] & (0x80 >> dot)) ? colour : 0;
          }
        }
      }
      if (++x == columns) {
        x = 0;
        lineFeed();
      }
      break;
  }
  mem.Write16(seg::kBiosData, bios_data::kCursorPage0, static_cast<std::uint16_t>((y << 8) | x));
  if (text) {
    const auto cell = static_cast<std::uint16_t>(y * kTextColumns + x);
    crtc_[0x0E] = static_cast<std::uint8_t>(cell >> 8);
    crtc_[0x0F] = static_cast<std::uint8_t>(cell);
  }
}

void Vga::ScanOut(Frame& frame) const {
  frame.number = nextFrame_;
  frame.repeated = false;
  if (mode_ == kMode13h) {
    RenderGraphics(frame);
  } else {
    RenderText(frame, CurrentTextInputs());
    frame.palette = dac_;
  }
}

void Vga::RenderGraphics(Frame& frame) const {
  frame.kind = Frame::Kind::kGraphics;
  frame.width = 320;
  frame.height = 200;
  // Same size every frame: the vector keeps its storage, nothing is allocated.
  frame.indexed.resize(kGraphicsBytes);
  CopyPicture(frame.indexed.data(), machine_.mem().At(seg::kVgaGraphics, 0), kGraphicsBytes);
  frame.palette = dac_;
}

namespace {

// Eight dots of a glyph scan line as eight bytes, FFh where the bit is set,
// the leftmost dot (the most significant bit) in the lowest byte.
constexpr std::array<std::uint64_t, 256> BuildDotMasks() {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) {
    std::uint64_t m = 0;
    for (int dot = 0; dot < 8; ++dot) {
      if (bits & (0x80 >> dot)) m |= std::uint64_t{0xFF} << (8 * dot);
    }
    masks[static_cast<std::size_t>(bits)] = m;
  }
  return masks;
}
constexpr std::array<std::uint64_t, 256> kDotMasks = BuildDotMasks();

// The ninth dot of a cell copies the eighth for the line-drawing characters
// C0h..DFh (line graphics enabled, as the BIOS sets mode 3), else it is
// background: the bit of the eighth dot that reaches the ninth.
constexpr std::array<std::uint8_t, 256> BuildNinthDotBit() {
  std::array<std::uint8_t, 256> bit{};
  for (int ch = 0xC0; ch <= 0xDF; ++ch) bit[static_cast<std::size_t>(ch)] = 0x01;
  return bit;
}
constexpr std::array<std::uint8_t, 256> kNinthDotBit = BuildNinthDotBit();

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

}  // namespace

Vga::TextInputs Vga::CurrentTextInputs() const {
  TextInputs in;
  in.presetRowScan = crtc_[0x08] & 0x1F;
  in.maxScanLine = crtc_[0x09] & 0x1F;
  in.cursorStart = crtc_[0x0A] & 0x1F;
  in.cursorEnd = crtc_[0x0B] & 0x1F;
  in.cursorAddress = static_cast<std::uint16_t>((crtc_[0x0E] << 8) | crtc_[0x0F]);
  in.start = latchedStart_;
  // Blink and cursor run off the frame counter: blinking characters are
  // shown for 32 frames and hidden for 32, the cursor on for 16, off for 16.
  in.blinkHidden = ((nextFrame_ >> 5) & 1) != 0;
  in.cursorShown = (crtc_[0x0A] & 0x20) == 0 && ((nextFrame_ >> 4) & 1) == 0;
  return in;
}

void Vga::RenderText(Frame& frame, const TextInputs& in) const {
  constexpr int kColumns = 80;
  constexpr int kCellWidth = 9;
  constexpr int kWidth = kColumns * kCellWidth;  // 720
  constexpr int kHeight = 400;
  constexpr int kGlyphLines = 16;
  frame.kind = Frame::Kind::kText;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.indexed.resize(static_cast<std::size_t>(kWidth) * kHeight);

  const std::uint8_t* text = machine_.mem().At(seg::kColourText, 0);
  // The row scan counter starts each frame at the preset row scan; the first
  // character row is shown from that scan line on.
  std::uint8_t scanLine = in.presetRowScan;
  std::uint16_t rowAddress = in.start;  // in character cells

  // What a character row's cells show, gathered once per row: the dots of
  // each scan line then take one glyph lookup and a mask per cell.
  struct CellLook {
    std::uint64_t fg, bg;  // the colour's DAC entry in every byte
    const std::uint8_t* glyph;
    std::uint8_t ninthBit;
  };
  std::array<CellLook, kColumns> cells;
  int cursorColumn = -1;
  std::uint8_t cursorColour = 0;
  auto gatherRow = [&] {
    cursorColumn = -1;
    for (int col = 0; col < kColumns; ++col) {
      const auto address = static_cast<std::uint16_t>(rowAddress + col);
      // Two bytes a cell; the 32 KiB window at B800h wraps.
      const std::uint32_t at = (std::uint32_t{address} * 2) % kColourTextSize;
      const std::uint8_t ch = text[at];
      const std::uint8_t attr = text[at + 1];
      const std::uint8_t bg = (attr >> 4) & 0x07;
      const std::uint8_t fg = attr & 0x0F;
      CellLook& c = cells[static_cast<std::size_t>(col)];
      // Attribute bit 7 blinks: while the blink hides it, the character is
      // drawn in its background.
      const bool hidden = in.blinkHidden && (attr & 0x80) != 0;
      c.fg = kTextColourToDac[hidden ? bg : fg] * kEveryByte;
      c.bg = kTextColourToDac[bg] * kEveryByte;
      c.glyph = kTextFont[ch].data();
      c.ninthBit = kNinthDotBit[ch];
      if (address == in.cursorAddress) {
        cursorColumn = col;
        cursorColour = kTextColourToDac[fg];  // the cursor is drawn in the cell's foreground
      }
    }
  };
  gatherRow();

  std::uint8_t* out = frame.indexed.data();
  for (int y = 0; y < kHeight; ++y, out += kWidth) {
    // Scan lines past the font's 16 are blank.
    const std::uint8_t lineMask = scanLine < kGlyphLines ? 0xFF : 0x00;
    const auto glyphLine = static_cast<std::uint8_t>(scanLine & (kGlyphLines - 1));
    // Eight dots a store, the ninth after them; the last cell's eight end
    // one dot before the line does.
    std::uint8_t* cellDots = out;
    for (const CellLook& c : cells) {
      const std::uint8_t bits = c.glyph[glyphLine] & lineMask;
      const std::uint64_t mask = kDotMasks[bits];
      const std::uint64_t eight = (c.fg & mask) | (c.bg & ~mask);
      std::memcpy(cellDots, &eight, 8);
      cellDots[8] = static_cast<std::uint8_t>((bits & c.ninthBit) ? c.fg : c.bg);
      cellDots += kCellWidth;
    }
    if (in.cursorShown && cursorColumn >= 0 && scanLine >= in.cursorStart &&
        scanLine <= in.cursorEnd) {
      std::memset(out + cursorColumn * kCellWidth, cursorColour, kCellWidth);
    }
    if (scanLine == in.maxScanLine) {
      scanLine = 0;
      rowAddress = static_cast<std::uint16_t>(rowAddress + kColumns);
      gatherRow();
    } else {
      scanLine = static_cast<std::uint8_t>((scanLine + 1) & 0x1F);  // a five-bit counter
    }
  }
}

}  // namespace pc
