// The VGA: DAC ports, input status timing, the video BIOS, and the picture
// each refresh scans out (mode 13h and the 720x400 text mode: start address
// latch, preset row scan, ninth dot, blink, cursor); the power-on screen and
// DOS's prompt when the program has ended.
#include "pc/vga.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/boot_screen.h"
#include "pc/command_prompt.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/text_font.h"
#include "pc/timer.h"

namespace pc {
namespace {

using namespace vga_timing;

// Time of dot `col` of line `line` of frame `frame`.
Time LineTime(std::int64_t frame, std::int64_t line, std::int64_t col = 0) {
  return DotTime(frame * kDotsPerFrame + line * kDotsPerLine + col);
}

void WriteCrtc(Machine& m, std::uint8_t index, std::uint8_t value) {
  m.Out(port::kCrtcIndex, index);
  m.Out(port::kCrtcData, value);
}

void SetStart(Machine& m, std::uint16_t cells) {
  WriteCrtc(m, 0x0C, static_cast<std::uint8_t>(cells >> 8));
  WriteCrtc(m, 0x0D, static_cast<std::uint8_t>(cells));
}

void PutCell(Machine& m, std::uint32_t cell, std::uint8_t ch, std::uint8_t attr) {
  m.mem().Write16(seg::kColourText, static_cast<std::uint16_t>((cell * 2) % kColourTextSize),
                  static_cast<std::uint16_t>(ch | (attr << 8)));
}

// A sink that hands each frame to a callback.
struct Sink : FrameSink {
  std::function<void(const Frame&)> onFrame;
  void OnFrame(const Frame& f) override { onFrame(f); }
};

struct Rgb8 {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

Rgb8 PixelAt(const Frame& f, int x, int y) {
  const Rgb6 c = f.palette[f.indexed[static_cast<std::size_t>(y) * 720 + x]];
  return Rgb8{Dac6To8(c.r), Dac6To8(c.g), Dac6To8(c.b)};
}

// Text colour c as the display shows it with the DAC as the mode set left it.
Rgb8 TextColour(const Vga& vga, int c) {
  const Rgb6 d = vga.dac(kTextColourToDac[static_cast<std::size_t>(c)]);
  return Rgb8{Dac6To8(d.r), Dac6To8(d.g), Dac6To8(d.b)};
}

// The text colour number of a pixel; -1 when it is none of the 16.
int ColourAt(const Vga& vga, const Frame& f, int x, int y) {
  for (int c = 0; c < 16; ++c) {
    if (PixelAt(f, x, y) == TextColour(vga, c)) return c;
  }
  return -1;
}

TEST(VgaDac, WritesAndReadsAutoIncrementAndKeepSixBits) {
  Machine m;
  m.Out(port::kDacWriteIndex, 0xFF);
  for (std::uint8_t v : {0x41, 0x7F, 0xFF, 1, 2, 3}) m.Out(port::kDacData, v);
  EXPECT_EQ(m.vga().dac(0xFF), (Rgb6{0x01, 0x3F, 0x3F}));
  EXPECT_EQ(m.vga().dac(0x00), (Rgb6{1, 2, 3}));  // the index wraps past 255
  const Rgb6 before = m.vga().dac(0x10);
  m.Out(port::kDacWriteIndex, 0x10);
  m.Out(port::kDacData, 9);
  m.Out(port::kDacData, 8);  // two of three components: entry 10h not written yet
  EXPECT_EQ(m.vga().dac(0x10), before);
  m.Out(port::kDacData, 7);
  EXPECT_EQ(m.vga().dac(0x10), (Rgb6{9, 8, 7}));

  m.Out(port::kDacReadIndex, 0xFF);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(m.In(port::kDacData));
  EXPECT_EQ(read, (std::vector<int>{0x01, 0x3F, 0x3F, 1, 2, 3}));
}

TEST(VgaStatus, OneFrameOfInputStatusOne) {
  // Sampled in frame 3, in the displayed part and in the horizontal blanking
  // of every line: bit 0 whenever the display is blanked, bit 3 on exactly
  // the two sync lines 412 and 413.
  Machine m;
  std::vector<std::int64_t> retraceLines;
  for (std::int64_t line = 0; line < kLinesPerFrame; ++line) {
    for (const std::int64_t col : {std::int64_t{0}, std::int64_t{320}, std::int64_t{639},
                                   std::int64_t{640}, std::int64_t{799}}) {
      m.RunUntil(LineTime(3, line, col));
      const std::uint8_t v = m.vga().In(port::kInputStatus1);
      const bool blank = line >= kActiveLines || col >= kActiveDots;
      ASSERT_EQ((v & kStatusDisplayDisabled) != 0, blank) << "line " << line << " dot " << col;
      if (col == 0 && (v & kStatusVerticalRetrace)) retraceLines.push_back(line);
      if (col != 0) {
        ASSERT_EQ((v & kStatusVerticalRetrace) != 0, line == 412 || line == 413) << line;
      }
    }
  }
  EXPECT_EQ(retraceLines, (std::vector<std::int64_t>{412, 413}));
  // The edge to the picosecond.
  Machine edge;
  edge.RunUntil(LineTime(0, kSyncStartLine) - 1);
  EXPECT_FALSE(edge.vga().In(port::kInputStatus1) & kStatusVerticalRetrace);
  edge.RunUntil(LineTime(0, kSyncStartLine));
  EXPECT_TRUE(edge.vga().In(port::kInputStatus1) & kStatusVerticalRetrace);
  edge.RunUntil(LineTime(0, kSyncStartLine + kSyncLines));
  EXPECT_FALSE(edge.vga().In(port::kInputStatus1) & kStatusVerticalRetrace);
}

TEST(VgaStatus, RetraceWaitEnteredDuringARetraceReturnsAtTheNextOne) {
  // The two polling loops of a retrace wait, entered in the middle of the
  // sync of frame 0: the first runs the retrace out, the second returns at
  // the first read of frame 1's retrace.
  Machine m;
  m.RunUntil(LineTime(0, kSyncStartLine, 400));
  bool sawClear = false;
  while (m.In(port::kInputStatus1) & kStatusVerticalRetrace) {
  }
  while (!(m.In(port::kInputStatus1) & kStatusVerticalRetrace)) sawClear = true;
  EXPECT_TRUE(sawClear);
  EXPECT_GE(m.Now(), LineTime(1, kSyncStartLine));
  EXPECT_LT(m.Now(), LineTime(1, kSyncStartLine) + kIoCycle);
}

TEST(VideoBios, ModeSetsLoadTheirPaletteAndClearVideoMemory) {
  Machine m;
  Regs r;
  m.mem().Fill(seg::kVgaGraphics, 0, 0x10000, 0x55);
  r.ax = 0x0013;
  m.Int(0x10, r);
  EXPECT_EQ(m.vga().mode(), Vga::kMode13h);
  EXPECT_EQ(m.mem().Read8(seg::kBiosData, 0x49), 0x13);
  EXPECT_EQ(m.vga().dac(224), (Rgb6{11, 11, 16}));
  EXPECT_EQ(m.vga().dac(6), (Rgb6{42, 21, 0}));
  EXPECT_EQ(m.vga().dac(32), (Rgb6{0, 0, 63}));
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(m.vga().dac(16 + i), (Rgb6{kGreys[i], kGreys[i], kGreys[i]}));
  for (int i = 248; i < 256; ++i) EXPECT_EQ(m.vga().dac(i), (Rgb6{0, 0, 0}));
  int nonZero = 0;
  for (std::uint32_t i = 0; i < 0x10000; ++i) nonZero += m.mem().Linear(0xA0000 + i)[0] != 0;
  EXPECT_EQ(nonZero, 0);

  // The mode 13h picture is the frame buffer through the DAC.
  m.mem().Write8(seg::kVgaGraphics, 199 * 320 + 319, 77);
  m.Out(port::kDacWriteIndex, 77);
  for (std::uint8_t v : {10, 20, 30}) m.Out(port::kDacData, v);
  Frame f;
  m.vga().ScanOut(f);
  EXPECT_EQ(f.kind, Frame::Kind::kGraphics);
  ASSERT_EQ(f.indexed.size(), 64000u);
  EXPECT_EQ(f.indexed[199 * 320 + 319], 77);
  EXPECT_EQ(f.indexed[0], 0);
  EXPECT_EQ(f.palette[77], (Rgb6{10, 20, 30}));

  m.mem().Fill(seg::kColourText, 0, kColourTextSize, 0x33);
  r.ax = 0x0003;
  m.Int(0x10, r);
  EXPECT_EQ(m.vga().mode(), Vga::kModeText);
  EXPECT_EQ(m.vga().dac(0x14), (Rgb6{42, 21, 0}));  // brown, colour 6
  EXPECT_EQ(m.vga().dac(0x07), (Rgb6{42, 42, 42}));
  EXPECT_EQ(m.vga().dac(0x38), (Rgb6{21, 21, 21}));
  EXPECT_EQ(m.vga().dac(0x3F), (Rgb6{63, 63, 63}));
  int notBlank = 0;
  for (std::uint32_t i = 0; i < kColourTextSize; i += 2) {
    notBlank += m.mem().Read16(seg::kColourText, static_cast<std::uint16_t>(i)) != 0x0720;
  }
  EXPECT_EQ(notBlank, 0);
}

TEST(VideoBios, DisplayCombinationAnswersOnlyOnAVga) {
  struct Case {
    bool vga;
    std::uint16_t ax, bx;
  };
  for (const Case c : {Case{true, 0x1A1A, 0x0008}, Case{false, 0x1A00, 0x1234}}) {
    Settings s;
    s.vga = c.vga;
    Machine m(s);
    Regs r;
    r.ax = 0x1A00;
    r.bx = 0x1234;
    m.Int(0x10, r);
    EXPECT_EQ(r.ax, c.ax) << "vga " << c.vga;
    EXPECT_EQ(r.bx, c.bx) << "vga " << c.vga;
  }
}

TEST(VgaFrames, NumbersCountRefreshesFromZeroAtTimeZero) {
  Machine m;
  Sink sink;
  std::vector<std::uint64_t> numbers;
  std::vector<Time> times;
  sink.onFrame = [&](const Frame& f) {
    numbers.push_back(f.number);
    times.push_back(f.time);
    EXPECT_EQ(f.kind, Frame::Kind::kText);
  };
  m.vga().SetFrameSink(&sink);
  m.Wait(Seconds(1.0));  // 70.086 Hz: frames 0..70 start within the second
  ASSERT_EQ(numbers.size(), 71u);
  for (std::size_t n = 0; n < numbers.size(); ++n) {
    EXPECT_EQ(numbers[n], n);
    EXPECT_EQ(times[n], FrameStart(static_cast<std::int64_t>(n)));
  }
  // Frame 70 is still on the display: its retrace comes after the second.
  EXPECT_EQ(m.vga().nextFrameNumber(), 70u);
}

// Work the program charges without a port access moves time as far as its
// next write to video memory: the frames scanned out during the work show
// the memory as it was, the timer ticks inside it have run their handler
// before the write, and the write shows from the first frame after the work.
TEST(VgaFrames, AWriteAfterWorkWithoutPortsShowsOnlyOnceTheWorkIsDone) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint16_t segment;
    std::uint16_t value;  // stored at offset 0: two pixels, or a cell
    std::uint8_t newDot;  // the DAC entry dot (0, 0) then shows; black (0) before
  };
  const Case cases[] = {
      {"mode 13h frame buffer", Vga::kMode13h, seg::kVgaGraphics, 0x0505, 5},
      {"colour text memory", Vga::kModeText, seg::kColourText, 0x07DB, 7},  // a light grey block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    Regs r;
    r.ax = c.mode;
    m.Int(0x10, r);
    WriteCrtc(m, 0x0A, 0x20);  // no cursor
    const std::uint16_t before = m.mem().Read16(c.segment, 0);
    ASSERT_NE(before, c.value);

    // Dot (0, 0) of each frame: the pixel, or the top left dot of cell 0.
    std::vector<std::pair<Time, std::uint8_t>> shown;
    Sink sink;
    sink.onFrame = [&](const Frame& f) { shown.emplace_back(f.time, f.indexed[0]); };
    m.vga().SetFrameSink(&sink);
    std::vector<std::uint16_t> seenByTicks;
    m.PlaceRoutine(FarPtr{0x0100, 0x1000},
                   [&](Regs&) { seenByTicks.push_back(m.mem().Read16(c.segment, 0)); });
    m.SetVector(0x1C, FarPtr{0x0100, 0x1000});

    // 8.5 frames of work: about 121 ms at 300 MHz, two ticks or more.
    const Time start = m.Now();
    const std::uint64_t cycles = 36'000'000;
    const Time done = start + Seconds(static_cast<double>(cycles) / (m.settings().cpuMHz * 1e6));
    m.Spend(cycles);
    m.BeforeWrite(c.segment);
    m.mem().Write16(c.segment, 0, c.value);
    m.Wait(Millis(50));

    int during = 0, after = 0;
    for (const auto& [t, dot] : shown) {
      if (t <= start) continue;
      if (t < done - Micros(10)) {
        ++during;
        EXPECT_EQ(dot, 0) << "frame at " << t << " inside the work";
      } else if (t > done + Micros(10)) {
        ++after;
        EXPECT_EQ(dot, c.newDot) << "frame at " << t << " after the work";
      }
    }
    EXPECT_EQ(during, 8);
    EXPECT_GE(after, 3);
    const auto ticks = EventsBy(done, timer_rate::kCrystal, timer_rate::kDivisor) -
                       EventsBy(start, timer_rate::kCrystal, timer_rate::kDivisor);
    ASSERT_GE(ticks, 2);
    ASSERT_GE(seenByTicks.size(), static_cast<std::size_t>(ticks));
    for (std::size_t i = 0; i < static_cast<std::size_t>(ticks); ++i) {
      EXPECT_EQ(seenByTicks[i], before) << "tick " << i << " inside the work";
    }
  }
}

// Text memory with every 80-cell line labelled: line n carries its number n
// as the colours of two full blocks in cells 0 and 1 (n % 16, n / 16), and
// in cell 2 an 'S' whose dots show which scan line of the line is shown.
class TextScanOut : public ::testing::Test {
 protected:
  static constexpr int kLines = kColourTextSize / 160;  // 204 whole lines
  static constexpr std::uint8_t kProbe = 'S';

