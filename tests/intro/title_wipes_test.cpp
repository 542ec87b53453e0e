// The title and the curtain wipes: each wipe driven step by step and checked
// against the band geometry after its first, last and some middle steps; the
// edge lines that never reach column 319; one retrace per step for the
// opening and closing wipes and none for the plasma wipe; and ShowTitle as a
// whole, with its hold of the title and the plasma it leaves running.
#include "intro/title_wipes.h"

#include <gtest/gtest.h>

#include "support/retrace_spy.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/plasma.h"
#include "gfx/text_drawing.h"
#include "gfx/vga_layer.h"
#include "pc/frame.h"
#include "pc/heap.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "program/program.h"

namespace intro {
namespace {

using Rows = std::vector<std::uint8_t>;

using testing_support::RetraceSpy;

// The state StartGraphics leaves: mode 13h, screen, work page and text page.
struct Rig {
  Rig() {
    gfx::InitVgaLayer(p);
    gfx::SetMode13h(p);
    gfx::AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(gfx::kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    gfx::FillPage(p, p.vgaLayer.workPage, 0);
    gfx::FillPage(p, p.graphics.textPage, 0);
    gfx::FillPage(p, gfx::screen, 0);
  }
  Rows Page(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(page, 0);
    return Rows(b, b + gfx::kPageBytes);
  }
  void Fill(std::uint16_t page, const std::function<std::uint8_t(int x, int y)>& f) {
    std::uint8_t* b = m.mem().At(page, 0);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) b[y * 320 + x] = f(x, y);
  }
  pc::Machine m;
  Program p{m};
};

// A work page whose rows all differ, with neither 0 nor the edge colour.
std::uint8_t Pattern(int x, int y) {
  return static_cast<std::uint8_t>(3 + (x + 7 * y) % 250);
}

constexpr std::uint8_t kOld = 0x33;  // what the screen held before the wipe

// What the screen must hold, row by row: a copy of the work page's row, an
// edge line over the row's old content (pixels 0..318 grey, 319 kept), a
// constant, or the old content untouched.
enum class Row { kWork, kEdge, kEdgeOverWork, kBlack, kOld };

void ExpectRows(const Rows& screen, const Rows& work, const Rows& before,
                const std::function<Row(int)>& want, const char* what) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 320 + x);
      std::uint8_t expected = 0;
      switch (want(y)) {
        case Row::kWork:
          expected = work[i];
          break;
        case Row::kEdge:
          expected = x < 319 ? kEdgeColour : before[i];
          break;
        case Row::kEdgeOverWork:
          expected = x < 319 ? kEdgeColour : work[i];
          break;
        case Row::kBlack:
          expected = 0;
          break;
        case Row::kOld:
          expected = before[i];
          break;
      }
      ASSERT_EQ(screen[i], expected) << what << ": row " << y << ", column " << x;
    }
  }
}

TEST(OpeningWipe, AfterStepKTheBandKTo199MinusKIsOpenBetweenTwoEdgeLines) {
  for (int last : {99, 98, 60, 1, 0}) {
    SCOPED_TRACE(last);
    Rig rig;
    rig.Fill(rig.p.vgaLayer.workPage, Pattern);
    RetraceSpy spy(rig.m);
    for (int k = 99; k >= last; --k) OpeningWipeStep(rig.p, static_cast<std::uint16_t>(k));
    EXPECT_EQ(spy.edges, 100 - last);
    const Rows work = rig.Page(rig.p.vgaLayer.workPage);
    const Rows black(gfx::kPageBytes, 0);
    ExpectRows(
        rig.Page(gfx::screen), work, black,
        [last](int y) {
          if (y >= last && y <= 199 - last) return Row::kWork;
          if (last > 0 && (y == last - 1 || y == 200 - last)) return Row::kEdge;
          return Row::kBlack;
        },
        "opening wipe");
  }
}

