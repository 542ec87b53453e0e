// The intro's control flow: the line loop over more than a cycle (which line
// lands on which row, when the text page is cleared, the bar frames each pass
// shows), the greetings page frame by frame, a key that cuts a line short,
// and whole runs: start-up with and without an FM chip or a co-processor, a
// key before the loop, the shutdown order (the music fading during the
// closing wipe) and the credits on the console.
#include "intro/intro_sequence.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "support/retrace_spy.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/big_font.h"
#include "data/intro_lines.h"
#include "data/intro_song.h"
#include "gfx/particles.h"
#include "gfx/plasma.h"
#include "gfx/vga_layer.h"
#include "music/music_player.h"
#include "pc/bios_keyboard.h"
#include "pc/console.h"
#include "pc/fm.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/timer.h"
#include "pc/vga.h"
#include "program/program.h"

namespace intro {
namespace {

using Page = std::vector<std::uint8_t>;

using testing_support::RetraceSpy;

// Ends a run that would otherwise go on: a stand-in that never returns, or a
// key that never arrives, makes the next PC call throw HostStop(124).
void TimeLimit(pc::Machine& m, pc::Time after) {
  m.clock().Schedule(m.Now() + after, [&m] { m.RequestStop(124, "time limit"); });
}

void PressKey(pc::Machine& m, pc::Time at, std::uint8_t scan = 0x39) {
  m.clock().Schedule(at, [&m, scan] { m.keyboard().Press(pc::ScanKey{scan}); });
  m.clock().Schedule(at + pc::Millis(50), [&m, scan] { m.keyboard().Release(pc::ScanKey{scan}); });
}

// The state the graphics start-up leaves for the line loop.
struct LoopRig {
  LoopRig() {
    gfx::InitVgaLayer(p);
    gfx::SetMode13h(p);
    gfx::AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(gfx::kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    gfx::FillPage(p, p.graphics.textPage, 0);
    for (int i = 1; i <= 9; ++i) p.graphics.barX[i] = static_cast<std::int16_t>((i - 1) * 20 + 70);
    gfx::InitPlasma(p);
    gfx::InitParticles(p);
  }
  Page TextPage() {
    const std::uint8_t* b = m.mem().At(p.graphics.textPage, 0);
    return Page(b, b + gfx::kPageBytes);
  }
  bool RowsBlank(int y1, int y2) {
    const std::uint8_t* b = m.mem().At(p.graphics.textPage, 0);
    return std::all_of(b + y1 * 320, b + (y2 + 1) * 320, [](std::uint8_t v) { return v == 0; });
  }
  pc::Machine m;
  Program p{m};
};

// Line `line` placed on `row` as the particles put it: character i's glyph
// column c on x = 17 (i - 1) + 7 + c, row r on y = 17 row + r; `chars` cuts
// the line after that many characters.
void DrawExpectedLine(Page& page, std::uint16_t line, int row, int chars = 255) {
  const data::PString& s = data::IntroLine(line);
  for (int i = 1; i <= s.length() && i <= chars; ++i) {
    for (int r = 1; r <= 16; ++r) {
      for (int c = 1; c <= 16; ++c) {
        const std::uint8_t v =
            data::GlyphPixel(s.at1(static_cast<std::size_t>(i)), static_cast<std::size_t>(c),
                             static_cast<std::size_t>(r));
        if (v != 0) page[static_cast<std::size_t>((17 * row + r) * 320 + 17 * (i - 1) + 7 + c)] = v;
      }
    }
  }
}

int LitPixels(std::uint16_t line) {
  int n = 0;
  const data::PString& s = data::IntroLine(line);
  for (int i = 1; i <= s.length(); ++i)
    for (int r = 1; r <= 16; ++r)
      for (int c = 1; c <= 16; ++c)
        if (data::GlyphPixel(s.at1(static_cast<std::size_t>(i)), static_cast<std::size_t>(c),
                             static_cast<std::size_t>(r)) != 0)
          ++n;
  return n;
}

// Where the walk along the start circle stands after the line: one point a
// birth, its sense turned after every character, starting upward.
void WalkLine(std::uint16_t line, int& angle, bool& up) {
  const data::PString& s = data::IntroLine(line);
  for (int i = 1; i <= s.length(); ++i) {
    for (int r = 1; r <= 16; ++r)
      for (int c = 1; c <= 16; ++c)
        if (data::GlyphPixel(s.at1(static_cast<std::size_t>(i)), static_cast<std::size_t>(c),
                             static_cast<std::size_t>(r)) != 0)
          angle = up ? angle % 314 + 1 : (angle + 312) % 314 + 1;
    up = !up;
  }
}

// Frames the births of n particles show from ring slot `slot` on (one before
// each birth into slot 20, 40 or 60); advances `slot`.
int BirthFrames(int n, int& slot) {
  int frames = 0;
  for (int j = 0; j < n; ++j) {
    if (slot % 20 == 0) ++frames;
    slot = slot == 64 ? 1 : slot + 1;
  }
  return frames;
}

int InFlight(Program& p) {
  int n = 0;
  for (int i = 1; i <= 64; ++i) n += gfx::ReadParticle(p, i).inFlight;
  return n;
}

TEST(LineLoop, LinesTakeTheirRowsAndThePageClearsAfterRow6AndAfterTheGreetings) {
  LoopRig rig;
  Program& p = rig.p;
  RetraceSpy spy(rig.m);
  struct Pass {
    std::uint16_t line;
    int row;
    int extraFrames;  // 32: landing pass, 384: landing pass and greetings
  };
  std::vector<Pass> passes;
  for (std::uint16_t l = 8; l <= 14; ++l) passes.push_back({l, l - 8, l == 14 ? 32 : 0});
  passes.push_back({15, 0, 32 + 352});
  for (std::uint16_t l = 1; l <= 7; ++l) passes.push_back({l, l - 1, l == 7 ? 32 : 0});
  for (std::uint16_t l = 8; l <= 14; ++l) passes.push_back({l, l - 8, l == 14 ? 32 : 0});
  passes.push_back({15, 0, 32 + 352});
  passes.push_back({1, 0, 0});

  int slot = 1;
  int angle = 1;
  bool up = true;
  Page expected(gfx::kPageBytes, 0);
  for (const Pass& pass : passes) {
    SCOPED_TRACE("line " + std::to_string(pass.line));
    ASSERT_EQ(p.driver.lineIndex, pass.line);
    ASSERT_EQ(p.driver.rowCounter, pass.row);
    const int edges0 = spy.edges;
    const pc::Time t0 = rig.m.Now();
    LinePass(p);
    EXPECT_EQ(spy.edges - edges0, BirthFrames(LitPixels(pass.line), slot) + pass.extraFrames);
    WalkLine(pass.line, angle, up);
    EXPECT_EQ(p.particles.spawnAngle, angle);
    EXPECT_EQ(p.particles.spawnAngleUp, up);
    if (pass.extraFrames != 0) {
      // Everything landed, then the page was cleared.
      EXPECT_EQ(InFlight(p), 0);
      EXPECT_EQ(rig.TextPage(), Page(gfx::kPageBytes, 0));
      EXPECT_GE(rig.m.Now() - t0, pc::Millis(64 * 6));
      expected.assign(gfx::kPageBytes, 0);
      continue;
    }
    // All that landed since the clearing, but the pixels still in flight.
    DrawExpectedLine(expected, pass.line, pass.row);
    Page want = expected;
    for (int i = 1; i <= 64; ++i) {
      const gfx::Particle q = gfx::ReadParticle(p, i);
      if (q.inFlight) want[static_cast<std::size_t>(q.targetY / 64 * 320 + q.targetX / 64)] = 0;
    }
    EXPECT_EQ(rig.TextPage(), want);
  }
}

// The greeting lines as they must read, each drawn centred on rows y + 1 ..
// y + 16 of the text page below line 15.
struct Greeting {
  int y;
  std::string_view text;
};
constexpr Greeting kGreetingLines[] = {
    {20, "ALL VDT MEMBERS"},   {40, "ORRERY   PALE OWL"},  {60, "LOWTIDES  MERIDIA"},
    {80, "OAK         GLINT"}, {100, "MOONWHEEL    HUSK"}, {130, " ...AND YOU."},
};
constexpr int kGreetingCount = 6;

// A line centred as the big-font line drawing places it: n cells of 16
// columns, 17 apart, the first at (320 - 17 n) / 2 (the odd pixel to the
// right), each cell painted whole in colour base 0 + value, so that its
// blank pixels are 0 (empty) on the text page.
void DrawExpectedCentredLine(Page& page, int y, std::string_view text) {
  const int n = static_cast<int>(text.size());
  const int x0 = (320 - 17 * n) / 2;
  for (int i = 0; i < n; ++i)
    for (int c = 1; c <= 16; ++c)
      for (int r = 1; r <= 16; ++r)
        page[static_cast<std::size_t>((y + r) * 320 + x0 + 17 * i + c - 1)] =
            data::GlyphPixel(text[static_cast<std::size_t>(i)], static_cast<std::size_t>(c),
                             static_cast<std::size_t>(r));
}

// Below line 15 (rows 17 .. 199): the first k greeting lines.
Page GreetingsBelowTheHead(int k) {
  Page page(gfx::kPageBytes, 0);
  for (int j = 0; j < k; ++j)
    DrawExpectedCentredLine(page, kGreetingLines[j].y, kGreetingLines[j].text);
  return Page(page.begin() + 17 * 320, page.end());
}

// A shown pixel as the text page it came from: the plasma (DAC 20 .. 147)
// where the text page is empty, the glyph colours (1 .. 8) elsewhere.
std::uint8_t TextOf(std::uint8_t shown) {
  return shown >= 20 && shown <= 147 ? 0 : shown;
}

// What each bar frame of a pass of line 15 shows: how many of the greeting
// lines stand below line 15, exactly as they must (-1 for anything else),
// on the text page and on the screen (the screen holds the frame before, and
// rows 150 .. 199 are left out: the bar letters reach up to row 153), and
// rows 0 .. 16 of both.
struct GreetingFrames {
  explicit GreetingFrames(LoopRig& rig) : spy(rig.m) {
    for (int k = 0; k <= kGreetingCount; ++k) expected.push_back(GreetingsBelowTheHead(k));
    spy.onEdge = [this, &rig] {
      const Page text = rig.TextPage();
      const std::uint8_t* s = rig.m.mem().At(gfx::screen, 0);
      Page shown(s, s + 150 * 320);
      std::transform(shown.begin(), shown.end(), shown.begin(), TextOf);
      int onPage = -1, onScreen = -1;
      for (int k = 0; k <= kGreetingCount; ++k) {
        const Page& want = expected[static_cast<std::size_t>(k)];
        if (std::equal(want.begin(), want.end(), text.begin() + 17 * 320)) onPage = k;
        if (std::equal(shown.begin() + 17 * 320, shown.end(), want.begin())) onScreen = k;
      }
      lines.push_back(onPage);
      screenLines.push_back(onScreen);
      row0.push_back(Page(text.begin(), text.begin() + 17 * 320));
      screenRow0.push_back(Page(shown.begin(), shown.begin() + 17 * 320));
    };
  }
  std::map<int, int> FramesByLinesShown() const {
    std::map<int, int> n;
    for (int v : lines) ++n[v];
    return n;
  }
  int FramesWith(int k) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), k));
  }
  RetraceSpy spy;
  std::vector<Page> expected;  // rows 17 .. 199 with 0 .. 6 greeting lines
  std::vector<int> lines, screenLines;
  std::vector<Page> row0, screenRow0;
};