  TextScanOut() {
    for (int n = 0; n < kLines; ++n) {
      const auto cell = static_cast<std::uint32_t>(n * 80);
      PutCell(m, cell, 0xDB, static_cast<std::uint8_t>(n % 16));
      PutCell(m, cell + 1, 0xDB, static_cast<std::uint8_t>(n / 16));
      PutCell(m, cell + 2, kProbe, 0x0F);
    }
    WriteCrtc(m, 0x0A, 0x20);  // no cursor in these pictures
  }

  // The line shown on scan line y of a frame, and the probe's eight dots.
  int LineAt(const Frame& f, int y) {
    return ColourAt(m.vga(), f, 0, y) + 16 * ColourAt(m.vga(), f, 9, y);
  }
  std::uint8_t ProbeDots(const Frame& f, int y) {
    std::uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) {
      if (ColourAt(m.vga(), f, 18 + x, y) == 15) bits |= static_cast<std::uint8_t>(0x80 >> x);
    }
    return bits;
  }
  // The frame shows `line` from scan line `preset` on, then the lines after
  // it, 400 scan lines in all.
  void ExpectShows(const Frame& f, int line, int preset) {
    for (int y = 0; y < 400; ++y) {
      const int shown = line + (y + preset) / 16;
      const int scan = (y + preset) % 16;
      ASSERT_EQ(LineAt(f, y), shown) << "scan line " << y;
      ASSERT_EQ(ProbeDots(f, y), kTextFont[kProbe][static_cast<std::size_t>(scan)]) << y;
    }
  }

