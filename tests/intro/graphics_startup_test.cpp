// The graphics start-up: the fade of the text palette, one sweep per
// retrace; the mode switch; the pages in their heap order; the palette map;
// and the run-time error when the heap has no room for a page.
#include "intro/graphics_startup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "data/palettes.h"
#include "gfx/vga_layer.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/vga.h"
#include "program/program.h"

namespace intro {
namespace {

pc::Time RetraceStart(std::int64_t frame) {
  using namespace pc::vga_timing;
  return DotTime(frame * kDotsPerFrame + kSyncStartLine * kDotsPerLine);
}

// Retrace starts from power-on up to t.
int RetracesBy(pc::Time t) {
  int n = 0;
  while (RetraceStart(n) <= t) ++n;
  return n;
}

// A machine whose video BIOS calls are watched: when and with what AX, and
// the DAC as it was at the call.
struct Rig {
  explicit Rig(pc::Settings settings = {}) : m(std::move(settings)) {
    gfx::InitVgaLayer(p);
    m.PlaceRoutine(kSpy, [this](pc::Regs& r) {
      calls.push_back({m.Now(), r.ax, Dac()});
      m.CallRoutine(pc::code::kBiosVideo, r);
    });
    m.SetVector(0x10, kSpy);
  }
  std::array<pc::Rgb6, 256> Dac() const {
    std::array<pc::Rgb6, 256> d;
    for (int i = 0; i < 256; ++i) d[i] = const_cast<pc::Machine&>(m).vga().dac(i);
    return d;
  }
  void SetDac(const std::function<pc::Rgb6(int)>& colour) {
    for (int i = 0; i < 256; ++i) m.vga().set_dac(i, colour(i));
  }
  bool Zero(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(page, 0);
    return std::all_of(b, b + gfx::kPageBytes, [](std::uint8_t v) { return v == 0; });
  }

  struct Call {
    pc::Time time;
    std::uint16_t ax;
    std::array<pc::Rgb6, 256> dac;
  };
  static constexpr pc::FarPtr kSpy{0x0040, 0x1000};
  pc::Machine m;
  Program p{m};
  std::vector<Call> calls;
};

TEST(GraphicsStartup, FadeTakesOneSweepPerRetraceUntilASweepChangesNothing) {
  struct Case {
    const char* name;
    std::function<pc::Rgb6(int)> palette;  // null: the text mode's own
    int sweeps;
  };
  const Case cases[] = {
      {"text palette, largest component 63", nullptr, 64},
      {"already black", [](int) { return pc::Rgb6{}; }, 1},
      {"one blue of 5",
       [](int i) {
         return i == 77 ? pc::Rgb6{0, 0, 5} : pc::Rgb6{};
       },
       6},
      {"one white in the last entry",
       [](int i) {
         return i == 255 ? pc::Rgb6{63, 63, 63} : pc::Rgb6{};
       },
       64},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.palette) rig.SetDac(c.palette);
    StartGraphics(rig.p);
    ASSERT_FALSE(rig.calls.empty()) << c.name;
    const Rig::Call& modeSwitch = rig.calls.front();
    EXPECT_EQ(modeSwitch.ax, 0x0013) << c.name;
    EXPECT_EQ(RetracesBy(modeSwitch.time), c.sweeps) << c.name;
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(modeSwitch.dac[i], pc::Rgb6{}) << c.name << ": DAC " << i << " not black";
    }
  }
}

TEST(GraphicsStartup, ComponentsFallInStep) {
  Rig rig;
  rig.m.vga().set_dac(5, pc::Rgb6{63, 30, 0});
  rig.m.vga().set_dac(6, pc::Rgb6{10, 63, 1});
  // After the 30th sweep (at the 30th retrace) and before the 31st.
  pc::Rgb6 after30[2], after31[2];
  rig.m.clock().Schedule(RetraceStart(30) - pc::Micros(50), [&] {
    after30[0] = rig.m.vga().dac(5);
    after30[1] = rig.m.vga().dac(6);
  });
  rig.m.clock().Schedule(RetraceStart(31) - pc::Micros(50), [&] {
    after31[0] = rig.m.vga().dac(5);
    after31[1] = rig.m.vga().dac(6);
  });
  StartGraphics(rig.p);
  EXPECT_EQ(after30[0], (pc::Rgb6{33, 0, 0}));
  EXPECT_EQ(after30[1], (pc::Rgb6{0, 33, 0}));
  EXPECT_EQ(after31[0], (pc::Rgb6{32, 0, 0}));
  EXPECT_EQ(after31[1], (pc::Rgb6{0, 32, 0}));
}