TEST(LineLoop, TheGreetingsPageShowsItsLinesBetweenRunsOfFramesThenClears) {
  LoopRig rig;
  Program& p = rig.p;
  p.driver.lineIndex = 15;
  GreetingFrames g(rig);
  int slot = 1;
  const int births = BirthFrames(LitPixels(15), slot);

  LinePass(p);

  ASSERT_EQ(static_cast<int>(g.lines.size()), births + 32 + 352);
  // The frames of the births and of the landing pass, then 50 frames with
  // line 15 alone, then the greeting lines one by one, each exactly where it
  // belongs (the second and third with a frame of their own right after
  // them).
  for (int f = 0; f < births + 32 + 50; ++f)
    ASSERT_EQ(g.lines[static_cast<std::size_t>(f)], 0) << f;
  const std::map<int, int> want{
      {0, births + 32 + 50}, {1, 50}, {2, 51}, {3, 51}, {4, 50}, {5, 50}, {6, 50}};
  EXPECT_EQ(g.FramesByLinesShown(), want);
  EXPECT_TRUE(std::is_sorted(g.lines.begin(), g.lines.end()));
  // Line 15 heads the page, whole, from the first frame after the landing.
  Page head(gfx::kPageBytes, 0);
  DrawExpectedLine(head, 15, 0);
  head.resize(17 * 320);
  for (std::size_t f = static_cast<std::size_t>(births + 32); f < g.row0.size(); ++f) {
    ASSERT_EQ(g.row0[f], head) << "frame " << f;
  }
  // The screen shows, over the plasma, what the text page held a frame
  // earlier, pixel for pixel.
  for (std::size_t f = static_cast<std::size_t>(births + 33); f < g.lines.size(); ++f) {
    ASSERT_EQ(g.screenLines[f], g.lines[f - 1]) << "frame " << f;
    ASSERT_EQ(g.screenRow0[f], head) << "frame " << f;
  }
  EXPECT_EQ(rig.TextPage(), Page(gfx::kPageBytes, 0));
  EXPECT_EQ(p.driver.rowCounter, 0);
  EXPECT_EQ(p.driver.lineIndex, 1);
  EXPECT_EQ(InFlight(p), 0);
}