  Machine m;
};

TEST_F(TextScanOut, StartAddressAndPresetRowScanPickTheTopLine) {
  struct Case {
    int line, preset;
  };
  // 175 lines down is the viewer's lowest position: line 199 shows last.
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{3, 5}, Case{100, 8}, Case{175, 15}}) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " preset " + std::to_string(c.preset));
    SetStart(m, static_cast<std::uint16_t>(c.line * 80));
    WriteCrtc(m, 0x08, static_cast<std::uint8_t>(c.preset));
    m.RunUntil(m.Now() + FrameStart(1));  // past a retrace: the start is latched
    Frame f;
    m.vga().ScanOut(f);
    ExpectShows(f, c.line, c.preset);
  }
}

TEST_F(TextScanOut, StartAddressIsLatchedAtTheRetracePresetRowScanTakenAtScanOut) {
  Sink sink;
  std::vector<Frame> frames(5);
  sink.onFrame = [&](const Frame& f) {
    if (f.number < frames.size()) frames[f.number] = f;
  };
  m.vga().SetFrameSink(&sink);
  m.RunUntil(LineTime(1, 100));  // frame 1 on the display
  SetStart(m, 10 * 80);          // latched at frame 1's retrace: shown by frame 2
  m.RunUntil(LineTime(2, kSyncStartLine + 1));
  SetStart(m, 20 * 80);   // after frame 2's latch: shown from frame 4
  WriteCrtc(m, 0x08, 4);  // but the preset row scan counts from frame 3
  m.RunUntil(FrameStart(4));
  ExpectShows(frames[1], 0, 0);
  ExpectShows(frames[2], 10, 0);
  ExpectShows(frames[3], 10, 4);
  ExpectShows(frames[4], 20, 4);
}

