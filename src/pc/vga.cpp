#include "pc/vga.h"

#include <algorithm>

#include "pc/machine.h"
#include "pc/memory.h"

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
    const Rgb6 wheel[24] = {{a, a, e}, {b, a, e}, {c, a, e}, {d, a, e}, {e, a, e}, {e, a, d}, {e, a, c}, {e, a, b},
                            {e, a, a}, {e, b, a}, {e, c, a}, {e, d, a}, {e, e, a}, {d, e, a}, {c, e, a}, {b, e, a},
                            {a, e, a}, {a, e, b}, {a, e, c}, {a, e, d}, {a, e, e}, {a, d, e}, {a, c, e}, {a, b, e}};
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
  machine_.clock().Schedule(DotTime(frame * kDotsPerFrame + kSyncStartLine * kDotsPerLine), [this] { OnRetraceStart(); });
}

void Vga::OnFrameStart() {
  if (sink_ != nullptr) {
    ScanOut(frame_);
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

Time Vga::StableUntil(std::uint16_t port, Time now) {
  if (port != port::kInputStatus1) return now;
  using namespace vga_timing;
  const std::int64_t abs = DotAt(now);
  const std::int64_t base = abs - abs % kDotsPerFrame;
  const std::int64_t dot = abs - base;
  const std::int64_t line = dot / kDotsPerLine, col = dot % kDotsPerLine;
  std::int64_t next;  // the next dot at which either status bit changes
  if (line < kActiveLines) {
    next = col < kActiveDots ? line * kDotsPerLine + kActiveDots
                             : (line + 1 < kActiveLines ? (line + 1) * kDotsPerLine : kSyncStartLine * kDotsPerLine);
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
  mem.Write8(seg::kBiosData, 0x49, mode_);
  mem.Write16(seg::kBiosData, 0x4A, mode_ == kModeText ? 80 : 40);
  mem.Write16(seg::kBiosData, 0x50, 0);  // cursor of page 0 at row 0, column 0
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
      machine_.mem().Write16(seg::kBiosData, 0x50, r.dx);
      const std::uint16_t cell = static_cast<std::uint16_t>(r.dh() * 80 + r.dl());
      crtc_[0x0E] = static_cast<std::uint8_t>(cell >> 8);
      crtc_[0x0F] = static_cast<std::uint8_t>(cell);
      break;
    }
    case 0x03:
      r.dx = machine_.mem().Read16(seg::kBiosData, 0x50);
      r.cx = static_cast<std::uint16_t>((crtc_[0x0A] << 8) | crtc_[0x0B]);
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

void Vga::ScanOut(Frame& frame) const {
  if (mode_ == kMode13h) {
    RenderGraphics(frame);
  } else {
    RenderText(frame);
  }
}

void Vga::RenderGraphics(Frame& frame) const {
  frame.kind = Frame::Kind::kGraphics;
  frame.width = 320;
  frame.height = 200;
  frame.rgb.clear();
  const std::uint8_t* src = machine_.mem().At(seg::kVgaGraphics, 0);
  frame.indexed.assign(src, src + 64000);
  frame.palette = dac_;
}

void Vga::RenderText(Frame& frame) const {
  frame.kind = Frame::Kind::kText;
  frame.width = 720;
  frame.height = 400;
  frame.indexed.clear();
  frame.rgb.assign(720 * 400 * 3, 0);
}

}  // namespace pc