TEST(LineLoop, AKeyInTheMiddleOfLine15CutsTheLineButNotTheGreetings) {
  LoopRig rig;
  Program& p = rig.p;
  p.driver.lineIndex = 15;
  GreetingFrames g(rig);
  PressKey(rig.m, rig.m.Now() + pc::Millis(700));
  TimeLimit(rig.m, pc::Seconds(60));

  RunLineLoop(p);

  ASSERT_GE(g.lines.size(), 32u + 352u);
  EXPECT_EQ(g.FramesWith(1), 50);
  EXPECT_EQ(g.FramesWith(2), 51);
  EXPECT_EQ(g.FramesWith(6), 50);
  // The line as far as it got: whole characters, then nothing.
  const auto first = std::find(g.lines.begin(), g.lines.end(), 1) - g.lines.begin();
  const Page landed = g.row0[static_cast<std::size_t>(first)];
  int chars = -1;
  for (int j = 0; j <= 18; ++j) {
    Page cut(gfx::kPageBytes, 0);
    DrawExpectedLine(cut, 15, 0, j);
    cut.resize(17 * 320);
    if (cut == landed) chars = j;
  }
  EXPECT_GT(chars, 0);
  EXPECT_LT(chars, 18);
  EXPECT_EQ(p.driver.lineIndex, 1);
  EXPECT_EQ(rig.TextPage(), Page(gfx::kPageBytes, 0));
  EXPECT_EQ(rig.m.biosKeyboard().waiting(), 1) << "the key is never read";
}