TEST_F(TextScanOut, AddressesWrapInsideTheTextWindow) {
  // A start 40 cells short of the window's end: the top line is the last 40
  // cells of the window, then the first 40; the next line starts at cell 40.
  m.mem().Fill(seg::kColourText, 0, kColourTextSize, 0);
  constexpr std::uint32_t kCells = kColourTextSize / 2;
  for (std::uint32_t i = 0; i < 40; ++i) {
    PutCell(m, kCells - 40 + i, 0xDB, 0x0C);
    PutCell(m, i, 0xDB, 0x0A);
    PutCell(m, 40 + i, 0xDB, 0x09);
  }
  SetStart(m, static_cast<std::uint16_t>(kCells - 40));
  m.RunUntil(FrameStart(1));
  Frame f;
  m.vga().ScanOut(f);
  EXPECT_EQ(ColourAt(m.vga(), f, 0, 0), 0x0C);
  EXPECT_EQ(ColourAt(m.vga(), f, 359, 15), 0x0C);
  EXPECT_EQ(ColourAt(m.vga(), f, 360, 0), 0x0A);
  EXPECT_EQ(ColourAt(m.vga(), f, 0, 16), 0x09);
}

TEST(TextMode, NinthDotRepeatsTheEighthOnlyForLineDrawingCharacters) {
  // Every character, white on blue: the eighth dot is the glyph's last bit,
  // the ninth is that bit for C0h..DFh and background for all others.
  Machine m;
  for (int ch = 0; ch < 256; ++ch) {
    PutCell(m, static_cast<std::uint32_t>(ch), static_cast<std::uint8_t>(ch), 0x1F);
  }
  WriteCrtc(m, 0x0A, 0x20);
  Frame f;
  m.vga().ScanOut(f);
  int ninthLit = 0;
  for (int ch = 0; ch < 256; ++ch) {
    const int x = (ch % 80) * 9, row = ch / 80;
    for (int line = 0; line < 16; ++line) {
      const bool lastBit =
          kTextFont[static_cast<std::size_t>(ch)][static_cast<std::size_t>(line)] & 1;
      const bool lineDrawing = ch >= 0xC0 && ch <= 0xDF;
      const int y = row * 16 + line;
      ASSERT_EQ(ColourAt(m.vga(), f, x + 7, y), lastBit ? 15 : 1) << ch << " " << line;
      ASSERT_EQ(ColourAt(m.vga(), f, x + 8, y), lastBit && lineDrawing ? 15 : 1)
          << "character " << ch << " line " << line;
      ninthLit += lastBit && lineDrawing;
    }
  }
  EXPECT_GT(ninthLit, 0);
}