TEST(PlasmaWipe, BandsGrowFromTheTopAndFromAboveTheBottomRow) {
  for (int last : {0, 1, 50, 98, 99}) {
    SCOPED_TRACE(last);
    Rig rig;
    gfx::InitPlasma(rig.p);
    rig.Fill(gfx::screen, [](int, int) { return kOld; });
    const Rows before = rig.Page(gfx::screen);
    RetraceSpy spy(rig.m);
    for (int k = 0; k <= last; ++k) PlasmaWipeStep(rig.p, static_cast<std::uint16_t>(k));
    EXPECT_EQ(spy.edges, 0) << "paced by its rendering only";
    const Rows work = rig.Page(rig.p.vgaLayer.workPage);
    ExpectRows(
        rig.Page(gfx::screen), work, before,
        [last](int y) {
          if (y < last || (y >= 199 - last && y <= 198)) return Row::kWork;
          // The lines of earlier steps lie in the copied bands.
          if (last < 99 && (y == last || y == 198 - last)) return Row::kEdge;
          return Row::kOld;
        },
        "plasma wipe");
  }
}

// A sink that keeps, for every scanned-out frame, its time and each row's
// kind: P plasma, E an edge line (grey but for column 319), T the title (the
// screen as the wipe found it), ? anything else.
struct RowKinds : pc::FrameSink {
  static constexpr std::uint8_t kTitle = 200;  // no plasma colour, no edge
  void OnFrame(const pc::Frame& f) override {
    std::string kinds;
    for (int y = 0; y < 200; ++y) {
      const std::uint8_t* row = f.indexed.data() + y * 320;
      auto all = [&](int to, auto is) { return std::all_of(row, row + to, is); };
      if (all(320, [](std::uint8_t v) { return v == kTitle; })) {
        kinds += 'T';
      } else if (all(319, [](std::uint8_t v) { return v == kEdgeColour; }) && row[319] == kTitle) {
        kinds += 'E';
      } else if (all(320, [](std::uint8_t v) { return v >= 20 && v <= 147; })) {
        kinds += 'P';
      } else {
        kinds += '?';
      }
    }
    frames.emplace_back(f.time, kinds);
  }
  std::vector<std::pair<pc::Time, std::string>> frames;
};

TEST(PlasmaWipe, TheDisplayShowsTheBandsGrowWithTheWorkDoneByEachFrame) {
  // When the work of each step is done, from a run that settles the clock
  // after every step (which changes nothing that is charged).
  std::vector<pc::Time> stepDone;
  {
    Rig rig;
    gfx::InitPlasma(rig.p);
    rig.m.Step();
    const pc::Time t0 = rig.m.Now();
    for (std::uint16_t k = 0; k < kWipeSteps; ++k) {
      PlasmaWipeStep(rig.p, k);
      rig.m.Step();
      stepDone.push_back(rig.m.Now() - t0);
    }
  }

  Rig rig;
  gfx::InitPlasma(rig.p);
  rig.m.Step();
  rig.Fill(gfx::screen, [](int, int) { return RowKinds::kTitle; });
  RowKinds sink;
  rig.m.vga().SetFrameSink(&sink);
  const pc::Time t0 = rig.m.Now();
  for (std::uint16_t k = 0; k < kWipeSteps; ++k) PlasmaWipeStep(rig.p, k);
  rig.m.Wait(pc::Millis(30));

  int growing = 0;
  int lastDepth = -1;
  for (const auto& [time, kinds] : sink.frames) {
    if (time <= t0) continue;
    SCOPED_TRACE(testing::Message() << "frame at " << (time - t0) / pc::kPicosPerMicro
                                    << " us into the wipe: " << kinds);
    // Steps 0 .. done - 1 are done: step done - 1 has copied its rows, step
    // done may have (its copies come at the end of its work), no later one.
    const int done = static_cast<int>(
        std::upper_bound(stepDone.begin(), stepDone.end(), time - t0) - stepDone.begin());
    const int top = static_cast<int>(kinds.find_first_not_of('P'));
    const int bottom = static_cast<int>(198 - kinds.find_last_not_of('P', 198));
    ASSERT_EQ(kinds[199], 'T') << "row 199 is never written";
    ASSERT_GE(top, std::max(done - 1, 0));
    ASSERT_LE(top, done);
    ASSERT_GE(bottom, std::max(done - 1, 0));
    ASSERT_LE(bottom, top) << "the bottom band is copied after the top one";
    // Between the bands: the title, under at most four edge lines (this
    // step's, and the last step's until this one copies over them).
    const std::string between =
        kinds.substr(static_cast<std::size_t>(top), static_cast<std::size_t>(199 - bottom - top));
    ASSERT_EQ(between.find_first_not_of("TE"), std::string::npos);
    ASSERT_LE(std::count(between.begin(), between.end(), 'E'), 4);
    if (top < 99) {
      ASSERT_GT(top, lastDepth) << "the bands grow from frame to frame";
      lastDepth = top;
      if (top > 0) ++growing;
    }
  }
  // About 2.8 ms a step at 300 MHz: the 100 steps span some 20 refreshes.
  EXPECT_GE(growing, 15);
  const std::string band(99, 'P');
  EXPECT_EQ(sink.frames.back().second, band + "T" + band + "T");
}