TEST(LineLoop, AKeyInTheMiddleOfRow6StillGetsItsLandingPass) {
  LoopRig rig;
  Program& p = rig.p;
  p.driver.lineIndex = 13;
  p.driver.rowCounter = 6;
  RetraceSpy spy(rig.m);
  std::vector<pc::Time> frames;
  spy.onEdge = [&] { frames.push_back(rig.m.Now()); };
  PressKey(rig.m, rig.m.Now() + pc::Millis(500));
  TimeLimit(rig.m, pc::Seconds(60));

  RunLineLoop(p);

  EXPECT_EQ(p.driver.lineIndex, 14);
  EXPECT_EQ(p.driver.rowCounter, 0);
  EXPECT_EQ(InFlight(p), 0);
  EXPECT_EQ(rig.TextPage(), Page(gfx::kPageBytes, 0));
  // The landing pass's 32 frames come last, two 6 ms waits apart.
  ASSERT_GE(frames.size(), 33u);
  for (std::size_t f = frames.size() - 31; f < frames.size(); ++f) {
    EXPECT_GE(frames[f] - frames[f - 1], pc::Millis(12)) << f;
  }
  EXPECT_LT(frames.size(), static_cast<std::size_t>(32 + LitPixels(13) / 20));
  EXPECT_EQ(rig.m.biosKeyboard().waiting(), 1);
}

// A whole run of the program in an empty directory: no NFO file, so the
// viewer gives up at once and the credits follow.
class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("vellumar_intro_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // Runs the program to its end; the exit status, or -1 for a host stop.
  static int Run(Program& p, std::string& why) {
    try {
      RunIntro(p);
      why = "RunIntro returned";
    } catch (const pc::HostStop& s) {
      why = s.what();
      return -1;
    } catch (const pc::Stop& s) {
      why = s.what();
      return s.status();
    }
    return -2;
  }

  std::filesystem::path dir_, old_;
};