TEST(TextMode, ColoursGoThroughTheAttributeMappingAndTheDac) {
  Machine m;
  PutCell(m, 0, 0xDB, 0x06);  // brown: DAC 14h, not DAC 6
  PutCell(m, 1, ' ', 0x60);   // brown background
  m.Out(port::kDacWriteIndex, 0x14);
  for (std::uint8_t v : {63, 31, 0}) m.Out(port::kDacData, v);
  m.Out(port::kDacWriteIndex, 0x06);
  for (std::uint8_t v : {1, 2, 3}) m.Out(port::kDacData, v);
  Frame f;
  m.vga().ScanOut(f);
  EXPECT_EQ(PixelAt(f, 4, 8), (Rgb8{255, 125, 0}));
  EXPECT_EQ(PixelAt(f, 13, 8), (Rgb8{255, 125, 0}));
  m.Out(port::kDacWriteIndex, 0x14);  // a fade to black takes the text with it
  for (int i = 0; i < 3; ++i) m.Out(port::kDacData, 0);
  m.vga().ScanOut(f);
  EXPECT_EQ(PixelAt(f, 4, 8), (Rgb8{0, 0, 0}));
}

TEST(TextMode, BlinkAndCursorRunOffTheFrameCounter) {
  // A blinking block (yellow on red: bit 7 blinks, the background is bits
  // 4..6 only) at cell 0; the cursor on the blank cell 80 in light grey.
  Machine m;
  // Set up without a PC call, so that frame 0 (at time 0) is seen too.
  PutCell(m, 0, 0xDB, 0xCE);
  m.vga().set_crtc(0x0E, 0);
  m.vga().set_crtc(0x0F, 80);
  Sink sink;
  std::vector<int> blinkColour, cursorTop, cursorLines;
  sink.onFrame = [&](const Frame& f) {
    blinkColour.push_back(ColourAt(m.vga(), f, 4, 8));
    int lines = 0, top = -1;
    for (int y = 16; y < 32; ++y) {
      if (ColourAt(m.vga(), f, 8, y) == 7) {
        ++lines;
        if (top < 0) top = y - 16;
      }
    }
    cursorLines.push_back(lines);
    cursorTop.push_back(top);
  };
  m.vga().SetFrameSink(&sink);
  m.RunUntil(FrameStart(70));
  ASSERT_EQ(blinkColour.size(), 71u);
  for (std::size_t n = 0; n < blinkColour.size(); ++n) {
    EXPECT_EQ(blinkColour[n], (n / 32) % 2 == 0 ? 14 : 4) << "frame " << n;
    const bool cursorOn = (n / 16) % 2 == 0;
    EXPECT_EQ(cursorLines[n], cursorOn ? 2 : 0) << "frame " << n;  // scan lines 13..14
    EXPECT_EQ(cursorTop[n], cursorOn ? 13 : -1) << "frame " << n;
  }
}

