/*
 * Stores characters and attributes straight into text memory and copies the same bytes to an
 * optional host stream. Write takes the BIOS cursor once, moves a local copy through the text, and
 * hands it back at the end through SetCursor, which first charges the time for the words stored
 * meanwhile. The mirror carries state from byte to byte: a held CR, the colour in force and the
 * first error, which MirrorEnd acts on after the whole text.
 */
#include "pc/console.h"

#include <cerrno>
#include <cstring>

#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;

constexpr const char* kSgrReset = "\x1b[0m";

// The SGR foreground of a text attribute, or -1 for light grey, the colour a
// terminal shows by default: the text colours are ordered blue-green-red on
// the PC and red-green-blue in ANSI.
int SgrForeground(std::uint8_t attr) {
  static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int colour = attr & 0x0F;
  if (colour == 0x07) return -1;
  // Attribute 0Ch has colour 12: it takes base 90, and 12 & 7 = 4 maps to 1, giving 91.
  return (colour < 8 ? 30 : 90) + kPcToAnsi[colour & 7];
}

std::uint16_t CellOffset(int x, int y) {
  return static_cast<std::uint16_t>((y * Console::kColumns + x) * 2);
}

}  // namespace

Console::Console(Machine& machine) : machine_(machine) {}

void Console::StartUp() {
  textAttr_ = kStartAttr;
  SetCursor(GetCursor());
}

Console::Cursor Console::GetCursor() const {
  const std::uint16_t pos = machine_.mem().Read16(seg::kBiosData, bios_data::kCursorPage0);
  const int x = pos & 0xFF;
  const int y = pos >> 8;
  // The low byte is the column and the high byte the row; values outside the window are clamped,
  // so that cell offsets computed from them stay on the screen. A word of 1905h gives column 5 and
  // row 24.
  return Cursor{x < kColumns ? x : kColumns - 1, y < kRows ? y : kRows - 1};
}

void Console::SetCursor(Cursor c) {
  // Charged before the interrupt, and cleared so that the next call starts its count from zero.
  if (pendingWords_ != 0) {
    machine_.Spend(pendingWords_ * kCyclesPerVideoWord);
    pendingWords_ = 0;
  }
  Regs r;
  r.ax = 0x0200;  // set cursor position
  r.bx = 0;       // page 0
  r.set_dh(static_cast<std::uint8_t>(c.y));
  r.set_dl(static_cast<std::uint8_t>(c.x));
  machine_.Int(0x10, r);
}

void Console::ClrScr() {
  machine_.SettleWork();  // text memory: the VGA scans it out
  Memory& mem = machine_.mem();
  const auto blank = static_cast<std::uint16_t>(0x20 | (textAttr_ << 8));
  for (int i = 0; i < kColumns * kRows; ++i) {
    mem.Write16(seg::kColourText, static_cast<std::uint16_t>(i * 2), blank);
  }
  pendingWords_ += kColumns * kRows;
  SetCursor(Cursor{0, 0});
}

void Console::TextColor(std::uint8_t colour) {
  textAttr_ = static_cast<std::uint8_t>((textAttr_ & 0xF0) | (colour & 0x0F));
}

void Console::GotoXY(int x, int y) {
  if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
  SetCursor(Cursor{x - 1, y - 1});
}

int Console::WhereX() const {
  return GetCursor().x + 1;
}

int Console::WhereY() const {
  return GetCursor().y + 1;
}

void Console::ScrollUp() {
  std::uint8_t* text = machine_.mem().At(seg::kColourText, 0);
  constexpr int kRowBytes = kColumns * 2;
  // Source and destination overlap by all but one row, hence memmove. Work is not settled here:
  // Write has done that before it scrolls.
  std::memmove(text, text + kRowBytes, static_cast<std::size_t>(kRowBytes * (kRows - 1)));
  const auto blank = static_cast<std::uint16_t>(0x20 | (textAttr_ << 8));
  for (int x = 0; x < kColumns; ++x) {
    machine_.mem().Write16(seg::kColourText, CellOffset(x, kRows - 1), blank);
  }
  pendingWords_ += kColumns * kRows;
}

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  machine_.SettleWork();  // text memory: the VGA scans it out
  Memory& mem = machine_.mem();
  Cursor c = GetCursor();
  auto lineFeed = [&] {
    if (++c.y == kRows) {
      ScrollUp();
      c.y = kRows - 1;
    }
  };
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    // Control bytes are recorded too, even BEL, which leaves the screen unchanged.
    transcript_.push_back(Cell{ch, textAttr_});
    switch (b) {
      case kBel:
        break;
      case kBs:
        if (c.x > 0) --c.x;
        break;
      case kLf:
        lineFeed();
        break;
      case kCr:
        c.x = 0;
        break;
      default:
        mem.Write16(seg::kColourText, CellOffset(c.x, c.y),
                    static_cast<std::uint16_t>(b | (textAttr_ << 8)));
        ++pendingWords_;
        // The wrap happens as soon as the last column is filled, so a character stored in the
        // bottom right cell scrolls the screen at once.
        if (++c.x == kColumns) {
          c.x = 0;
          lineFeed();
        }
        break;
    }
    if (mirror_ != nullptr) MirrorByte(b);
  }
  if (mirror_ != nullptr) MirrorEnd();
  // Every byte costs this, control bytes included; stored words are charged separately in
  // SetCursor. "AB" with CR LF costs 4 * 30 cycles here and 2 * 8 there when nothing scrolls.
  machine_.Spend(text.size() * kCyclesPerChar);
  SetCursor(c);
}