TEST(GraphicsStartup, LeavesModeThirteenWithThreeBlackPagesInHeapOrder) {
  Rig rig;
  Program& p = rig.p;
  pc::Heap& heap = rig.m.rt().heap();
  const pc::FarPtr org = heap.org();
  // Leftovers of the text screen and of whatever ran before.
  rig.m.mem().Fill(org.segment, 0, 2 * gfx::kPageBytes, 0x5C);
  StartGraphics(p);

  EXPECT_EQ(rig.m.vga().mode(), pc::Vga::kMode13h);
  ASSERT_EQ(rig.calls.size(), 1u);
  // The black screen stands for a second before anything else.
  EXPECT_GE(rig.m.Now() - rig.calls[0].time, pc::Millis(1000));

  const std::int16_t barX[9] = {70, 90, 110, 130, 150, 170, 190, 210, 230};
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(p.graphics.barX[i], barX[i - 1]) << i;

  EXPECT_EQ(p.vgaLayer.workPagePtr, org);
  EXPECT_EQ(p.vgaLayer.workPagePtr.offset, 0);
  EXPECT_EQ(p.vgaLayer.workPage, org.segment);
  EXPECT_EQ(p.graphics.textPagePtr.offset, 0);
  EXPECT_EQ(p.graphics.textPagePtr.segment, org.segment + 4000);
  EXPECT_EQ(p.graphics.textPage, p.graphics.textPagePtr.segment);

  EXPECT_TRUE(rig.Zero(gfx::screen));
  EXPECT_TRUE(rig.Zero(p.vgaLayer.workPage));
  EXPECT_TRUE(rig.Zero(p.graphics.textPage));
}

TEST(GraphicsStartup, LoadsThePaletteMap) {
  Rig rig;
  StartGraphics(rig.p);
  const std::array<pc::Rgb6, 256> dac = rig.Dac();
  for (int k = 0; k < 9; ++k) {
    const data::Rgb6 a = data::glyphColorsA[k], b = data::glyphColorsB[k];
    EXPECT_EQ(dac[k], (pc::Rgb6{a.r, a.g, a.b})) << "DAC " << k;
    EXPECT_EQ(dac[9 + k], (pc::Rgb6{b.r, b.g, b.b})) << "DAC " << 9 + k;
  }
  EXPECT_EQ(dac[2], (pc::Rgb6{54, 54, 54}));  // the wipes' edge lines
  EXPECT_EQ(dac[9], pc::Rgb6{});
  for (int i = 18; i <= 223; ++i) EXPECT_EQ(dac[i], pc::Rgb6{}) << "DAC " << i;
  // Not loaded: the BIOS default that came with the mode switch.
  EXPECT_EQ(dac[224], (pc::Rgb6{11, 11, 16}));
  EXPECT_EQ(dac[224], pc::DefaultPalette256()[224]);

  // The bar gradient: green down by 2 to 21 at 245, then by 3 to 0 at 252,
  // then wrapped below 0 and cut to 6 bits: 253, 250, 247 hold 61, 58, 55.
  for (int i = 225; i <= 245; ++i) {
    EXPECT_EQ(dac[i], (pc::Rgb6{63, static_cast<std::uint8_t>(61 - 2 * (i - 225)), 0})) << i;
  }
  for (int i = 246; i <= 252; ++i) {
    EXPECT_EQ(dac[i], (pc::Rgb6{63, static_cast<std::uint8_t>(18 - 3 * (i - 246)), 0})) << i;
  }
  const int checks[][2] = {{225, 61}, {245, 21}, {246, 18}, {252, 0},
                           {253, 61}, {254, 58}, {255, 55}};
  for (const auto& c : checks) {
    EXPECT_EQ(dac[c[0]], (pc::Rgb6{63, static_cast<std::uint8_t>(c[1]), 0})) << c[0];
  }
}

TEST(GraphicsStartup, NoRoomForAPageEndsWithRunTimeError203InModeThirteen) {
  struct Case {
    std::uint32_t memoryKB;
    pc::FarPtr site;
  };
  const Case cases[] = {
      {62, gfx::kAllocWorkPageSite},  // less than one page
      {100, kTextPageAllocSite},      // the work page fits, the text page not
  };
  for (const Case& c : cases) {
    pc::Settings settings;
    settings.memoryKB = c.memoryKB;
    Rig rig(settings);
    try {
      StartGraphics(rig.p);
      ADD_FAILURE() << c.memoryKB << " KB: no error";
    } catch (const pc::ProgramExit& e) {
      EXPECT_EQ(e.status(), 203) << c.memoryKB;
    }
    EXPECT_EQ(rig.m.vga().mode(), pc::Vga::kMode13h) << c.memoryKB;
    EXPECT_TRUE(rig.Zero(gfx::screen)) << c.memoryKB;
    char line[40];
    std::snprintf(line, sizeof line, "Runtime error 203 at %04X:%04X.", c.site.segment,
                  c.site.offset);
    EXPECT_NE(rig.m.rt().console().transcriptText().find(line), std::string::npos)
        << c.memoryKB << " KB: " << rig.m.rt().console().transcriptText();
  }
}

}  // namespace
}  // namespace intro
