#include "viewer/chunk_loader.h"

#include <cstddef>
#include <string>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/text_file.h"
#include "program/program.h"

namespace viewer {

namespace {

// Cycles of the loader's own work per line: the cleaning loop per source
// character, the call and loop overhead, and one word store per cell.
constexpr std::uint64_t kCleanCyclesPerChar = 6;
constexpr std::uint64_t kLineOverheadCycles = 40;
constexpr std::uint64_t kCellStoreCycles = 2;

constexpr char kTab = 0x09;
constexpr std::uint8_t kTabSpaces = 8;

// Control bytes are dropped, a TAB becomes 8 spaces wherever it stands, every
// other byte (20h..FFh) stays. The result holds at most 255 characters.
data::PString CleanLine(const data::PString& line) {
  data::PString out;
  for (int i = 1; i <= line.length(); ++i) {
    const char c = line.at1(static_cast<std::size_t>(i));
    if (static_cast<std::uint8_t>(c) > 31) {
      if (out.len < data::PString::kMaxLength) out.at1(++out.len) = c;
    } else if (c == kTab) {
      for (int k = 0; k < kTabSpaces && out.len < data::PString::kMaxLength; ++k) {
        out.at1(++out.len) = ' ';
      }
    }
  }
  return out;
}

}  // namespace

void LoadNfoChunk(Program& p, std::int32_t startPos) {
  ChunkLoader& l = p.loader;
  pc::RunTime& rt = p.pc.rt();
  pc::TextFiles& files = rt.files();

  TextFileSeek(p, l.nfoFile, startPos);
  int lineCount = 0;
  l.writeCursor = l.textBuffer;
  // The table has room for chunks 1..100; the viewer never asks for more.
  if (l.chunkIndex >= 1 && l.chunkIndex <= kMaxChunks) l.chunkStart[l.chunkIndex] = startPos;

  for (;;) {
    const bool end = files.Eof(l.nfoFile);
    rt.CheckIo(kEofCheckSite);
    if (end) break;
    if (lineCount >= kChunkLines) break;

    l.lineText = data::PString(files.ReadLn(l.nfoFile));
    rt.CheckIo(kReadLnCheckSite);
    const std::uint8_t readLength = l.lineText.length();
    l.lineText = PadToWidth(CleanLine(l.lineText), kLineWidth, ' ');
    ++lineCount;

    std::uint8_t* cell = p.pc.mem().At(l.writeCursor);
    for (int col = 1; col <= kLineWidth; ++col) {
      *cell++ = static_cast<std::uint8_t>(l.lineText.at1(static_cast<std::size_t>(col)));
      *cell++ = kTextAttribute;
    }
    l.writeCursor.offset = static_cast<std::uint16_t>(l.writeCursor.offset + kLineBytes);
    p.pc.Spend(kLineOverheadCycles + kCleanCyclesPerChar * readLength +
               kCellStoreCycles * kLineWidth);

    if (lineCount == kChunkStride) l.nextChunkStart = TextFilePos(p, l.nfoFile);
  }

  // Taken again whatever ended the loop: a full chunk that ends the file is
  // the last one.
  l.atFileEnd = files.Eof(l.nfoFile);
  rt.CheckIo(kFinalEofCheckSite);
  if (l.atFileEnd) {
    // The position that puts the chunk's last line at the bottom of the
    // screen; negative for a text of fewer than 25 lines.
    l.maxScrollPos = static_cast<std::int16_t>(lineCount * 16 - 400);
  } else {
    l.maxScrollPos = 3200;
  }
}

std::int32_t TextFilePos(Program& p, pc::TextRec& f) {
  if (!CheckOpenForInput(p, f)) return 0;
  pc::Regs r;
  r.ax = 0x4201;  // move the pointer by CX:DX = 0 from where it is
  r.bx = f.handle;
  r.cx = 0;
  r.dx = 0;
  p.pc.Int(0x21, r);
  // DOS stands behind the buffered bytes; those not read yet come first.
  const auto dosPos = static_cast<std::int32_t>((std::uint32_t{r.dx} << 16) | r.ax);
  return dosPos - f.bufEnd + f.bufPos;
}

void TextFileSeek(Program& p, pc::TextRec& f, std::int32_t pos) {
  if (!CheckOpenForInput(p, f)) return;
  const auto target = static_cast<std::uint32_t>(pos);
  pc::Regs r;
  r.ax = 0x4200;  // move the pointer to CX:DX from the start of the file
  r.bx = f.handle;
  r.cx = static_cast<std::uint16_t>(target >> 16);
  r.dx = static_cast<std::uint16_t>(target);
  p.pc.Int(0x21, r);
  if (r.carry) {
    p.pc.rt().SetInOutRes(r.ax);
  } else {
    f.bufPos = f.bufEnd;  // drop what is buffered: the next read fetches from pos
  }
}

bool CheckOpenForInput(Program& p, pc::TextRec& f) {
  if (f.mode == pc::TextRec::kInput) return true;
  p.pc.rt().SetInOutRes(104);  // file not open for input
  return false;
}

data::PString LeftPart(const data::PString& s, std::uint16_t n) {
  data::PString out = s;
  if (n < out.len) out.len = static_cast<std::uint8_t>(n);
  return out;
}

data::PString ReplicateChar(char ch, std::uint8_t count) {
  data::PString out;
  out.len = count;
  for (int i = 1; i <= count; ++i) out.at1(static_cast<std::size_t>(i)) = ch;
  return out;
}

data::PString PadToWidth(const data::PString& s, std::uint8_t width, char ch) {
  if (s.length() >= width) return LeftPart(s, width);
  data::PString out = s;
  const data::PString fill = ReplicateChar(ch, static_cast<std::uint8_t>(width - s.length()));
  for (int i = 1; i <= fill.length(); ++i) {
    out.at1(++out.len) = fill.at1(static_cast<std::size_t>(i));
  }
  return out;
}

}  // namespace viewer