void Console::WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void Console::Delay(std::uint16_t ms) {
  machine_.Wait(Millis(ms));
}

bool Console::KeyPressed() {
  Regs r;
  r.ax = 0x0100;  // keystroke status
  r.zero = true;  // a BIOS that does not answer reports no key
  machine_.Int(0x16, r);
  return !r.zero;
}

void Console::SetMirror(std::FILE* out, bool ansiColours, std::function<void(int)> onError) {
  mirror_ = out;
  mirrorError_ = std::move(onError);
  mirrorErrno_ = 0;
  ansi_ = ansiColours;
  mirrorCr_ = false;
  mirrorColour_ = -1;
}

void Console::MirrorOut(std::string_view s) {
  // Only the first failure is kept, and writing goes on until MirrorEnd stops the mirror.
  if (std::fwrite(s.data(), 1, s.size(), mirror_) != s.size() && mirrorErrno_ == 0)
    mirrorErrno_ = errno != 0 ? errno : EIO;
}

void Console::MirrorByte(std::uint8_t b) {
  // Settles a CR held from the previous byte, possibly from an earlier Write, since MirrorEnd
  // leaves it held. CR CR LF comes out as "\r" and then "\n": the second CR releases the first and
  // is held in turn.
  if (mirrorCr_) {
    mirrorCr_ = false;
    if (b == kLf) {
      if (mirrorColour_ != -1) MirrorOut(kSgrReset);
      mirrorColour_ = -1;
      MirrorOut("\n");
      return;
    }
    MirrorOut("\r");
  }
  switch (b) {
    case kCr:
      mirrorCr_ = true;  // held back until the next byte shows whether an LF follows
      return;
    case kLf:
      if (mirrorColour_ != -1) MirrorOut(kSgrReset);
      mirrorColour_ = -1;
      MirrorOut("\n");
      return;
    case kBel:
      return;  // the console ignores it, and so does the mirror
    case kBs:
      MirrorOut("\b");
      return;
    default:
      break;
  }
  if (ansi_) {
    const int colour = SgrForeground(textAttr_);
    // A colour code goes out only when the colour changes, so a run of one colour needs a single
    // sequence.
    if (colour != mirrorColour_) {
      if (colour == -1) {
        MirrorOut(kSgrReset);
      } else {
        char sgr[16];
        std::snprintf(sgr, sizeof sgr, "\x1b[%dm", colour);
        MirrorOut(sgr);
      }
      mirrorColour_ = colour;
    }
  }
  const char shown = (b < 0x20 || b >= 0x7F) ? '?' : static_cast<char>(b);
  MirrorOut(std::string_view(&shown, 1));
}

void Console::MirrorEnd() {
  // The terminal is never left in a colour between two writes.
  if (mirrorColour_ != -1) MirrorOut(kSgrReset);
  mirrorColour_ = -1;
  if (std::fflush(mirror_) != 0 && mirrorErrno_ == 0) mirrorErrno_ = errno != 0 ? errno : EIO;
  // The stream's own error flag is checked as well, and EIO stands in when no error number was
  // recorded.
  if (mirrorErrno_ == 0 && std::ferror(mirror_) == 0) return;
  if (mirrorErrno_ == 0) mirrorErrno_ = EIO;
  // Detached before the callback runs, so console output written from inside it is not mirrored to
  // the failed stream.
  mirror_ = nullptr;
  if (mirrorError_) mirrorError_(mirrorErrno_);
}

std::string Console::transcriptText() const {
  std::string s;
  s.reserve(transcript_.size());
  for (const Cell& c : transcript_) s.push_back(c.ch);
  return s;
}

}  // namespace pc