TEST(TextMode, CursorShapeAndDisable) {
  struct Case {
    std::uint8_t start, end;
    int first, lines;
  };
  for (const Case c : {Case{0x0D, 0x0E, 13, 2}, Case{0x00, 0x0F, 0, 16}, Case{0x06, 0x06, 6, 1},
                       Case{0x2D, 0x0E, -1, 0}, Case{0x0E, 0x0D, -1, 0}}) {
    Machine m;
    PutCell(m, 0, ' ', 0x1E);  // the cursor takes the cell's foreground: yellow
    WriteCrtc(m, 0x0E, 0);     // the cursor on cell 0
    WriteCrtc(m, 0x0F, 0);
    WriteCrtc(m, 0x0A, c.start);
    WriteCrtc(m, 0x0B, c.end);
    Frame f;
    m.vga().ScanOut(f);
    int first = -1, lines = 0;
    for (int y = 0; y < 16; ++y) {
      const int colour = ColourAt(m.vga(), f, 0, y);
      EXPECT_EQ(ColourAt(m.vga(), f, 8, y), colour);  // all nine dots
      if (colour == 14) {
        ++lines;
        if (first < 0) first = y;
      } else {
        EXPECT_EQ(colour, 1);
      }
    }
    EXPECT_EQ(first, c.first) << "shape " << int{c.start} << " " << int{c.end};
    EXPECT_EQ(lines, c.lines) << "shape " << int{c.start} << " " << int{c.end};
  }
}