TEST(PlasmaWipe, RendersOneFrameAStepOverTheTextPage) {
  Rig rig;
  gfx::InitPlasma(rig.p);
  Rows previous = rig.Page(rig.p.vgaLayer.workPage);
  for (int k = 0; k < 3; ++k) {
    PlasmaWipeStep(rig.p, static_cast<std::uint16_t>(k));
    const Rows now = rig.Page(rig.p.vgaLayer.workPage);
    EXPECT_NE(now, previous) << "step " << k;
    previous = now;
  }
}

TEST(ClosingWipe, EachStepNarrowsThePictureByARowAtTheTopAndAtTheBottom) {
  for (int last : {0, 1, 2, 50, 98, 99}) {
    SCOPED_TRACE(last);
    Rig rig;
    gfx::InitPlasma(rig.p);
    rig.Fill(gfx::screen, [](int, int) { return kOld; });
    RetraceSpy spy(rig.m);
    Rows before = rig.Page(gfx::screen);
    for (int k = 0; k <= last; ++k) {
      before = rig.Page(gfx::screen);
      ClosingWipeStep(rig.p, static_cast<std::uint16_t>(k));
    }
    EXPECT_EQ(spy.edges, last + 1) << "one retrace a step";
    const Rows work = rig.Page(rig.p.vgaLayer.workPage);
    const Rows screen = rig.Page(gfx::screen);
    if (last == 99) {
      // Black but for row 99 of the last frame and the grey line of step 98.
      ExpectRows(
          screen, work, before,
          [](int y) {
            if (y == 99) return Row::kWork;
            if (y == 100) return Row::kOld;
            return Row::kBlack;
          },
          "closing wipe, last step");
      for (int x = 0; x < 319; ++x) EXPECT_EQ(screen[100 * 320 + x], kEdgeColour);
      continue;
    }
    ExpectRows(
        screen, work, before,
        [last](int y) {
          if (y < last || y >= 200 - last) return Row::kBlack;
          if (y == last) return Row::kEdge;
          // Drawn over the last row the step copied.
          if (y == 198 - last) return Row::kEdgeOverWork;
          if (y <= 197 - last) return Row::kWork;
          return Row::kOld;  // row 199 - k: untouched by step k
        },
        "closing wipe");
    if (last > 0) {
      // The line of the step before stays: the bottom edge shows two grey rows.
      for (int x = 0; x < 319; ++x) EXPECT_EQ(screen[(199 - last) * 320 + x], kEdgeColour);
      EXPECT_NE(screen[(199 - last) * 320 + 319], kEdgeColour);
    } else {
      EXPECT_EQ(screen[199 * 320], kOld) << "step 0 fills nothing";
    }
  }
}

TEST(ClosingWipe, ThePlasmaAdvancesOnEvenStepsOnly) {
  Rig rig;
  gfx::InitPlasma(rig.p);
  Rows previous = rig.Page(rig.p.vgaLayer.workPage);
  for (int k = 0; k < 6; ++k) {
    ClosingWipeStep(rig.p, static_cast<std::uint16_t>(k));
    const Rows now = rig.Page(rig.p.vgaLayer.workPage);
    if (k % 2 == 0) {
      EXPECT_NE(now, previous) << "step " << k;
    } else {
      EXPECT_EQ(now, previous) << "step " << k;
    }
    previous = now;
  }
}

