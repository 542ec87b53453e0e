#include "gfx/vga_layer.h"

#include <cstring>

#include "pc/heap.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "program/program.h"

namespace gfx {

namespace {

// What the layer charges for its own work, on top of the port cycles the
// machine charges for every IN and OUT.
constexpr std::uint64_t kCallCycles = 20;         // call, prologue, return of a small routine
constexpr std::uint64_t kRamWordCycles = 2;       // one word stored or moved in system RAM
constexpr std::uint64_t kVideoWordCycles = 8;     // one word stored to video memory
constexpr std::uint64_t kRetraceWaitCycles = 20;  // entering and leaving the two loops

bool OnPage(std::int16_t x, std::int16_t y) {
  return x >= 0 && x < kPageWidth && y >= 0 && y < kPageHeight;
}

void SetMode(Program& p, std::uint16_t ax) {
  pc::Regs regs;
  regs.ax = ax;
  p.pc.Int(0x10, regs);
}

}  // namespace

std::uint64_t WordStoreCycles(std::uint16_t page) {
  return pc::IsVideoMemory(page) ? kVideoWordCycles : kRamWordCycles;
}

void InitVgaLayer(Program& p) {
  for (std::uint16_t y = 0; y < p.vgaLayer.rowOffset.size(); ++y) {
    p.vgaLayer.rowOffset[y] = static_cast<std::uint16_t>(y * 320);
  }
  p.pc.Spend(kCallCycles + 200 * 4);
}

void SetMode13h(Program& p) {
  SetMode(p, 0x0013);
}

void SetTextMode(Program& p) {
  SetMode(p, 0x0003);
}

void FillPage(Program& p, std::uint16_t page, std::uint8_t value) {
  // 32000 stores of a word that carries the value in both bytes.
  p.pc.BeforeWrite(page);
  std::memset(p.pc.mem().At(page, 0), value, kPageBytes);
  p.pc.Spend(kCallCycles + (kPageBytes / 2) * WordStoreCycles(page));
}

void AllocWorkPage(Program& p) {
  // The first heap block, so it starts at offset 0 of its segment: the
  // segment alone is the page's handle.
  p.vgaLayer.workPagePtr = p.pc.rt().heap().GetMem(kPageBytes, kAllocWorkPageSite);
  p.vgaLayer.workPage = p.vgaLayer.workPagePtr.segment;
  p.pc.Spend(kCallCycles);
}

void FreeWorkPage(Program& p) {
  p.pc.rt().heap().FreeMem(p.vgaLayer.workPagePtr, kPageBytes, kFreeWorkPageSite);
  p.pc.Spend(kCallCycles);
}

void CopyPage(Program& p, std::uint16_t src, std::uint16_t dst) {
  p.pc.BeforeWrite(dst);
  std::uint8_t* to = p.pc.mem().At(dst, 0);
  const std::uint8_t* from = p.pc.mem().At(src, 0);
  if (to + kPageBytes <= from || from + kPageBytes <= to) {
    std::memcpy(to, from, kPageBytes);
  } else if (to != from) {
    // Pages that overlap: the word moves run from offset 0 upward, so a
    // destination above the source sees bytes it has already written.
    for (std::uint32_t i = 0; i < kPageBytes; i += 2) {
      to[i] = from[i];
      to[i + 1] = from[i + 1];
    }
  }
  p.pc.Spend(kCallCycles + (kPageBytes / 2) * WordStoreCycles(dst));
}

void SetDacEntry(Program& p, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  p.pc.Out(pc::port::kDacWriteIndex, index);
  p.pc.Out(pc::port::kDacData, r);
  p.pc.Out(pc::port::kDacData, g);
  p.pc.Out(pc::port::kDacData, b);
  p.pc.Spend(kCallCycles);
}

void GetDacEntry(Program& p, std::uint8_t index, std::uint8_t& r, std::uint8_t& g,
                 std::uint8_t& b) {
  p.pc.Out(pc::port::kDacReadIndex, index);
  r = p.pc.In(pc::port::kDacData);
  g = p.pc.In(pc::port::kDacData);
  b = p.pc.In(pc::port::kDacData);
  p.pc.Spend(kCallCycles);
}

void WaitVerticalRetrace(Program& p) {
  // A retrace in progress is let run out first, so the caller always gets
  // the whole of a fresh retrace. Nothing is charged between the reads, and
  // only the retrace bit is looked at: the machine then skips the reads that
  // cannot see it change.
  p.pc.InUntil(pc::port::kInputStatus1, pc::kStatusVerticalRetrace, 0);
  p.pc.InUntil(pc::port::kInputStatus1, pc::kStatusVerticalRetrace, pc::kStatusVerticalRetrace);
  p.pc.Spend(kRetraceWaitCycles);
}

void DrawSpan(Program& p, std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour,
              std::uint16_t page) {
  // Keeps to the row: a span reaching past either edge is cut there, one
  // with x2 <= x1 or off the page sets nothing.
  if (x1 < 0) x1 = 0;
  if (x2 > kPageWidth) x2 = kPageWidth;
  if (y < 0 || y >= kPageHeight || x2 <= x1) {
    p.pc.Spend(kCallCycles);
    return;
  }
  const auto row = static_cast<std::uint16_t>(y);
  const auto start = static_cast<std::uint16_t>(row * 256 + row * 64 + x1);
  const auto count = static_cast<std::uint16_t>(x2 - x1);
  // An odd count takes one byte store first; the rest go as words carrying
  // the colour in both bytes. Either way exactly count pixels change.
  p.pc.BeforeWrite(page);
  std::memset(p.pc.mem().At(page, start), colour, count);
  const std::uint64_t stores = (count & 1u) + count / 2u;
  p.pc.Spend(kCallCycles + stores * WordStoreCycles(page));
}

namespace {
// PlotPixel when the work before the pixel must be settled first (a scan-out
// falls inside it): apart, so that the common path makes no call at all.
[[gnu::noinline]] void PlotPixelAfterSettling(Program& p, std::int16_t x, std::int16_t y,
                                              std::uint8_t colour, std::uint16_t page) {
  p.pc.SettleWork();
  PlotPixel(p, x, y, colour, page);
}
}  // namespace

void PlotPixel(Program& p, std::int16_t x, std::int16_t y, std::uint8_t colour,
               std::uint16_t page) {
  if (OnPage(x, y)) {
    if (p.pc.MustSettleBefore(page)) [[unlikely]] {
      return PlotPixelAfterSettling(p, x, y, colour, page);
    }
    const auto offset =
        static_cast<std::uint16_t>(p.vgaLayer.rowOffset[static_cast<std::size_t>(y)] + x);
    *p.pc.mem().At(page, offset) = colour;
  }
  p.pc.Spend(kCallCycles);
}

std::uint8_t ReadPixel(Program& p, std::int16_t x, std::int16_t y, std::uint16_t page) {
  std::uint8_t v = 0;
  if (OnPage(x, y)) {
    const auto offset =
        static_cast<std::uint16_t>(p.vgaLayer.rowOffset[static_cast<std::size_t>(y)] + x);
    v = *p.pc.mem().At(page, offset);
  }
  p.pc.Spend(kCallCycles);
  return v;
}

}  // namespace gfx
