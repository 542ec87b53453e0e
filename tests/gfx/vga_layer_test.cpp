// The VGA layer on the emulated PC: row offsets, spans, fills and copies of
// pages, pixels, the DAC ports, the retrace wait on 3DAh, the mode switches
// and the work page's heap block.
#include "gfx/vga_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/heap.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/vga.h"
#include "program/program.h"

namespace gfx {
namespace {

constexpr std::uint16_t kPage = 0x3000;  // a page in plain RAM, clear of the heap

// Each test gets a fresh machine and program. Pattern and Snapshot work as a pair: one lays down
// known bytes, the other copies the same range out, so a test edits the copy into the expected
// result and compares the whole.
class VgaLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { InitVgaLayer(p); }

  std::uint8_t* Bytes(std::uint16_t page) { return m.mem().At(page, 0); }
  // Fills the page and the bytes around it with a pattern that differs from
  // byte to byte, so that a stray write anywhere shows.
  void Pattern(std::uint16_t page) {
    // Sixteen paragraphs below the page is 256 bytes, and the length adds 512, which leaves a
    // 256-byte margin on either side. Pixel (x, y) is therefore at index 256 + y * 320 + x of a
    // snapshot.
    std::uint8_t* b = m.mem().At(static_cast<std::uint16_t>(page - 0x10), 0);
    for (std::uint32_t i = 0; i < kPageBytes + 512; ++i)
      b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  std::vector<std::uint8_t> Snapshot(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(static_cast<std::uint16_t>(page - 0x10), 0);
    return std::vector<std::uint8_t>(b, b + kPageBytes + 512);
  }

  // The machine must be declared before the program, which is constructed from it; members are
  // built in declaration order and destroyed in reverse.
  pc::Machine m;
  Program p{m};
};

TEST_F(VgaLayerTest, RowOffsetHoldsTheStartOfEveryRow) {
  EXPECT_EQ(p.vgaLayer.rowOffset[0], 0);
  EXPECT_EQ(p.vgaLayer.rowOffset[1], 320);
  // 199 * 320 = 63680 fits 16 bits unsigned but would be negative as a signed 16-bit value.
  EXPECT_EQ(p.vgaLayer.rowOffset[199], 63680);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(p.vgaLayer.rowOffset[y], y * 320) << y;
}

struct SpanCase {
  const char* name;
  std::int16_t x1, x2, y;
};

class DrawSpanTest : public VgaLayerTest, public ::testing::WithParamInterface<SpanCase> {};

// A span sets exactly the pixels a byte-by-byte fill of x1 .. x2 - 1 would
// set, whatever the parity of its start and length, and nothing else.
TEST_P(DrawSpanTest, SetsExactlyTheBytesOfAByteByByteFill) {
  const SpanCase& c = GetParam();
  for (const std::uint16_t page : {kPage, screen}) {
    Pattern(page);
    std::vector<std::uint8_t> expected = Snapshot(page);
    // The end is exclusive, so x1 == x2 expects no change. For x1 = 71, x2 = 86, y = 10 the loop
    // sets 15 bytes, from index 256 + 3200 + 71 = 3527 to 3541.
    for (int x = c.x1; x < c.x2; ++x) expected[256 + c.y * 320 + x] = 0xC5;
    DrawSpan(p, c.x1, c.x2, c.y, 0xC5, page);
    EXPECT_EQ(Snapshot(page), expected) << c.name << " on page " << std::hex << page;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, DrawSpanTest,
    ::testing::Values(SpanCase{"empty", 100, 100, 50}, SpanCase{"one pixel", 100, 101, 50},
                      SpanCase{"whole row", 0, 320, 50}, SpanCase{"all but the last", 0, 319, 50},
                      SpanCase{"odd start odd count", 71, 86, 10},
                      SpanCase{"odd start even count", 71, 87, 10},
                      SpanCase{"even start odd count", 70, 87, 10},
                      SpanCase{"even start even count", 70, 86, 10}, SpanCase{"top row", 0, 320, 0},
                      SpanCase{"bottom row", 0, 320, 199}, SpanCase{"last pixel", 319, 320, 199}),
    [](const auto& info) {
      // GoogleTest does not accept spaces in parameterised test names, so "top row" becomes
      // "top_row". The names must also stay unique within the suite.
      std::string s = info.param.name;
      for (char& ch : s) {
        if (ch == ' ') ch = '_';
      }
      return s;
    });

TEST_F(VgaLayerTest, SpansOutsideThePageAreCutAtItsEdges) {
  // Outside what callers pass: nothing outside the page may change.
  struct Case {
    std::int16_t x1, x2, y;
    int from, to;  // the pixels of row y that change, from .. to - 1
  };
  // These cover a cut on the left, a cut on the right, reversed ends, a row above, a row below,
  // and the 16-bit extremes, whose width of 65535 overflows a signed 16-bit count. Where nothing
  // may change, from equals to, so the loop below never forms an index from a bad row.
  const Case cases[] = {
      {-5, 3, 20, 0, 3},  {300, 400, 20, 300, 320}, {50, 40, 20, 0, 0},
      {0, 320, -1, 0, 0}, {0, 320, 200, 0, 0},      {-32768, 32767, 20, 0, 320},
  };
  for (const Case& c : cases) {
    Pattern(kPage);
    std::vector<std::uint8_t> expected = Snapshot(kPage);
    for (int x = c.from; x < c.to; ++x) expected[256 + c.y * 320 + x] = 0x11;
    DrawSpan(p, c.x1, c.x2, c.y, 0x11, kPage);
    EXPECT_EQ(Snapshot(kPage), expected) << c.x1 << ".." << c.x2 << " y " << c.y;
  }
}

TEST_F(VgaLayerTest, FillPageSetsEveryByteOfThePageOnly) {
  for (const std::uint16_t page : {kPage, screen}) {
    for (const std::uint8_t v : {std::uint8_t{0}, std::uint8_t{0x5A}, std::uint8_t{255}}) {
      Pattern(page);
      std::vector<std::uint8_t> expected = Snapshot(page);
      // Just the 64000 page bytes change in the expected copy; both margins keep their pattern, so
      // a fill that runs long or starts early fails the comparison.
      std::fill(expected.begin() + 256, expected.begin() + 256 + kPageBytes, v);
      FillPage(p, page, v);
      EXPECT_EQ(ReadPixel(p, 0, 0, page), v);
      EXPECT_EQ(ReadPixel(p, 319, 199, page), v);
      EXPECT_EQ(Snapshot(page), expected) << std::hex << page << " " << int{v};
    }
  }
}

TEST_F(VgaLayerTest, PlotAndReadPixelAddressRowMajor) {
  Pattern(kPage);
  std::vector<std::uint8_t> expected = Snapshot(kPage);
  // The offsets are 0, 319, 320, 32160, 63680 and 63999. The end of row 0 and the start of row 1
  // are neighbours, which catches a wrong row width.
  const int points[][2] = {{0, 0}, {319, 0}, {0, 1}, {160, 100}, {0, 199}, {319, 199}};
  std::uint8_t colour = 40;
  for (const auto& pt : points) {
    PlotPixel(p, static_cast<std::int16_t>(pt[0]), static_cast<std::int16_t>(pt[1]), colour, kPage);
    expected[256 + pt[1] * 320 + pt[0]] = colour;
    EXPECT_EQ(
        ReadPixel(p, static_cast<std::int16_t>(pt[0]), static_cast<std::int16_t>(pt[1]), kPage),
        colour);
    // A new colour per point keeps a read from matching a pixel plotted earlier at another point.
    ++colour;
  }
  EXPECT_EQ(Snapshot(kPage), expected);
}

TEST_F(VgaLayerTest, PixelsOutsideThePageAreDroppedAndReadAsZero) {
  Pattern(kPage);
  const std::vector<std::uint8_t> before = Snapshot(kPage);
  // Some of these would land inside the page if only the final offset were checked: (320, 0) is
  // the address of (0, 1), and (400, 150) that of (80, 151). Each coordinate needs its own range
  // check.
  const int points[][2] = {{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {-32768, 32767}, {400, 150}};
  for (const auto& pt : points) {
    const auto x = static_cast<std::int16_t>(pt[0]), y = static_cast<std::int16_t>(pt[1]);
    PlotPixel(p, x, y, 0x99, kPage);
    EXPECT_EQ(ReadPixel(p, x, y, kPage), 0) << x << "," << y;
  }
  EXPECT_EQ(Snapshot(kPage), before);
}

TEST_F(VgaLayerTest, CopyPageCopiesAllOfSrcAndLeavesItUnchanged) {
  Pattern(kPage);
  FillPage(p, screen, 0);
  const std::vector<std::uint8_t> src = Snapshot(kPage);
  // Byte 64000 is the first one past the visible page, so it shows a copy that runs too long.
  const std::uint8_t after = *m.mem().At(screen, 64000);
  CopyPage(p, kPage, screen);
  EXPECT_EQ(Snapshot(kPage), src);
  EXPECT_TRUE(std::equal(Bytes(screen), Bytes(screen) + kPageBytes, Bytes(kPage)));
  EXPECT_EQ(*m.mem().At(screen, 64000), after);
}

TEST_F(VgaLayerTest, CopyPageBetweenOverlappingPagesMovesWordsUpward) {
  // Out of the callers' use, but defined: the forward word moves of the
  // original, so a destination 16 bytes above the source repeats its first
  // 16 bytes.
  Pattern(kPage);
  std::vector<std::uint8_t> first(Bytes(kPage), Bytes(kPage) + 16);
  CopyPage(p, kPage, kPage + 1);
  for (std::uint32_t i = 0; i < kPageBytes; ++i) {
    // The copy reads bytes it has already written. Destination byte 20 comes from source byte 20,
    // which is destination byte 4 and by then holds first[4]; 20 % 16 gives the same 4.
    ASSERT_EQ(Bytes(kPage + 1)[i], first[i % 16]) << i;
  }
}

TEST_F(VgaLayerTest, DacEntryReadsBackWhatWasWritten) {
  for (int i = 0; i < 256; ++i) {
    // Components stay within the DAC's six bits, 0 to 63, and differ from one another for most
    // entries, so swapped channels show. Entry 100 gets 36, 60, 27.
    const auto r = static_cast<std::uint8_t>(i % 64), g = static_cast<std::uint8_t>((i * 7) % 64),
               b = static_cast<std::uint8_t>(63 - i % 64);
    SetDacEntry(p, static_cast<std::uint8_t>(i), r, g, b);
    EXPECT_EQ(m.vga().dac(i), (pc::Rgb6{r, g, b})) << i;
  }
  // Reading downward, against the order of writing, means each call has to select its own entry;
  // relying on the DAC's automatic step to the next index would fail.
  for (int i = 255; i >= 0; --i) {
    // 99 is outside the six-bit range, so an output left unset cannot pass for a real component.
    std::uint8_t r = 99, g = 99, b = 99;
    GetDacEntry(p, static_cast<std::uint8_t>(i), r, g, b);
    EXPECT_EQ(r, i % 64);
    EXPECT_EQ(g, (i * 7) % 64);
    EXPECT_EQ(b, 63 - i % 64);
  }
}

// --- The retrace wait -----------------------------------------------------

pc::Time RetraceStart(std::int64_t frame) {
  using namespace pc::vga_timing;
  // Counts dots from time zero: the whole frames before this one, then the lines down to where
  // vertical sync starts.
  return DotTime(frame * kDotsPerFrame + kSyncStartLine * kDotsPerLine);
}

TEST_F(VgaLayerTest, RetraceWaitOutsideARetraceReturnsAtTheNextOne) {
  m.RunUntil(RetraceStart(2) - pc::Millis(5));
  WaitVerticalRetrace(p);
  EXPECT_GE(m.Now(), RetraceStart(2));
  // The upper bound allows less than one port access of delay after the retrace begins.
  EXPECT_LT(m.Now(), RetraceStart(2) + pc::kIoCycle);
}

TEST_F(VgaLayerTest, RetraceWaitDuringARetraceLetsItRunOutAndReturnsAtTheNext) {
  m.RunUntil(RetraceStart(3) + pc::Micros(10));
  // Confirms the starting point really is inside a retrace; otherwise the test would only repeat
  // the previous one.
  ASSERT_NE(m.In(pc::port::kInputStatus1) & pc::kStatusVerticalRetrace, 0);
  WaitVerticalRetrace(p);
  EXPECT_GE(m.Now(), RetraceStart(4));
  EXPECT_LT(m.Now(), RetraceStart(4) + pc::kIoCycle);
}

// Input status 1 played from a script: one value per read, then set forever.
class ScriptedStatus : public pc::PortDevice {
 public:
  explicit ScriptedStatus(std::vector<std::uint8_t> script) : script_(std::move(script)) {}
  std::uint8_t In(std::uint16_t) override {
    // Once the script is used up the retrace bit stays set, so a wait that has already seen it
    // clear ends, and an overlong one shows in the read count.
    const std::uint8_t v = reads_ < script_.size() ? script_[reads_] : 0x08;
    ++reads_;
    return v;
  }
  void Out(std::uint16_t, std::uint8_t) override {}
  std::size_t reads() const { return reads_; }

 private:
  std::vector<std::uint8_t> script_;
  std::size_t reads_ = 0;
};

TEST_F(VgaLayerTest, RetraceWaitReturnsAtTheFirstSetBitAfterAClearOne) {
  struct Case {
    std::vector<std::uint8_t> script;
    std::size_t reads;
  };
  // Other bits than bit 3 (display disabled, 01h) must not count.
  const Case cases[] = {
      {{0x00, 0x08}, 2},
      {{0x01, 0x00, 0x01, 0x09}, 4},
      {{0x08, 0x09, 0x08, 0x00, 0x08}, 5},  // entered during a retrace
      {{0x08, 0x00, 0x01, 0x00, 0x0F}, 5},
      {{0xF7, 0xFF}, 2},
  };
  for (const Case& c : cases) {
    ScriptedStatus status(c.script);
    m.ports().Map(pc::port::kInputStatus1, pc::port::kInputStatus1, &status);
    WaitVerticalRetrace(p);
    EXPECT_EQ(status.reads(), c.reads);
    // The scripted device lives for one pass of the loop, so the port has to go back to the VGA
    // before it is destroyed.
    m.ports().Map(pc::port::kInputStatus1, pc::port::kInputStatus1, &m.vga());
  }
}

// --- Modes and the work page ----------------------------------------------

TEST_F(VgaLayerTest, ModeSwitchesGoThroughTheVideoBios) {
  std::vector<std::uint16_t> calls;
  const pc::FarPtr spy{0x0040, 0x1000};
  m.PlaceRoutine(spy, [&](pc::Regs& r) {
    // AX is recorded before the call is passed on to the BIOS routine, which may change the
    // registers. Passing it on lets the mode really switch.
    calls.push_back(r.ax);
    m.CallRoutine(pc::code::kBiosVideo, r);
  });
  m.SetVector(0x10, spy);
  SetMode13h(p);
  EXPECT_EQ(m.vga().mode(), pc::Vga::kMode13h);
  EXPECT_EQ(m.vga().dac(224), (pc::Rgb6{11, 11, 16}));
  SetTextMode(p);
  EXPECT_EQ(m.vga().mode(), pc::Vga::kModeText);
  // For interrupt 10h, AH = 0 selects the set-mode function and AL carries the mode.
  EXPECT_EQ(calls, (std::vector<std::uint16_t>{0x0013, 0x0003}));
}

TEST_F(VgaLayerTest, WorkPageIsTheFirstHeapBlockAndGoesBack) {
  pc::Heap& heap = m.rt().heap();
  const std::uint32_t free = heap.MaxAvail();
  AllocWorkPage(p);
  EXPECT_EQ(p.vgaLayer.workPagePtr, heap.org());
  // A zero offset lets the segment alone address the page, which is how workPage is used.
  EXPECT_EQ(p.vgaLayer.workPagePtr.offset, 0);
  EXPECT_EQ(p.vgaLayer.workPage, p.vgaLayer.workPagePtr.segment);
  EXPECT_EQ(heap.MaxAvail(), free - kPageBytes);
  FreeWorkPage(p);
  EXPECT_EQ(heap.MaxAvail(), free);
}

TEST(VgaLayerHeap, NoRoomForTheWorkPageIsRunTimeError203) {
  pc::Settings settings;
  // 62 KB is 63488 bytes, 512 fewer than a page needs, so the allocation cannot succeed.
  settings.memoryKB = 62;
  pc::Machine m(settings);
  Program p(m);
  try {
    AllocWorkPage(p);
    FAIL() << "the work page should not fit";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status(), 203);
  }
  // The message takes 31 characters and a terminator, which fits in 40.
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error 203 at %04X:%04X.", kAllocWorkPageSite.segment,
                kAllocWorkPageSite.offset);
  // The text is searched for within the transcript, so other console output around it does not
  // matter.
  EXPECT_NE(m.rt().console().transcriptText().find(line), std::string::npos);
}

}  // namespace
}  // namespace gfx