TEST(CloseCurtain, LeavesOnlyRows99And100AfterOneHundredRetraces) {
  Rig rig;
  gfx::InitPlasma(rig.p);
  rig.Fill(gfx::screen, [](int, int) { return kOld; });
  RetraceSpy spy(rig.m);
  CloseCurtain(rig.p);
  EXPECT_EQ(spy.edges, 100);
  const Rows screen = rig.Page(gfx::screen);
  const Rows work = rig.Page(rig.p.vgaLayer.workPage);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 320 + x);
      std::uint8_t want = 0;
      if (y == 99) want = work[i];
      // Column 319 of the last line keeps the work page's pixel of step 97's copy.
      if (y == 100) want = x < 319 ? kEdgeColour : screen[i];
      ASSERT_EQ(screen[i], want) << x << "," << y;
    }
  }
  EXPECT_NE(screen[100 * 320 + 319], kEdgeColour);
}

TEST(ShowTitle, OpensTheTitleHoldsItASecondAndLetsThePlasmaCloseIn) {
  Rig rig;
  Program& p = rig.p;
  // The title as DrawTextLine puts it on a page of its own.
  const pc::FarPtr scratchPtr = rig.m.rt().heap().GetMem(gfx::kPageBytes, {});
  const std::uint16_t scratch = scratchPtr.segment;
  gfx::FillPage(p, scratch, 0);
  gfx::DrawTextLine(p, 55, "V.D.T.", 9, scratch);
  gfx::DrawTextLine(p, 85, "VELLUMAR DRIFTERS", 9, scratch);
  gfx::DrawTextLine(p, 105, "TRELLIS", 9, scratch);
  const Rows title = rig.Page(scratch);
  // As the graphics start-up leaves them: the plasma's colours black.
  for (int i = 20; i <= 147; ++i) gfx::SetDacEntry(p, static_cast<std::uint8_t>(i), 0, 0, 0);
  rig.m.Step();

  RetraceSpy spy(rig.m);
  pc::Time openedAt = 0;
  bool sampled = false;
  spy.onEdge = [&] {
    if (spy.edges != 100) return;
    openedAt = rig.m.Now();
    // Half way through the hold: the whole title on black, on both pages.
    rig.m.clock().Schedule(rig.m.Now() + pc::Millis(500), [&] {
      sampled = true;
      EXPECT_EQ(rig.Page(gfx::screen), title);
      EXPECT_EQ(rig.Page(p.vgaLayer.workPage), title);
      std::uint8_t r, g, b;
      gfx::GetDacEntry(p, 100, r, g, b);
      EXPECT_EQ(r + g + b, 0) << "the plasma colours come after the hold";
    });
  };
  const pc::Time t0 = rig.m.Now();
  ShowTitle(p);
  rig.m.Step();
  EXPECT_TRUE(sampled);
  EXPECT_EQ(spy.edges, 100) << "the plasma wipe waits for no retrace";
  EXPECT_GE(rig.m.Now() - openedAt, pc::Millis(1000));
  EXPECT_GE(rig.m.Now() - t0, pc::Millis(1000) + 99 * pc::Seconds(1.0 / 70.1));

  // The plasma frame of the last step everywhere but rows 99 and 199.
  const Rows screen = rig.Page(gfx::screen);
  const Rows work = rig.Page(p.vgaLayer.workPage);
  for (int y = 0; y < 200; ++y) {
    const Rows& from = (y == 99 || y == 199) ? title : work;
    for (int x = 0; x < 320; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 320 + x);
      ASSERT_EQ(screen[i], from[i]) << x << "," << y;
    }
  }
  EXPECT_TRUE(std::any_of(title.begin() + 99 * 320, title.begin() + 100 * 320, [](std::uint8_t v) {
    return v > 9;
  })) << "row 99 crosses the second title line";
  for (int i = 20; i <= 147; ++i) {
    std::uint8_t r, g, b;
    gfx::GetDacEntry(p, static_cast<std::uint8_t>(i), r, g, b);
    if (r + g + b != 0) return;
  }
  ADD_FAILURE() << "the plasma palette is not loaded";
}

}  // namespace
}  // namespace intro
