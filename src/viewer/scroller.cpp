#include "viewer/scroller.h"

#include <algorithm>

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/text_file.h"
#include "program/program.h"
#include "viewer/chunk_loader.h"

namespace viewer {

namespace {

constexpr std::uint8_t kKeyboardVector = 0x09;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr std::uint8_t kCrtcPresetRowScan = 0x08;
constexpr std::uint8_t kCrtcStartHigh = 0x0C;
constexpr std::uint8_t kCrtcStartLow = 0x0D;
constexpr std::uint32_t kMinFreeBlock = 65535;
constexpr int kScreenfuls = 8;  // text-memory screenfuls 0..7

// Make codes of scan code set 1.
constexpr std::uint8_t kKeyEsc = 0x01;
constexpr std::uint8_t kKeyUp = 0x48;
constexpr std::uint8_t kKeyPgUp = 0x49;
constexpr std::uint8_t kKeyDown = 0x50;
constexpr std::uint8_t kKeyPgDn = 0x51;

constexpr std::int8_t kMaxVelocity = 50;
constexpr std::int8_t kDecay = 5;
constexpr std::int8_t kBrake = 5;
constexpr std::int8_t kBrakeAbove = 14;
constexpr std::int16_t kBrakeZoneEnd = 2730;
constexpr std::int16_t kBrakeZoneStart = 70;

// Cycles of the program's own work: the handler's body, a pass's arithmetic,
// a 4000-byte block move into video memory (2000 words), the buffer fill
// (18,000 words into system RAM).
constexpr std::uint64_t kHandlerCycles = 30;
constexpr std::uint64_t kPassCycles = 120;
constexpr std::uint64_t kScreenfulCopyCycles = 2000 * 8;
constexpr std::uint64_t kBufferFillCycles = (kTextBufferBytes / 2) * 2;

void WriteCrtc(Program& p, std::uint8_t index, std::uint8_t value) {
  p.pc.Out(pc::port::kCrtcIndex, index);
  p.pc.Out(pc::port::kCrtcData, value);
}

void SetKeyboardVector(Program& p, pc::FarPtr at) {
  pc::Regs r;
  r.ax = static_cast<std::uint16_t>(0x2500 | kKeyboardVector);
  r.ds = at.segment;
  r.dx = at.offset;
  p.pc.Int(0x21, r);
}

void SetVideoMode3(Program& p) {
  pc::Regs r;
  r.ax = 0x0003;
  p.pc.Int(0x10, r);
}

// Takes the last make code and clears it in one step, so that a code the
// handler stores in between cannot be lost.
std::uint8_t TakeScanCode(Program& p) {
  p.pc.Cli();
  const std::uint8_t code = p.scroller.lastScanCode;
  p.scroller.lastScanCode = 0;
  p.pc.Sti();
  return code;
}

void ActOnKey(Scroller& s) {
  switch (s.currentKey) {
    case kKeyEsc:
      s.quitRequested = true;
      break;
    case kKeyPgUp:
      s.repeatCount = 2;
      [[fallthrough]];
    case kKeyUp:
      if (s.velocity > -kMaxVelocity) s.velocity = static_cast<std::int8_t>(s.velocity - 1);
      break;
    case kKeyPgDn:
      s.repeatCount = 2;
      [[fallthrough]];
    case kKeyDown:
      if (s.velocity < kMaxVelocity) s.velocity = static_cast<std::int8_t>(s.velocity + 1);
      break;
    default:
      break;  // the velocity is held
  }
}

// How far down the view may go in the loaded chunk. A text of fewer than 25
// lines stays at 0. The chunk table ends at chunk 100: there the view stops
// at the last position before a switch, as at the end of a file.
std::int16_t BottomLimit(const ChunkLoader& l) {
  std::int16_t limit = l.maxScrollPos;
  if (!l.atFileEnd && l.chunkIndex >= kMaxChunks) limit = std::min(limit, kSwitchPos);
  return std::max<std::int16_t>(limit, 0);
}

}  // namespace

void KeyboardHandler(Program& p) {
  const std::uint8_t code = p.pc.In(pc::port::kKeyboardData);
  // A break code or a prefix byte (E0h, E1h) clears the last make code.
  p.scroller.lastScanCode = (code & 0x80) != 0 ? 0 : code;
  const std::uint8_t control = p.pc.In(pc::port::kKeyboardControl);
  p.pc.Out(pc::port::kKeyboardControl, static_cast<std::uint8_t>(control | 0x80));
  p.pc.Out(pc::port::kKeyboardControl, control);
  p.pc.Spend(kHandlerCycles);
  p.pc.Out(pc::port::kPicCommand, pc::Pic::kEoi);
}

void SetTypematicRate(Program& p, std::uint8_t delayCode, std::uint8_t rateCode) {
  pc::Regs r;
  r.ax = 0x0305;
  r.set_bh(delayCode);
  r.set_bl(rateCode);
  p.pc.Int(0x16, r);
}

void SetScrollPosition(Program& p, std::int16_t pos) {
  p.pc.InUntil(pc::port::kInputStatus1, kRetraceBit, 0);
  p.pc.Cli();
  const auto start = static_cast<std::uint16_t>((pos / 16) * 80);
  WriteCrtc(p, kCrtcStartHigh, static_cast<std::uint8_t>(start >> 8));
  WriteCrtc(p, kCrtcStartLow, static_cast<std::uint8_t>(start));
  p.pc.Sti();
  p.pc.InUntil(pc::port::kInputStatus1, kRetraceBit, kRetraceBit);
  WriteCrtc(p, kCrtcPresetRowScan, static_cast<std::uint8_t>(pos % 16));
}

void CopyScreenful(Program& p, std::uint16_t screenIndex, std::uint16_t bufferIndex) {
  // Text memory holds screenfuls 0..7, the buffer 0..8: nothing outside them.
  if (screenIndex >= kScreenfuls || bufferIndex > kScreenfuls) return;
  const pc::FarPtr buffer = p.loader.textBuffer;
  // After a chunk's load: the screenful shows when the load's work is done.
  p.pc.BeforeWrite(pc::seg::kColourText);
  std::copy_n(p.pc.mem().At(buffer.segment, static_cast<std::uint16_t>(
                                                buffer.offset + bufferIndex * kScreenfulBytes)),
              kScreenfulBytes,
              p.pc.mem().At(pc::seg::kColourText,
                            static_cast<std::uint16_t>(screenIndex * kScreenfulBytes)));
  p.pc.Spend(kScreenfulCopyCycles);
}

bool OpenViewer(Program& p) {
  ChunkLoader& l = p.loader;
  Scroller& s = p.scroller;
  pc::RunTime& rt = p.pc.rt();

  pc::Regs r;
  r.ax = 0x1A00;  // read display combination code
  p.pc.Int(0x10, r);
  const std::uint8_t al = r.al(), bl = r.bl();
  rt.console().ClrScr();
  if (al != 0x1A || (bl != 0x08 && bl != 0x07)) {
    rt.console().WriteLn("Sorry... you need a VGA to run this scroller...");
    rt.console().Delay(5000);
    return false;
  }

  l.nextChunkStart = 0;
  l.chunkIndex = 1;
  SetVideoMode3(p);

  if (rt.heap().MaxAvail() < kMinFreeBlock) {
    rt.console().WriteLn("Ops... not enought memory :-(( Try to unload some programs...");
    return false;
  }
  l.textBuffer = rt.heap().GetMem(kTextBufferBytes, kTextBufferAllocSite);
  p.pc.mem().Fill(l.textBuffer.segment, l.textBuffer.offset, kTextBufferBytes, kBufferFill);
  p.pc.Spend(kBufferFillCycles);

  rt.files().Assign(l.nfoFile, kNfoFileName);
  rt.files().Reset(l.nfoFile);
  if (rt.IoResult() != 0) return false;

  LoadNfoChunk(p, l.nextChunkStart);
  for (std::uint16_t k = 0; k < kScreenfuls; ++k) CopyScreenful(p, k, k);
  s.scrollPos = 0;
  s.velocity = 0;
  SetTypematicRate(p, 0, 0);

  r = pc::Regs{};
  r.ax = static_cast<std::uint16_t>(0x3500 | kKeyboardVector);
  p.pc.Int(0x21, r);
  s.oldKeyboardVector = pc::FarPtr{r.bx, r.es};
  p.pc.PlaceRoutine(kKeyboardHandlerAddress, [&p](pc::Regs&) { KeyboardHandler(p); });
  SetKeyboardVector(p, kKeyboardHandlerAddress);
  // A run-time error while the handler owns INT 09h (a read error at a chunk
  // switch) must not leave the keyboard pointing into a program that is gone.
  rt.PushExitProc([&p] { SetKeyboardVector(p, p.scroller.oldKeyboardVector); });
  return true;
}

void ViewerPass(Program& p) {
  ChunkLoader& l = p.loader;
  Scroller& s = p.scroller;

  // 1. Keys or decay.
  const std::uint8_t code = TakeScanCode(p);
  if (code != 0 || s.repeatCount != 0) {
    if (code != 0) {
      s.currentKey = code;
      s.repeatCount = 5;
    }
    ActOnKey(s);
    --s.repeatCount;
  } else if (s.velocity > 0) {
    // Not stopped at zero: 3 becomes -2, which moves nothing either.
    s.velocity = static_cast<std::int8_t>(s.velocity - kDecay);
  } else if (s.velocity < 0) {
    s.velocity = static_cast<std::int8_t>(s.velocity + kDecay);
  }

  // 2. Brakes, so that a switch point is reached one scan line at a time.
  if (s.scrollPos > kBrakeZoneEnd && s.velocity > kBrakeAbove) {
    s.velocity = static_cast<std::int8_t>(s.velocity - kBrake);
  }
  if (s.scrollPos < kBrakeZoneStart && l.chunkIndex > 1 && s.velocity < -kBrakeAbove) {
    s.velocity = static_cast<std::int8_t>(s.velocity + kBrake);
  }

  // 3. Step, truncated towards zero.
  const std::int16_t step = static_cast<std::int16_t>(s.velocity / 10);
  s.scrollPos = static_cast<std::int16_t>(s.scrollPos + step);
  p.pc.Spend(kPassCycles);

  // 4., 5. Clamps.
  if (s.scrollPos <= 0 && l.chunkIndex == 1) s.scrollPos = 0;
  const std::int16_t bottom = BottomLimit(l);
  if (s.scrollPos > bottom) s.scrollPos = bottom;

  // Position 0 of chunk k and 2800 of chunk k - 1 show the same lines. A view
  // that comes to rest there after a forward switch stays in chunk k: only a
  // step up takes it back. (Switching back on a step of 0 would make the next
  // pass switch forward again, and so on: a chunk load on every pass, two
  // frames a pass, for as long as the view rests there.)
  if (s.scrollPos <= 0 && l.chunkIndex > 1 && step < 0) {
    // 6. Backward: the lines on screen are the previous chunk's last 25.
    CopyScreenful(p, 7, 0);
    s.scrollPos = kSwitchPos;
    --l.chunkIndex;
    LoadNfoChunk(p, l.chunkStart[l.chunkIndex]);
    SetScrollPosition(p, kSwitchPos);
    for (std::uint16_t k = 0; k < kScreenfuls - 1; ++k) CopyScreenful(p, k, k);
  } else if (s.scrollPos >= kSwitchPos && !l.atFileEnd && l.chunkIndex < kMaxChunks) {
    // 7. Forward: the lines on screen are the next chunk's first 25.
    CopyScreenful(p, 0, 7);
    SetScrollPosition(p, 0);
    ++l.chunkIndex;
    LoadNfoChunk(p, l.nextChunkStart);
    for (std::uint16_t k = 0; k < kScreenfuls; ++k) CopyScreenful(p, k, k);
    s.scrollPos = 0;
  }

  // 8. Show the new position from the next retrace on.
  SetScrollPosition(p, s.scrollPos);
}

void RunViewer(Program& p) {
  if (!OpenViewer(p)) return;
  Scroller& s = p.scroller;
  pc::RunTime& rt = p.pc.rt();

  s.quitRequested = false;
  SetScrollPosition(p, 0);
  s.currentKey = 0;
  s.lastScanCode = 0;
  do {
    ViewerPass(p);
  } while (!s.quitRequested);

  SetKeyboardVector(p, s.oldKeyboardVector);
  rt.PopExitProc();
  SetVideoMode3(p);
  rt.files().Close(p.loader.nfoFile);
  rt.CheckIo(kCloseCheckSite);
  rt.console().GotoXY(1, 25);
}

}  // namespace viewer