std::string RowText(Machine& m, int row) {
  std::string s;
  for (int x = 0; x < 80; ++x) {
    s.push_back(static_cast<char>(
        m.mem().Read8(seg::kColourText, static_cast<std::uint16_t>((row * 80 + x) * 2))));
  }
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A text screen nobody changed is not drawn again: the frame says so, and
// its pixels are what a fresh scan-out shows. Each change of what a text
// picture is made from, applied during frame n, makes frame n + 1 a new one.
TEST(TextMode, AnUnchangedScreenIsRepeatedAndEveryChangeIsSeen) {
  Machine m;
  PutCell(m, 0, 'A', 0x8F);  // blinking
  Regs r;
  std::vector<bool> repeated;
  Frame previous;
  Sink sink;
  sink.onFrame = [&](const Frame& f) {
    Frame fresh;
    m.vga().ScanOut(fresh);
    ASSERT_EQ(f.kind, fresh.kind) << "frame " << f.number;
    ASSERT_TRUE(f.indexed == fresh.indexed && f.palette == fresh.palette) << "frame " << f.number;
    if (f.repeated) {
      ASSERT_EQ(f.indexed, previous.indexed) << "frame " << f.number;
      for (const std::uint8_t entry : kTextColourToDac)
        ASSERT_EQ(f.palette[entry], previous.palette[entry]) << "frame " << f.number;
    }
    previous = f;
    repeated.push_back(f.repeated);
  };
  m.vga().SetFrameSink(&sink);
  struct Change {
    int frame;  // applied during this frame
    std::function<void()> apply;
    bool nextRepeated;
  };
  const auto dac = [&](std::uint8_t index, std::uint8_t v) {
    m.Out(port::kDacWriteIndex, index);
    for (int i = 0; i < 3; ++i) m.Out(port::kDacData, v);
  };
  const auto mode = [&](std::uint16_t ax) {
    r.ax = ax;
    m.Int(0x10, r);
  };
  const std::vector<Change> changes = {
      {2, [] {}, true},
      {3, [&] { PutCell(m, 1, 'B', 0x07); }, false},
      {4, [&] { dac(200, 63); }, true},  // not one of the 16 text colours
      {5, [&] { dac(kTextColourToDac[7], 20); }, false},
      {6, [&] { WriteCrtc(m, 0x0F, 1); }, false},          // cursor place
      {7, [&] { WriteCrtc(m, 0x0A, 0x06); }, false},       // cursor shape
      {8, [&] { WriteCrtc(m, 0x08, 3); }, false},          // preset row scan
      {9, [&] { SetStart(m, 80); }, false},                // latched at this frame's retrace
      {10, [&] { PutCell(m, 16000, 'C', 0x07); }, false},  // text memory off the screen
      {11, [&] { PutCell(m, 1, 'B', 0x07); }, true},       // the same cell again
      {12, [&] { mode(0x0013); }, false},
      {13, [&] { mode(0x0003); }, false},
      {14, [] {}, true},
      {15, [] {}, false},  // frame 16: the cursor's phase turns
      {31, [] {}, false},  // frame 32: the blink's phase turns
  };
  for (const Change& c : changes) {
    m.RunUntil(FrameStart(c.frame) + Micros(100));
    c.apply();
    m.RunUntil(FrameStart(c.frame + 1) + Micros(100));
    ASSERT_EQ(repeated.size(), static_cast<std::size_t>(c.frame + 2));
    EXPECT_EQ(repeated.back(), c.nextRepeated) << "change during frame " << c.frame;
  }
  EXPECT_TRUE(repeated[20]);  // nothing changed since frame 17
}

TEST(BootScreen, ShowsThePromptWithTheCommandAndTheCursorBelow) {
  Settings s;
  s.args = {"/#", "x"};
  Machine m(s);
  ShowBootScreen(m);
  EXPECT_EQ(RowText(m, 0), "C:\\VDT>VELLUMAR /# x");
  for (int x = 0; x < 80; ++x) {
    EXPECT_EQ(m.mem().Read8(seg::kColourText, static_cast<std::uint16_t>(x * 2 + 1)), 0x07);
  }
  EXPECT_EQ(RowText(m, 1), "");
  EXPECT_EQ(m.mem().Read16(seg::kBiosData, 0x50), 0x0100);  // row 1, column 0
  EXPECT_EQ((m.vga().crtc(0x0E) << 8) | m.vga().crtc(0x0F), 80);
  // The program's console goes on from there.
  m.rt().console().StartUp();
  m.rt().console().Write("hello");
  EXPECT_EQ(RowText(m, 1), "hello");
  EXPECT_EQ(RowText(m, 0), "C:\\VDT>VELLUMAR /# x");
}

TEST(BootScreen, LongCommandLinesWrapAndKeepTheCursorOnTheScreen) {
  Settings s;
  s.args = {std::string(100, 'a')};
  Machine m(s);
  ShowBootScreen(m);
  EXPECT_EQ(RowText(m, 0), "C:\\VDT>VELLUMAR " + std::string(64, 'a'));
  EXPECT_EQ(RowText(m, 1), std::string(36, 'a'));
  EXPECT_EQ(m.mem().Read16(seg::kBiosData, 0x50), 0x0200);

  s.args = {std::string(5000, 'b')};
  Machine huge(s);
  ShowBootScreen(huge);
  EXPECT_EQ(huge.mem().Read16(seg::kBiosData, 0x50), 0x1800);  // row 24: the last
  EXPECT_EQ(RowText(huge, 24), "");
  EXPECT_EQ(huge.mem().Read16(seg::kColourText, 4000), 0x0720);  // nothing past the screen
}

void Teletype(Machine& m, const std::string& text, std::uint8_t colour = 0x07) {
  for (const char ch : text) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(ch));
    r.bx = colour;
    m.Int(0x10, r);
  }
}

std::uint16_t Cursor(Machine& m) {
  return m.mem().Read16(seg::kBiosData, bios_data::kCursorPage0);
}

