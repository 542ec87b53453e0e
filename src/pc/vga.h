// The VGA: DAC, CRT controller, input status, video BIOS (INT 10h) and the
// scan-out of each displayed frame, on the timing of the 400-line modes.
#pragma once

#include <array>
#include <cstdint>
#include <numeric>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/frame.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace pc {

class Machine;

// 25.175 MHz dot clock, 800 dots a line, 449 lines a frame: 31.469 kHz lines
// and 70.086 Hz frames. Of each frame 400 lines are displayed, then the
// bottom border and front porch, two lines of vertical sync, the back porch.
namespace vga_timing {
inline constexpr std::int64_t kDotClock = 25'175'000;
inline constexpr std::int64_t kDotsPerLine = 800;
inline constexpr std::int64_t kActiveDots = 640;
inline constexpr std::int64_t kLinesPerFrame = 449;
inline constexpr std::int64_t kActiveLines = 400;
inline constexpr std::int64_t kSyncStartLine = 412;
inline constexpr std::int64_t kSyncLines = 2;
inline constexpr std::int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
// One frame lasts kFramePeriodNum / kFramePeriodDen s (1796/125875 s): the
// time base of everything that counts frames (recordings, the window's
// picture and sound comparison).
inline constexpr std::int64_t kFramePeriodNum = kDotsPerFrame / std::gcd(kDotsPerFrame, kDotClock);
inline constexpr std::int64_t kFramePeriodDen = kDotClock / std::gcd(kDotsPerFrame, kDotClock);
// One dot lasts 10^12 / 25,175,000 = 40,000,000 / 1,007 ps. Both
// conversions split their argument by the fraction's denominator first, so
// that they stay exact in 64 bits for any time (a whole product would
// overflow after two and a half hours) and cost no 128-bit division.
inline constexpr std::int64_t kPicosPerDotNum = 40'000'000;
inline constexpr std::int64_t kPicosPerDotDen = 1'007;
static_assert(kPicosPerDotNum * kDotClock == kPicosPerSecond * kPicosPerDotDen);
// Time at which dot number `dot` (counted from power-on) begins:
// ceil(dot * 10^12 / kDotClock).
constexpr Time DotTime(std::int64_t dot) {
  const std::int64_t q = dot / kPicosPerDotDen, r = dot % kPicosPerDotDen;
  return q * kPicosPerDotNum + (r * kPicosPerDotNum + kPicosPerDotDen - 1) / kPicosPerDotDen;
}
// Dot number at time t: floor(t * kDotClock / 10^12).
constexpr std::int64_t DotAt(Time t) {
  const std::int64_t q = t / kPicosPerDotNum, r = t % kPicosPerDotNum;
  return q * kPicosPerDotDen + r * kPicosPerDotDen / kPicosPerDotNum;
}
inline constexpr Time FrameStart(std::int64_t frame) {
  return DotTime(frame * kDotsPerFrame);
}
}  // namespace vga_timing

// Input status register 1 bits.
inline constexpr std::uint8_t kStatusDisplayDisabled = 0x01;
inline constexpr std::uint8_t kStatusVerticalRetrace = 0x08;

// The 256 colours the video BIOS loads with mode 13h, and the 64 it loads with
// mode 3 (EGA-compatible), as 6-bit components.
const std::array<Rgb6, 256>& DefaultPalette256();
const std::array<Rgb6, 64>& TextModePalette64();
// The attribute controller's mapping of the 16 text colours to DAC entries.
inline constexpr std::array<std::uint8_t, 16> kTextColourToDac = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

class Vga : public PortDevice {
 public:
  static constexpr std::uint8_t kModeText = 0x03;
  static constexpr std::uint8_t kMode13h = 0x13;

  explicit Vga(Machine& machine);
  ~Vga() override;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;
  Time StableUntil(std::uint16_t port, std::uint8_t bits, Time now) override;

  // Video BIOS function 00h: set the mode, clear video memory, load the palette.
  void SetMode(std::uint8_t mode);
  std::uint8_t mode() const { return mode_; }

  Rgb6 dac(int index) const { return dac_[index]; }
  void set_dac(int index, Rgb6 c) { dac_[index] = c; }
  std::uint8_t crtc(int index) const { return crtc_[index]; }
  void set_crtc(int index, std::uint8_t v) { crtc_[index] = v; }
  // The start address the CRTC latched at the last vertical retrace.
  std::uint16_t latchedStartAddress() const { return latchedStart_; }

  // The number the next scan-out carries, or the one on the display during
  // its active lines: it counts up at each vertical retrace, where the start
  // address is latched. Frame 0 is scanned out at time 0.
  std::uint64_t nextFrameNumber() const { return nextFrame_; }

  // Where scanned-out frames go; none: frames are not built at all.
  void SetFrameSink(FrameSink* sink) { sink_ = sink; }
  // Builds the picture the display shows now into `frame` (for a screenshot
  // or a test), exactly as the next scan-out would without a state change.
  void ScanOut(Frame& frame) const;

 private:
  void ScheduleFrame();
  void OnFrameStart();
  void OnRetraceStart();
  void Video(Regs& regs);
  // Function 0Eh: one character at page 0's cursor, which moves on; CR, LF,
  // BS and BEL act as on a terminal, and a line feed on the last row scrolls.
  // In mode 13h the character is drawn in `colour` on black.
  void Teletype(std::uint8_t ch, std::uint8_t colour);
  void RenderGraphics(Frame& frame) const;

  // Everything a text picture is drawn from besides text memory (and the
  // font, which never changes): equal inputs and equal text memory make the
  // same picture.
  struct TextInputs {
    std::uint8_t presetRowScan = 0, maxScanLine = 0;
    std::uint8_t cursorStart = 0, cursorEnd = 0;  // the cursor's scan lines
    std::uint16_t cursorAddress = 0, start = 0;   // in character cells
    bool blinkHidden = false, cursorShown = false;
    friend bool operator==(const TextInputs&, const TextInputs&) = default;
  };
  TextInputs CurrentTextInputs() const;
  void RenderText(Frame& frame, const TextInputs& in) const;

  Machine& machine_;
  std::uint8_t mode_ = kModeText;
  std::array<Rgb6, 256> dac_{};
  std::uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0;
  int dacWriteComponent_ = 0, dacReadComponent_ = 0;
  std::array<std::uint8_t, 3> dacLatch_{};
  std::uint8_t crtcIndex_ = 0;
  std::array<std::uint8_t, 0x20> crtc_{};
  std::uint16_t latchedStart_ = 0;
  std::uint64_t nextFrame_ = 0;
  std::uint64_t framesShown_ = 0;
  FrameSink* sink_ = nullptr;
  Frame frame_;
  // What frame_ was last made from when it is a text picture: a text screen
  // that nobody changed is not drawn again, frame after frame.
  bool frameIsText_ = false;
  TextInputs frameInputs_;
  std::vector<std::uint8_t> frameText_;  // text memory as it was
};

}  // namespace pc