using Transcript = std::basic_string<pc::Console::Cell>;
void Put(Transcript& t, std::string_view text, std::uint8_t attr, bool lineEnd) {
  for (char c : text) t.push_back({c, attr});
  if (lineEnd) {
    t.push_back({'\r', attr});
    t.push_back({'\n', attr});
  }
}
std::string Show(const Transcript& t) {
  std::string s;
  for (const auto& c : t) s += std::string(1, c.ch) + "[" + std::to_string(c.attr) + "]";
  return s;
}

TEST_F(WholeRun, WithoutAnFmChipTheMessageEndsTheProgramBeforeTheGraphics) {
  pc::Settings s;
  s.fmChip = false;
  s.args = {"/#"};
  pc::Machine m(s);
  Program p(m);
  TimeLimit(m, pc::Seconds(30));
  std::string why;
  EXPECT_EQ(Run(p, why), 0) << why;
  EXPECT_EQ(m.vga().mode(), pc::Vga::kModeText);
  EXPECT_EQ(p.vgaLayer.rowOffset[199], 199 * 320) << "the VGA layer starts before the check";
  Transcript want;
  // The player's line comes first: its start-up precedes the check.
  Put(want, "- " + music::PlayerIdentification(), pc::Console::kStartAttr, true);
  Put(want, "Ops... No Sound Card detected -> NO INTRO !!!", 12, true);
  Put(want, "", 12, true);
  Put(want, "PS: If you have a Sound Card and are getting this message, check", 12, true);
  Put(want, "    your BLASTER variable.", 12, true);
  EXPECT_EQ(Show(m.rt().console().transcript()), Show(want));
  EXPECT_EQ(m.rt().heap().MemAvail(), m.rt().heap().size()) << "nothing was allocated";
}

TEST_F(WholeRun, WithoutACoProcessorNothingOfTheProgramRuns) {
  pc::Settings s;
  s.fpu = false;
  s.args = {"/#"};
  pc::Machine m(s);
  Program p(m);
  TimeLimit(m, pc::Seconds(30));
  std::string why;
  EXPECT_EQ(Run(p, why), 255) << why;
  EXPECT_EQ(m.rt().console().transcriptText(), "Numeric co-processor required\r\n");
  EXPECT_EQ(p.vgaLayer.rowOffset[199], 0);
}