// Function 0Eh in text mode: characters at the cursor into cells that keep
// their attribute; CR, LF, BS and BEL act on the cursor only; the end of a
// row wraps; a line feed on the last row scrolls, the new row blank in the
// attribute of the cell under the cursor. The CRTC's cursor follows.
TEST(VideoBios, TeletypeWritesAtTheCursorWrapsAndScrolls) {
  const struct {
    const char* what;
    std::uint16_t cursorBefore;  // row, column
    std::string text;
    std::uint16_t cursorAfter;
    int row;
    std::string rowText;
  } cases[] = {
      {"characters", 0x0300, "ab", 0x0302, 3, "ab"},
      {"CR and BS", 0x0300, "abc\r\bX\bY", 0x0301, 3, "Ybc"},
      {"BS at column 0 stays", 0x0300, "\b\bZ", 0x0301, 3, "Z"},
      {"BEL writes nothing", 0x0300, "a\ab", 0x0302, 3, "ab"},
      {"LF keeps the column", 0x0302, "\nq", 0x0403, 4, "  q"},
      {"the end of a row wraps", 0x034F, "xy", 0x0401, 4, "y"},
      {"LF on the last row scrolls", 0x1800, "last\r\n", 0x1800, 23, "last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Regs r;
    r.ax = 0x0003;
    m.Int(0x10, r);
    for (int cell = 0; cell < 80 * 25; ++cell)
      PutCell(m, static_cast<std::uint32_t>(cell), ' ', 0x1E);
    m.mem().Write16(seg::kBiosData, bios_data::kCursorPage0, c.cursorBefore);
    Teletype(m, c.text);
    EXPECT_EQ(Cursor(m), c.cursorAfter);
    EXPECT_EQ(RowText(m, c.row), c.rowText);
    const int cell = (c.cursorAfter >> 8) * 80 + (c.cursorAfter & 0xFF);
    EXPECT_EQ((m.vga().crtc(0x0E) << 8) | m.vga().crtc(0x0F), cell);
    for (int i = 0; i < 80 * 25; ++i) {
      ASSERT_EQ(m.mem().Read8(seg::kColourText, static_cast<std::uint16_t>(i * 2 + 1)), 0x1E)
          << "the attribute of cell " << i;
    }
  }
}

// In mode 13h the character is drawn in 8x8 cells of 40 columns, in the
// colour BL on black; a line feed on row 24 scrolls eight pixel rows.
TEST(VideoBios, TeletypeDrawsInGraphicsMode) {
  Machine m;
  Regs r;
  r.ax = 0x0013;
  m.Int(0x10, r);
  m.mem().Write16(seg::kBiosData, bios_data::kCursorPage0, 0x0227);  // row 2, column 39
  Teletype(m, "HI", 0x2C);
  EXPECT_EQ(Cursor(m), 0x0301);  // wrapped after column 39
  const auto pixel = [&](int x, int y) {
    return m.mem().Read8(seg::kVgaGraphics, static_cast<std::uint16_t>(y * 320 + x));
  };
  const auto litIn = [&](int x0, int y0) {
    int lit = 0;
    for (int y = y0; y < y0 + 8; ++y) {
      for (int x = x0; x < x0 + 8; ++x) {
        const std::uint8_t p = pixel(x, y);
        EXPECT_TRUE(p == 0 || p == 0x2C) << x << "," << y;
        lit += p != 0;
      }
    }
    return lit;
  };
  const int h = litIn(39 * 8, 16), i = litIn(0, 24);
  EXPECT_GT(h, 10);
  EXPECT_GT(i, 5);
  // The graphics-mode glyph of 'H': each of its lines is two of the text
  // font's scan lines together.
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bits = kTextFont['H'][2 * line] | kTextFont['H'][2 * line + 1];
    for (int dot = 0; dot < 8; ++dot)
      EXPECT_EQ(pixel(39 * 8 + dot, 16 + line) != 0, (bits & (0x80 >> dot)) != 0);
  }
  m.mem().Write16(seg::kBiosData, bios_data::kCursorPage0, 0x1800);
  Teletype(m, "\n");
  EXPECT_EQ(Cursor(m), 0x1800);
  EXPECT_EQ(litIn(39 * 8, 8), h);  // one row up
  EXPECT_EQ(litIn(0, 16), i);
}

// When the program has ended, DOS writes a line end and the prompt the
// machine started with, through the teletype: on the screen, not on the
// program's console.
TEST(CommandPrompt, ALineEndThenThePromptAndTheCursorAfterIt) {
  Machine m;
  ShowBootScreen(m);
  Console& con = m.rt().console();
  con.StartUp();
  con.TextColor(9);
  con.WriteLn("bye");
  ShowPromptOnReturn(m);
  EXPECT_EQ(RowText(m, 0), "C:\\VDT>VELLUMAR");
  EXPECT_EQ(RowText(m, 1), "bye");
  EXPECT_EQ(RowText(m, 2), "");
  EXPECT_EQ(RowText(m, 3), "C:\\VDT>");
  EXPECT_EQ(Cursor(m), 0x0307);
  EXPECT_EQ(con.transcriptText(), "bye\r\n");
  // The prompt takes the cells' attribute, light grey as DOS left them.
  EXPECT_EQ(m.mem().Read8(seg::kColourText, (3 * 80) * 2 + 1), 0x07);
}

}  // namespace
}  // namespace pc