TEST_F(WholeRun, AKeyDuringTheTitleEndsTheLoopAfterLine8AndTheCreditsFollow) {
  pc::Machine m;
  Program p(m);
  const pc::FarPtr biosTick = m.GetVector(0x1C);
  // What the machine looks like at the first switch back to text mode.
  struct AtTextMode {
    bool seen = false;
    pc::FarPtr tick;
    std::uint32_t memAvail = 0;
    int keysWaiting = 0;
    Page screen;
    int edgesAfterMusic = 0;
  } at;
  bool graphics = false;
  int edgesAfterMusic = 0;
  RetraceSpy spy(m);
  spy.onEdge = [&] {
    if (m.GetVector(0x1C) == music::kTickRoutine) ++edgesAfterMusic;
  };
  constexpr pc::FarPtr kVideoSpy{0x0100, 0x1000};
  m.PlaceRoutine(kVideoSpy, [&](pc::Regs& r) {
    if (r.ax == 0x0013) graphics = true;
    if (r.ax == 0x0003 && graphics && !at.seen) {
      at.seen = true;
      at.tick = m.GetVector(0x1C);
      at.memAvail = m.rt().heap().MemAvail();
      at.keysWaiting = m.biosKeyboard().waiting();
      const std::uint8_t* b = m.mem().At(gfx::screen, 0);
      at.screen.assign(b, b + gfx::kPageBytes);
      at.edgesAfterMusic = edgesAfterMusic;
    }
    m.CallRoutine(pc::code::kBiosVideo, r);
  });
  m.SetVector(0x10, kVideoSpy);
  PressKey(m, pc::Seconds(2.5));
  TimeLimit(m, pc::Seconds(120));

  std::string why;
  ASSERT_EQ(Run(p, why), 0) << why;

  // Line 8 spawned nothing; the loop ended after it.
  EXPECT_EQ(p.particles.spawnSlot, 1);
  EXPECT_EQ(p.particles.spawnAngle, 1);
  EXPECT_EQ(p.driver.lineIndex, 9);
  EXPECT_EQ(p.driver.rowCounter, 1);
  ASSERT_TRUE(at.seen) << "no switch back to text mode";
  // 50 frames after the music started, then the 100 steps of the closing wipe.
  EXPECT_EQ(at.edgesAfterMusic, 150);
  EXPECT_EQ(at.tick, biosTick) << "the music is stopped before text mode";
  EXPECT_EQ(at.memAvail + gfx::kParticlePoolBytes, m.rt().heap().size())
      << "both pages are given back, the particle pool is not";
  EXPECT_EQ(at.keysWaiting, 1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t v = at.screen[static_cast<std::size_t>(y * 320 + x)];
      if (y == 99) continue;
      if (y == 100 && x < 319) {
        ASSERT_EQ(v, 2) << x << "," << y;
      } else if (y != 100) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(m.vga().mode(), pc::Vga::kModeText);
  EXPECT_EQ(m.biosKeyboard().waiting(), 1) << "the key that ended the loop is still waiting";

  Transcript want;
  Put(want, "Piece of shit code ", 8, false);
  Put(want, "by Morwick/1999 for V.D.T.", 9, true);
  Put(want, "Thanks to Halvard/Quenyx for releasing that cool tutorials...", 7, true);
  Put(want, "and to HSC for the great FM player and music !", 7, true);
  const Transcript& got = m.rt().console().transcript();
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(Show(got.substr(got.size() - want.size())), Show(want));
}

// The level registers (40h + operator slot) of the FM chip's 18 operators:
// total level in bits 0..5, 63 the quietest.
using OperatorLevels = std::array<std::uint8_t, 0x16>;
OperatorLevels ReadLevels(const pc::Fm& fm) {
  OperatorLevels l{};
  for (std::size_t i = 0; i < l.size(); ++i)
    l[i] = fm.Register(static_cast<std::uint8_t>(0x40 + i));
  return l;
}

// How many steps the fade has taken, from what the chip holds after a tick
// and what the same tick of the song leaves on a chip that never faded:
// every level the fade reaches is deeper by the same number of steps, down
// to the quietest; -1 when the two differ otherwise.
int FadeSteps(const OperatorLevels& faded, const OperatorLevels& plain) {
  int steps = 0;
  for (std::size_t i = 0; i < faded.size(); ++i)
    steps = std::max(steps, (faded[i] & 0x3F) - (plain[i] & 0x3F));
  for (std::size_t i = 0; i < faded.size(); ++i) {
    const int deeper = (faded[i] & 0x3F) - (plain[i] & 0x3F);
    const bool ok = (faded[i] & 0xC0) == (plain[i] & 0xC0) &&
                    (deeper == 0 || deeper == std::min(steps, 0x3F - (plain[i] & 0x3F)));
    if (!ok) return -1;
  }
  return steps;
}

// The intro's song alone on a machine of its own, tick by tick: what its
// level registers hold after song tick n (1, 2, ...) when nothing fades.
class SongAlone {
 public:
  SongAlone() { music::MusicStart(p_, data::introSong); }
  const OperatorLevels& AfterTick(std::size_t n) {
    while (levels_.size() < n) {
      m_.RunUntil(pc::EventTime(static_cast<std::int64_t>(m_.timer().ticks()) + 1,
                                pc::timer_rate::kCrystal, pc::timer_rate::kDivisor));
      levels_.push_back(ReadLevels(*m_.fm()));
    }
    return levels_[n - 1];
  }

 private:
  pc::Machine m_;
  Program p_{m_};
  std::vector<OperatorLevels> levels_;
};

// The fade begins when the line loop has ended, before the closing wipe's
// first step, and deepens by one step at every tick of the wipe; the music
// is stopped only after the wipe, and before the switch to text mode that
// the viewer needs. Observed on the PC: the FM chip's level registers after
// every tick of the song, the screen at every retrace the program waits for,
// the video mode calls.
TEST_F(WholeRun, TheMusicFadesDuringTheClosingWipeAndStopsBeforeTextMode) {
  pc::Machine m;
  Program p(m);
  struct SongTick {
    pc::Time at;
    OperatorLevels levels;
  };
  std::vector<SongTick> ticks;
  constexpr pc::FarPtr kTimerSpy{0x0100, 0x1000};
  m.PlaceRoutine(kTimerSpy, [&](pc::Regs& r) {
    const bool song = m.GetVector(0x1C) == music::kTickRoutine;
    m.CallRoutine(pc::code::kBiosTimer, r);
    if (song) ticks.push_back({m.Now(), ReadLevels(*m.fm())});
  });
  m.SetVector(0x08, kTimerSpy);
  struct Edge {
    pc::Time at;
    int blackRowsOnTop;
    bool songPlays;
  };
  std::vector<Edge> edges;
  RetraceSpy spy(m);
  spy.onEdge = [&] {
    const std::uint8_t* b = m.mem().At(gfx::screen, 0);
    int black = 0;
    while (black < 200 && std::all_of(b + black * 320, b + (black + 1) * 320,
                                      [](std::uint8_t v) { return v == 0; }))
      ++black;
    edges.push_back({m.Now(), black, m.GetVector(0x1C) == music::kTickRoutine});
  };
  struct {
    bool seen = false;
    pc::Time at;
    bool songPlays = true;
    bool keyOn = true;
  } textMode;
  bool graphics = false;
  constexpr pc::FarPtr kVideoSpy{0x0200, 0x1000};
  m.PlaceRoutine(kVideoSpy, [&](pc::Regs& r) {
    if (r.ax == 0x0013) graphics = true;
    if (r.ax == 0x0003 && graphics && !textMode.seen) {
      textMode.seen = true;
      textMode.at = m.Now();
      textMode.songPlays = m.GetVector(0x1C) == music::kTickRoutine;
      textMode.keyOn = false;
      for (std::uint8_t ch = 0; ch < 9; ++ch)
        textMode.keyOn = textMode.keyOn || (m.fm()->Register(0xB0 + ch) & 0x20) != 0;
    }
    m.CallRoutine(pc::code::kBiosVideo, r);
  });
  m.SetVector(0x10, kVideoSpy);
  PressKey(m, pc::Seconds(9));  // in the line loop
  TimeLimit(m, pc::Seconds(120));

  std::string why;
  ASSERT_EQ(Run(p, why), 0) << why;
  ASSERT_TRUE(textMode.seen);

  // The closing wipe's 100 steps are the last retraces before text mode: the
  // picture shrinks to the middle, one black row more at the top each step
  // (a step blacks out what is outside the edge line the step before drew).
  // Before them, the line loop's last frame: plasma up to the top.
  std::vector<Edge> shown;
  for (const Edge& e : edges)
    if (e.at < textMode.at) shown.push_back(e);
  ASSERT_GT(shown.size(), 101u);
  const Edge* wipe = &shown[shown.size() - 100];
  const Edge& loopEnd = shown[shown.size() - 101];
  EXPECT_EQ(loopEnd.blackRowsOnTop, 0);
  for (int k = 0; k < 100; ++k) {
    ASSERT_EQ(wipe[k].blackRowsOnTop, std::max(0, k - 1)) << "wipe step " << k;
    EXPECT_TRUE(wipe[k].songPlays) << "wipe step " << k;
  }

  // The fade's steps, tick by tick of the song.
  SongAlone plain;
  std::vector<int> steps;
  for (std::size_t n = 1; n <= ticks.size(); ++n) {
    steps.push_back(FadeSteps(ticks[n - 1].levels, plain.AfterTick(n)));
    ASSERT_GE(steps.back(), 0) << "tick " << n << ": levels that no fade makes";
  }
  const auto first = static_cast<std::size_t>(
      std::find_if(steps.begin(), steps.end(), [](int s) { return s != 0; }) - steps.begin());
  ASSERT_LT(first, steps.size()) << "the music never faded";
  ASSERT_GT(first, 0u);
  EXPECT_GT(ticks[first].at, loopEnd.at) << "the fade began in the line loop";
  EXPECT_LT(ticks[first - 1].at, wipe[0].at) << "the fade began after the wipe's first step";
  int duringWipe = 0;
  for (std::size_t n = first; n < steps.size(); ++n) {
    ASSERT_EQ(steps[n], std::min<int>(static_cast<int>(n - first) + 1, 0x3F)) << "tick " << n;
    duringWipe += ticks[n].at >= wipe[0].at && ticks[n].at <= wipe[99].at;
  }
  // 100 refreshes are 1.43 s: 26 ticks of 55 ms, give or take one.
  EXPECT_GE(duringWipe, 25);
  EXPECT_FALSE(textMode.songPlays) << "the music still played at the switch to text mode";
  EXPECT_FALSE(textMode.keyOn) << "a note still sounded at the switch to text mode";
}

}  // namespace
}  // namespace intro
