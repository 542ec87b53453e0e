// The NFO viewer on the emulated PC, driven in virtual time by keys through
// the emulated keyboard: what the screen shows frame by frame (the CRTC start
// address and preset row scan, and the text at the top of the screen), chunk
// switches, the keyboard handler, the ways in and out, and the failures.
#include "viewer/scroller.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios_keyboard.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/text_file.h"
#include "pc/vga.h"
#include "program/program.h"
#include "viewer/chunk_loader.h"

namespace viewer {
namespace {

using pc::Micros;
using pc::Millis;
using pc::ScanKey;
using pc::Time;

constexpr ScanKey kEsc{0x01, false};
constexpr ScanKey kUp{0x48, false};
constexpr ScanKey kPgUp{0x49, false};
constexpr ScanKey kDown{0x50, false};
constexpr ScanKey kPgDn{0x51, false};
constexpr ScanKey kLeftShift{0x2A, false};

const Time kFrame = pc::vga_timing::FrameStart(1);

using testing_support::TempDir;

// "Line 00001" ... each ended by CR LF, 12 bytes a line.
std::string NumberedLines(int count) {
  std::string s;
  char buf[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buf, sizeof buf, "Line %05d\r\n", i);
    s += buf;
  }
  return s;
}
constexpr std::int32_t kNumberedLineBytes = 12;

// What the display shows in one frame, taken late in its active display
// (after the loads and copies of a chunk switch, before the next retrace): the position from the
// latched start address and the preset row scan, the text at the top of the screen, and the
// viewer's own state.
struct Sample {
  Time time = 0;
  int pos = 0;
  std::string top;
  int chunk = 0;
  int velocity = 0;
  bool running = false;  // the viewer's handler owns INT 09h
  bool screenMatchesBuffer = false;
  // Every line on the screen, the partly shown one at the bottom included,
  // is the file line after the one above it.
  bool linesInOrder = false;
  // The 1-based file line at the top of the screen, from the text itself.
  int TopLine() const {
    if (top.compare(0, 5, "Line ") != 0) return -1;
    return std::atoi(top.substr(5, 5).c_str());
  }
  // Scan lines from the start of the file, as seen on the screen.
  int Absolute() const { return (TopLine() - 1) * 16 + pos % 16; }
};

// A CRTC port spy that passes everything on to the VGA: the positions the
// program shows, pass by pass, as it writes them.
class CrtcSpy : public pc::PortDevice {
 public:
  struct Write {
    Time time;
    std::uint8_t index, value;
    bool interruptsEnabled;
  };
  CrtcSpy(pc::Machine& m) : m_(m), vga_(m.vga()) {}
  std::uint8_t In(std::uint16_t port) override { return vga_.In(port); }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port == pc::port::kCrtcIndex) index_ = value;
    if (port == pc::port::kCrtcData)
      writes.push_back({m_.Now(), index_, value, m_.InterruptsEnabled()});
    vga_.Out(port, value);
  }
  // One position for each write of the preset row scan.
  std::vector<std::pair<Time, int>> Positions() const {
    std::vector<std::pair<Time, int>> out;
    int hi = 0, lo = 0;
    for (const Write& w : writes) {
      if (w.index == 0x0C) hi = w.value;
      if (w.index == 0x0D) lo = w.value;
      if (w.index == 0x08) out.emplace_back(w.time, ((hi << 8 | lo) / 80) * 16 + w.value);
    }
    return out;
  }
  std::vector<Write> writes;

 private:
  pc::Machine& m_;
  pc::Vga& vga_;
  std::uint8_t index_ = 0;
};

enum class End { kReturned, kTimeLimit, kProgramExit };

class Rig {
 public:
  explicit Rig(std::optional<std::string> nfo, pc::Settings settings = {}) {
    if (nfo) {
      std::ofstream out("vellumar.nfo", std::ios::binary);
      out.write(nfo->data(), static_cast<std::streamsize>(nfo->size()));
    }
    m = std::make_unique<pc::Machine>(settings);
    p = std::make_unique<Program>(*m);
    m->rt().console().SetMirror(nullptr, false);
    m->rt().StartUp();
    spy = std::make_unique<CrtcSpy>(*m);
    m->ports().Map(pc::port::kCrtcIndex, pc::port::kCrtcData, spy.get());
  }

  void At(Time t, std::function<void()> action) { m->clock().Schedule(t, std::move(action)); }
  void Press(Time t, ScanKey k) {
    At(t, [this, k] { m->keyboard().Press(k); });
  }
  void Release(Time t, ScanKey k) {
    At(t, [this, k] { m->keyboard().Release(k); });
  }
  void Tap(Time t, ScanKey k, Time hold = Millis(60)) {
    Press(t, k);
    Release(t + hold, k);
  }

  End Run(Time limit) {
    ScheduleSample(0);
    At(limit, [this] { m->RequestStop(124, "time limit"); });
    started = m->Now();
    try {
      RunViewer(*p);
      ended = m->Now();
      return End::kReturned;
    } catch (const pc::HostStop&) {
      return End::kTimeLimit;
    } catch (const pc::ProgramExit& e) {
      exitCode = e.status();
      return End::kProgramExit;
    }
  }

  // Samples of the frames during which the viewer ran its loop.
  std::vector<Sample> Running() const {
    std::vector<Sample> out;
    for (const Sample& s : samples)
      if (s.running) out.push_back(s);
    return out;
  }
  std::vector<Sample> Between(Time from, Time to) const {
    std::vector<Sample> out;
    for (const Sample& s : Running())
      if (s.time >= from && s.time < to) out.push_back(s);
    return out;
  }
  std::string Transcript() const { return m->rt().console().transcriptText(); }
  bool TextScreenIsClear() const {
    for (std::uint32_t i = 0; i < pc::kColourTextSize; i += 2) {
      if (m->mem().Read16(pc::seg::kColourText, static_cast<std::uint16_t>(i)) != 0x0720)
        return false;
    }
    return true;
  }

  TempDir dir;
  std::unique_ptr<pc::Machine> m;
  std::unique_ptr<Program> p;
  std::unique_ptr<CrtcSpy> spy;
  std::vector<Sample> samples;
  Time started = 0, ended = 0;
  int exitCode = -1;

 private:
  void ScheduleSample(std::int64_t frame) {
    At(pc::vga_timing::FrameStart(frame) + Millis(10), [this, frame] {
      Sample s;
      s.time = m->Now();
      const std::uint16_t start = m->vga().latchedStartAddress();
      s.pos = (start / 80) * 16 + (m->vga().crtc(0x08) & 0x1F);
      const std::uint8_t* cell = m->mem().At(pc::seg::kColourText, 0) + (start % 0x4000) * 2;
      for (int c = 0; c < 80; ++c) s.top.push_back(static_cast<char>(cell[c * 2]));
      s.chunk = p->loader.chunkIndex;
      s.velocity = p->scroller.velocity;
      s.running = m->GetVector(0x09) == kKeyboardHandlerAddress;
      s.linesInOrder = true;
      const int shown = (s.pos % 16) != 0 ? 26 : 25;
      for (int row = 1; row < shown && s.linesInOrder; ++row) {
        const std::uint8_t* line = cell + row * 160;
        char text[11];
        for (int c = 0; c < 10; ++c) text[c] = static_cast<char>(line[c * 2]);
        text[10] = 0;
        char want[32];
        std::snprintf(want, sizeof want, "Line %05d", s.TopLine() + row);
        s.linesInOrder = std::string(text) == want;
      }
      if (s.running) {
        s.screenMatchesBuffer = std::memcmp(m->mem().At(pc::seg::kColourText, 0),
                                            m->mem().At(p->loader.textBuffer), 32000) == 0;
      }
      samples.push_back(std::move(s));
      ScheduleSample(frame + 1);
    });
  }
};

std::vector<int> Deltas(const std::vector<Sample>& s) {
  std::vector<int> d;
  for (std::size_t i = 1; i < s.size(); ++i) d.push_back(s[i].Absolute() - s[i - 1].Absolute());
  return d;
}

// Every frame shows consecutive lines of the file, never a position past
// 2800, and the view moves by at most 5 scan lines a frame, chunk switches
// included.
void ExpectConsistentView(const std::vector<Sample>& run) {
  for (const Sample& s : run) {
    ASSERT_TRUE(s.linesInOrder) << "at " << s.time << ": " << s.top;
    ASSERT_LE(s.pos, 2800) << "at " << s.time;
  }
  for (int d : Deltas(run)) ASSERT_LE(std::abs(d), 5);
}

TEST(Scroller, PgDnRunsThroughEveryChunkToTheEndAndPgUpBackToTheStart) {
  // 600 lines: chunks of lines 1..200, 176..375, 351..550, 526..600.
  Rig r(NumberedLines(600));
  r.Tap(Millis(500), kPgDn);
  r.Tap(Millis(40000), kPgUp);
  r.Tap(Millis(80000), kEsc);
  ASSERT_EQ(r.Run(Millis(90000)), End::kReturned);

  const auto down = r.Between(0, Millis(40000));
  const auto up = r.Between(Millis(40000) + 2 * kFrame, Millis(80000));
  ASSERT_FALSE(down.empty());
  ExpectConsistentView(r.Running());
  for (int d : Deltas(down)) ASSERT_GE(d, 0);
  for (int d : Deltas(up)) ASSERT_LE(d, 0);
  std::vector<int> chunksDown;
  for (const Sample& s : down)
    if (chunksDown.empty() || chunksDown.back() != s.chunk) chunksDown.push_back(s.chunk);
  EXPECT_EQ(chunksDown, (std::vector<int>{1, 2, 3, 4}));

  // At the end: line 576 at the top, line 600 at the bottom, at rest against
  // the clamp with the key still acting.
  const Sample& end = down.back();
  EXPECT_EQ(end.chunk, 4);
  EXPECT_EQ(end.pos, 75 * 16 - 400);
  EXPECT_EQ(end.TopLine(), 576);
  EXPECT_EQ(end.velocity, 50);
  EXPECT_TRUE(end.screenMatchesBuffer);
  const auto reached = std::find_if(down.begin(), down.end(),
                                    [](const Sample& s) { return s.Absolute() == 575 * 16; });
  ASSERT_NE(reached, down.end());
  EXPECT_LT(reached->time, Millis(39000));

  const Sample& top = up.back();
  EXPECT_EQ(top.chunk, 1);
  EXPECT_EQ(top.pos, 0);
  EXPECT_EQ(top.TopLine(), 1);
  EXPECT_EQ(top.velocity, -50);
  EXPECT_TRUE(top.screenMatchesBuffer);
  // The chunks' starts are the first bytes of lines 1, 176, 351, 526.
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(r.p->loader.chunkStart[static_cast<std::size_t>(k)],
              (k - 1) * 175 * kNumberedLineBytes);
  }
  // The file's bytes went only to the emulated text memory.
  EXPECT_EQ(r.Transcript(), "");
}

TEST(Scroller, A201LineFileSwitchesAt2800ToASecondChunkOf16MoreScanLines) {
  Rig r(NumberedLines(201));
  r.Tap(Millis(500), kPgDn);
  r.Tap(Millis(15000), kEsc);
  ASSERT_EQ(r.Run(Millis(20000)), End::kReturned);
  const auto run = r.Running();
  ExpectConsistentView(run);
  const auto first2 =
      std::find_if(run.begin(), run.end(), [](const Sample& s) { return s.chunk == 2; });
  ASSERT_NE(first2, run.end());
  ASSERT_NE(first2, run.begin());
  // The last frame of chunk 1 is one scan line before the switch point; the
  // first of chunk 2 shows position 0 with the same line 176 at the top.
  EXPECT_EQ(std::prev(first2)->chunk, 1);
  EXPECT_EQ(std::prev(first2)->pos, 2799);
  EXPECT_EQ(first2->pos, 0);
  EXPECT_EQ(first2->TopLine(), 176);
  for (auto it = first2; it != run.end(); ++it) {
    ASSERT_EQ(it->chunk, 2);
    ASSERT_LE(it->pos, 16);
  }
  EXPECT_EQ(run.back().pos, 16);
  EXPECT_EQ(run.back().TopLine(), 177);
  EXPECT_TRUE(run.back().screenMatchesBuffer);
  EXPECT_EQ(r.p->loader.chunkStart[2], 175 * kNumberedLineBytes);
}

TEST(Scroller, A200LineFileIsOneChunkAndStopsWithLine200AtTheBottom) {
  Rig r(NumberedLines(200));
  r.Tap(Millis(500), kPgDn);
  r.Tap(Millis(15000), kEsc);
  ASSERT_EQ(r.Run(Millis(20000)), End::kReturned);
  const auto run = r.Running();
  ExpectConsistentView(run);
  for (int d : Deltas(run)) ASSERT_GE(d, 0);
  for (const Sample& s : run) ASSERT_EQ(s.chunk, 1);
  EXPECT_EQ(run.back().pos, 2800);
  EXPECT_EQ(run.back().TopLine(), 176);
}

struct TapCase {
  const char* name;
  ScanKey key;
  Time hold;
  int peakVelocity;
};

class Taps : public ::testing::TestWithParam<TapCase> {};

TEST_P(Taps, ShortPressesMoveNothing) {
  const TapCase& c = GetParam();
  Rig r(NumberedLines(600));
  // Pressed early in a frame, well away from the loop's look at the retrace.
  const Time at = pc::vga_timing::FrameStart(40) + Millis(1);
  r.Tap(at, c.key, c.hold);
  r.Tap(Millis(3000), kEsc);
  ASSERT_EQ(r.Run(Millis(4000)), End::kReturned);
  const auto run = r.Between(0, Millis(3000));
  int peak = 0;
  for (const Sample& s : run) {
    ASSERT_EQ(s.pos, 0) << "at " << s.time;
    peak = std::max(peak, std::abs(s.velocity));
  }
  EXPECT_EQ(peak, c.peakVelocity);
  EXPECT_EQ(run.back().velocity, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scroller, Taps,
    ::testing::Values(TapCase{"DownLiftsVelocityTo5", kDown, Millis(60), 5},
                      TapCase{"UpAtTheTop", kUp, Millis(60), 5},
                      TapCase{"DownWithinOneFrameIsNotSeen", kDown, Millis(1), 0},
                      TapCase{"PgDnWithinOneFrameIsNotSeen", kPgDn, Millis(1), 0}),
    [](const auto& info) { return std::string(info.param.name); });

class HeldDown : public ::testing::TestWithParam<bool> {};

TEST_P(HeldDown, StartsMovingTenFramesAfterTheFirstRepeatAndReachesFullSpeedFortyLater) {
  const ScanKey down{0x50, GetParam()};  // keypad or grey Down: the same
  Rig r(NumberedLines(600));
  const Time press = pc::vga_timing::FrameStart(35) + Millis(3);
  r.Press(press, down);
  r.Release(press + Millis(2500), down);
  r.Tap(Millis(6000), kEsc);
  ASSERT_EQ(r.Run(Millis(7000)), End::kReturned);
  const auto run = r.Between(0, Millis(6000));
  ExpectConsistentView(run);
  const std::vector<int> d = Deltas(run);
  const auto firstMove = std::find_if(d.begin(), d.end(), [](int x) { return x != 0; });
  ASSERT_NE(firstMove, d.end());
  const Time moved = run[static_cast<std::size_t>(firstMove - d.begin()) + 1].time;
  EXPECT_GE(moved, press + Millis(250) + 9 * kFrame);
  EXPECT_LE(moved, press + Millis(250) + 11 * kFrame + Millis(5));
  // One more tenth of a scan line per frame up to 5 scan lines a frame.
  std::vector<int> expect;
  for (int v = 10; v < 50; ++v) expect.push_back(v / 10);
  ASSERT_GE(d.end() - firstMove, 60);
  EXPECT_EQ(std::vector<int>(firstMove, firstMove + 40), expect);
  EXPECT_EQ(*(firstMove + 40), 5);
  // After the release: 5 more frames at full speed at most, then the decay
  // by 5 a frame brings it to rest.
  std::vector<int> tail(d.end() - 20, d.end());
  EXPECT_EQ(std::count(tail.begin(), tail.end(), 0), 20);
  const auto lastFive = std::find(d.rbegin(), d.rend(), 5);
  ASSERT_NE(lastFive, d.rend());
  EXPECT_EQ(std::vector<int>(lastFive.base(), lastFive.base() + 9),
            (std::vector<int>{4, 4, 3, 3, 2, 2, 1, 1, 0}));
  EXPECT_EQ(run.back().velocity, 0);
}

INSTANTIATE_TEST_SUITE_P(Scroller, HeldDown, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Grey" : "Keypad"; });

TEST(Scroller, AnotherKeyEndsAPgDnRunAndTheVelocityDecaysAfterFiveFrames) {
  Rig r(NumberedLines(600));
  r.Tap(Millis(500), kPgDn);
  const Time shift = pc::vga_timing::FrameStart(180) + Millis(11);
  r.Tap(shift, kLeftShift);
  r.Tap(Millis(5000), kEsc);
  ASSERT_EQ(r.Run(Millis(6000)), End::kReturned);
  std::vector<int> v;
  for (const Sample& s : r.Between(shift, Millis(5000))) v.push_back(s.velocity);
  ASSERT_GE(v.size(), 20u);
  std::vector<int> expect = {50, 50, 50, 50, 50};
  for (int x = 45; x >= 0; x -= 5) expect.push_back(x);
  EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 15), expect);
  EXPECT_EQ(std::count(v.begin() + 15, v.end(), 0), static_cast<long>(v.size() - 15));
}

TEST(Scroller, ASmallVelocityAlternatesAcrossZeroAndMovesNothing) {
  Rig r(NumberedLines(600));
  r.Press(Millis(500), kDown);
  r.Release(Millis(1500), kDown);
  const Time poke = pc::vga_timing::FrameStart(200) + Millis(11);
  r.At(poke, [&r] { r.p->scroller.velocity = 3; });
  r.Tap(Millis(4000), kEsc);
  ASSERT_EQ(r.Run(Millis(5000)), End::kReturned);
  const auto after = r.Between(poke, Millis(4000));
  ASSERT_GE(after.size(), 20u);
  EXPECT_GT(after.front().pos, 0);
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].velocity, i % 2 == 0 ? -2 : 3) << i;
    EXPECT_EQ(after[i].Absolute(), after.front().Absolute()) << i;
  }
}

TEST(Scroller, AViewComingToRestOnASwitchPointSwitchesBackOnceAndSettles) {
  Rig r(NumberedLines(600));
  r.Tap(Millis(500), kPgDn);
  r.Tap(pc::vga_timing::FrameStart(770) + Millis(11), kLeftShift);  // in chunk 2: stop
  // One scan line below the switch point, moving up by 1 and slowing down:
  // the backward switch lands on 2800 of chunk 1, the next step is 0 and the
  // forward switch brings the view back to 0 of chunk 2, where it rests.
  const Time poke = pc::vga_timing::FrameStart(900) + Millis(11);
  r.At(poke, [&r] {
    r.p->scroller.scrollPos = 1;
    r.p->scroller.velocity = -15;
    r.p->scroller.repeatCount = 0;
  });
  const Time esc = pc::vga_timing::FrameStart(1000) + Millis(11);
  r.Tap(esc, kEsc);
  ASSERT_EQ(r.Run(Millis(20000)), End::kReturned);
  // The first frame after the poke still shows the pass before it.
  const auto after = r.Between(poke + kFrame, esc);
  ASSERT_GE(after.size(), 90u);
  ASSERT_EQ(r.Between(poke - Millis(100), poke).back().chunk, 2);
  std::vector<int> chunks;
  for (const Sample& s : after) {
    ASSERT_EQ(s.TopLine(), 176) << "at " << s.time;  // the same lines all along
    ASSERT_EQ(s.pos % 16, 0) << "at " << s.time;
    if (chunks.empty() || chunks.back() != s.chunk) chunks.push_back(s.chunk);
  }
  EXPECT_EQ(chunks, (std::vector<int>{1, 2}));
  EXPECT_EQ(after.back().pos, 0);
  EXPECT_TRUE(after.back().screenMatchesBuffer);
  // At rest: one pass, one preset row scan write, a frame.
  int writes = 0;
  for (const auto& [time, pos] : r.spy->Positions())
    if (time > esc - 30 * kFrame && time < esc) ++writes;
  EXPECT_EQ(writes, 30);
}

TEST(Scroller, EscWhileMovingEndsAfterThatPassAndPutsEverythingBack) {
  Rig r(NumberedLines(600));
  // The typematic call must find INT 09h still the BIOS's: the handler is
  // installed last.
  pc::FarPtr keyboardAtTypematic{};
  const pc::FarPtr wrap{0x0200, 0x2000};
  r.m->PlaceRoutine(wrap, [&r, &keyboardAtTypematic](pc::Regs& regs) {
    if (regs.ax == 0x0305) keyboardAtTypematic = r.m->GetVector(0x09);
    r.m->CallRoutine(pc::code::kBiosKeyService, regs);
  });
  r.m->SetVector(0x16, wrap);
  bool handlerPlaced = false;
  Time typematicDelay = 0, typematicPeriod = 0;
  r.At(Millis(1000), [&] {
    handlerPlaced = r.m->HasRoutine(r.m->GetVector(0x09));
    typematicDelay = r.m->keyboard().typematicDelay();
    typematicPeriod = r.m->keyboard().typematicPeriod();
  });
  // Down held until just before Esc: the view moves at full speed.
  const Time esc = pc::vga_timing::FrameStart(143) + Millis(8);
  r.Press(Millis(500), kDown);
  r.Release(esc - Millis(1), kDown);
  r.Press(esc, kEsc);
  ASSERT_EQ(r.Run(Millis(5000)), End::kReturned);

  EXPECT_EQ(keyboardAtTypematic, pc::code::kBiosKeyboard);
  EXPECT_TRUE(handlerPlaced);
  EXPECT_EQ(typematicDelay, Millis(250));
  EXPECT_NEAR(static_cast<double>(typematicPeriod), 1e12 / 30, 1e9);
  // The pass that took Esc still made its step of 5 scan lines.
  const auto passes = r.spy->Positions();
  ASSERT_GE(passes.size(), 3u);
  const auto last = passes.end() - 1;
  EXPECT_GT(last->first, esc);
  EXPECT_LT((last - 1)->first, esc + kFrame);
  EXPECT_EQ(last->second - (last - 1)->second, 5);
  EXPECT_LT(r.ended, esc + 2 * kFrame);
  // Ended: mode 3, a clear screen at start 0, the cursor at column 1, row 25,
  // INT 09h the BIOS's again, the file closed, no key in the BIOS buffer.
  EXPECT_EQ(r.m->vga().mode(), pc::Vga::kModeText);
  EXPECT_TRUE(r.TextScreenIsClear());
  EXPECT_EQ(r.m->vga().crtc(0x0C), 0);
  EXPECT_EQ(r.m->vga().crtc(0x0D), 0);
  EXPECT_EQ(r.m->vga().crtc(0x08), 0);
  EXPECT_EQ(r.m->rt().console().WhereX(), 1);
  EXPECT_EQ(r.m->rt().console().WhereY(), 25);
  EXPECT_EQ(r.m->GetVector(0x09), pc::code::kBiosKeyboard);
  EXPECT_EQ(r.p->loader.nfoFile.mode, pc::TextRec::kClosed);
  EXPECT_EQ(r.m->biosKeyboard().waiting(), 0);
  // The typematic setting stays; the viewer's exit procedure is gone, so the
  // program's end later leaves INT 09h alone.
  EXPECT_EQ(r.m->keyboard().typematicDelay(), Millis(250));
  const pc::FarPtr later{0x0300, 0x2000};
  r.m->SetVector(0x09, later);
  EXPECT_THROW(r.m->rt().Halt(0), pc::ProgramExit);
  EXPECT_EQ(r.m->GetVector(0x09), later);
}

TEST(Scroller, AReadErrorAtAChunkSwitchPutsTheKeyboardBackBeforeTheErrorExit) {
  pc::Settings s;
  s.readFaultOffset = 259 * kNumberedLineBytes;  // in line 260: chunk 2
  s.readFaultCode = 30;
  Rig r(NumberedLines(600), s);
  r.Tap(Millis(500), kPgDn);
  ASSERT_EQ(r.Run(Millis(20000)), End::kProgramExit);
  EXPECT_EQ(r.exitCode, 30);
  EXPECT_EQ(r.m->GetVector(0x09), pc::code::kBiosKeyboard);
  const std::string out = r.Transcript();
  EXPECT_TRUE(out == "Runtime error 30 at 0E52:00A4.\r\n" ||
              out == "Runtime error 30 at 0E52:00C9.\r\n")
      << out;
  EXPECT_EQ(r.p->loader.chunkIndex, 2);
}

TEST(Scroller, WithoutVgaTheMessageStaysFiveSecondsAndNothingIsTouched) {
  pc::Settings s;
  s.vga = false;
  Rig r(NumberedLines(50), s);
  const std::uint32_t freeBefore = r.m->rt().heap().MaxAvail();
  const Time delayBefore = r.m->keyboard().typematicDelay();
  ASSERT_EQ(r.Run(Millis(20000)), End::kReturned);
  EXPECT_EQ(r.Transcript(), "Sorry... you need a VGA to run this scroller...\r\n");
  EXPECT_GE(r.ended - r.started, Millis(5000));
  EXPECT_LT(r.ended - r.started, Millis(5010));
  EXPECT_EQ(r.m->GetVector(0x09), pc::code::kBiosKeyboard);
  EXPECT_EQ(r.m->keyboard().typematicDelay(), delayBefore);
  EXPECT_EQ(r.m->rt().heap().MaxAvail(), freeBefore);
  EXPECT_EQ(r.p->loader.nfoFile.mode, pc::TextRec::kClosed);
}

struct MemoryCase {
  const char* name;
  std::uint32_t kb;
  std::uint32_t taken;  // bytes taken from the heap before the viewer
  bool runs;
};

class Memory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(Memory, BelowTheLargestBlockOf65535BytesTheViewerSaysSoAndReturns) {
  const MemoryCase& c = GetParam();
  pc::Settings s;
  s.memoryKB = c.kb;
  Rig r(NumberedLines(50), s);
  if (c.taken > 0) r.m->rt().heap().GetMem(c.taken, {0x0001, 0x0001});
  const Time delayBefore = r.m->keyboard().typematicDelay();
  r.Tap(Millis(1000), kEsc);
  ASSERT_EQ(r.Run(Millis(3000)), End::kReturned);
  EXPECT_EQ(r.m->vga().mode(), pc::Vga::kModeText);
  if (c.runs) {
    EXPECT_EQ(r.Transcript(), "");
    EXPECT_GT(r.ended, Millis(1000));
  } else {
    EXPECT_EQ(r.Transcript(), "Ops... not enought memory :-(( Try to unload some programs...\r\n");
    EXPECT_LT(r.ended - r.started, Millis(1));  // no wait
    EXPECT_EQ(r.m->GetVector(0x09), pc::code::kBiosKeyboard);
    EXPECT_EQ(r.m->keyboard().typematicDelay(), delayBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Scroller, Memory,
                         ::testing::Values(MemoryCase{"Sixty", 60, 0, false},
                                           MemoryCase{"JustBelow", 64, 8, false},
                                           MemoryCase{"JustEnough", 64, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scroller, WithoutTheFileTheViewerReturnsSilentlyToAnEmptyScreen) {
  Rig r(std::nullopt);
  const std::uint32_t freeBefore = r.m->rt().heap().MaxAvail();
  const Time delayBefore = r.m->keyboard().typematicDelay();
  ASSERT_EQ(r.Run(Millis(3000)), End::kReturned);
  EXPECT_EQ(r.Transcript(), "");
  EXPECT_LT(r.ended - r.started, Millis(1));
  EXPECT_EQ(r.m->vga().mode(), pc::Vga::kModeText);
  EXPECT_TRUE(r.TextScreenIsClear());
  EXPECT_EQ(r.m->rt().heap().MaxAvail(), freeBefore - kTextBufferBytes);  // stays allocated
  EXPECT_EQ(r.m->GetVector(0x09), pc::code::kBiosKeyboard);
  EXPECT_EQ(r.m->keyboard().typematicDelay(), delayBefore);
  EXPECT_EQ(r.m->rt().inOutRes(), 0);
}

// The time from the loader's first seek to the end of its work, for the NFO
// in the current directory: the file opened and the buffer made as the
// viewer makes them, the load run on its own and the clock settled after it.
Time LoadWork() {
  pc::Machine m;
  Program p(m);
  m.rt().console().SetMirror(nullptr, false);
  m.rt().StartUp();
  ChunkLoader& l = p.loader;
  l.textBuffer = m.rt().heap().GetMem(kTextBufferBytes, {});
  m.rt().files().Assign(l.nfoFile, "vellumar.nfo");
  m.rt().files().Reset(l.nfoFile);
  EXPECT_EQ(m.rt().IoResult(), 0);
  l.chunkIndex = 1;
  m.Step();
  const Time start = m.Now();
  LoadNfoChunk(p, 0);
  m.Step();
  return m.Now() - start;
}

// The first seek of the loader (INT 21h, AX = 4200h), passed on to DOS.
class SeekWatch {
 public:
  explicit SeekWatch(pc::Machine& m) : m_(m), dos_(m.GetVector(0x21)) {
    m.PlaceRoutine(kAt, [this](pc::Regs& r) {
      if (r.ax == 0x4200 && !seen) {
        seen = true;
        at = m_.Now();
      }
      m_.CallRoutine(dos_, r);
    });
    m.SetVector(0x21, kAt);
  }
  bool seen = false;
  Time at = 0;

 private:
  static constexpr pc::FarPtr kAt{0x0200, 0x1000};
  pc::Machine& m_;
  pc::FarPtr dos_;
};

TEST(Scroller, TheFirstScreenShowsOnlyOnceTheLoadOfItsChunkIsDone) {
  // A line of 3 MiB of NUL bytes after the first three: the loader reads
  // through all of it (NULs are dropped), some 90 ms of work that touches
  // no port. The screen keeps what it showed until that work is done.
  Rig r(NumberedLines(3) + std::string(3 << 20, '\0') + "\r\n");
  SeekWatch seek(*r.m);
  std::vector<std::pair<Time, std::string>> tops;  // each scan-out's first text line
  struct TopLine : pc::FrameSink {
    Rig& r;
    std::vector<std::pair<Time, std::string>>& tops;
    TopLine(Rig& rig, std::vector<std::pair<Time, std::string>>& t) : r(rig), tops(t) {}
    void OnFrame(const pc::Frame& f) override {
      std::string top;
      for (int c = 0; c < 80; ++c)
        top.push_back(static_cast<char>(
            r.m->mem().Read8(pc::seg::kColourText, static_cast<std::uint16_t>(c * 2))));
      tops.emplace_back(f.time, top);
    }
  } sink(r, tops);
  r.m->vga().SetFrameSink(&sink);
  ASSERT_EQ(r.Run(Millis(1000)), End::kTimeLimit);
  ASSERT_TRUE(seek.seen);
  const Time done = seek.at + LoadWork();

  int during = 0;
  std::optional<Time> first;
  for (const auto& [t, top] : tops) {
    if (t <= seek.at) continue;
    const bool shows = top.compare(0, 10, "Line 00001") == 0;
    if (t < done - Micros(50)) {
      ++during;
      EXPECT_FALSE(shows) << "frame at " << t << ", " << (done - t) / pc::kPicosPerMicro
                          << " us before the load is done";
    } else if (shows && !first) {
      first = t;
    }
  }
  EXPECT_GE(during, 5) << "the load spans several frames";
  ASSERT_TRUE(first.has_value());
  EXPECT_LT(*first, done + kFrame + Micros(50)) << "the first frame after the load shows it";
}

TEST(Scroller, AShortFileStaysAtTheTop) {
  // 10 lines: the end-of-text limit is negative; Down and PgDn hold it at 0.
  Rig r(NumberedLines(10));
  r.Press(Millis(500), kDown);
  r.Release(Millis(1500), kDown);
  r.Tap(Millis(2000), kPgDn);
  r.Tap(Millis(3000), kPgUp);
  r.Tap(Millis(4000), kEsc);
  ASSERT_EQ(r.Run(Millis(5000)), End::kReturned);
  const auto run = r.Running();
  ASSERT_FALSE(run.empty());
  for (const Sample& s : run) {
    ASSERT_EQ(s.pos, 0) << "at " << s.time;
    ASSERT_EQ(s.chunk, 1);
  }
  // The lines after the text show the buffer's fill.
  const std::uint8_t* line10 = r.p->pc.mem().At(r.p->loader.textBuffer) + 10 * 160;
  EXPECT_EQ(line10[0], 0x23);
  EXPECT_EQ(line10[1], 0x23);
}

TEST(Scroller, TheViewStopsAtTheEndOfChunk100) {
  // 17,600 lines: more than the 100 chunks reach (17,525 lines).
  Rig r(NumberedLines(17600));
  r.Tap(Millis(500), kPgDn);
  int chunk = 0, pos = 0, velocity = 0;
  std::string top;
  const Time look = Millis(1000000);
  r.At(look, [&] {
    chunk = r.p->loader.chunkIndex;
    pos = r.p->scroller.scrollPos;
    velocity = r.p->scroller.velocity;
  });
  r.Tap(look + Millis(10), kEsc);
  ASSERT_EQ(r.Run(look + Millis(1000)), End::kReturned);
  EXPECT_EQ(chunk, 100);
  EXPECT_EQ(pos, 2800);
  EXPECT_GT(velocity, 9);  // the brake holds it there, against the clamp
  EXPECT_FALSE(r.p->loader.atFileEnd);
  EXPECT_EQ(r.p->loader.chunkStart[100], 99 * 175 * kNumberedLineBytes);
  // The last frames showed line 17,501 at the top: the end of chunk 100.
  const auto run = r.Between(look - Millis(1000), look);
  ASSERT_FALSE(run.empty());
  for (const Sample& s : run) {
    ASSERT_EQ(s.TopLine(), 17501);
    ASSERT_EQ(s.pos, 2800);
  }
  // Nothing was written past the 32 KiB text window.
  const std::uint8_t* past = r.m->mem().At(pc::seg::kColourText, 0) + pc::kColourTextSize;
  EXPECT_TRUE(std::all_of(past, past + 0x4000, [](std::uint8_t b) { return b == 0; }));
}

// --- The routines on their own ------------------------------------------

TEST(SetScrollPosition, WritesTheStartAddressOutsideTheRetraceAndThePresetRowScanInIt) {
  pc::Machine m;
  Program p(m);
  CrtcSpy spy(m);
  m.ports().Map(pc::port::kCrtcIndex, pc::port::kCrtcData, &spy);
  using namespace pc::vga_timing;
  auto inRetrace = [](Time t) {
    const std::int64_t line = (DotAt(t) % kDotsPerFrame) / kDotsPerLine;
    return line >= kSyncStartLine && line < kSyncStartLine + kSyncLines;
  };
  struct Call {
    std::int16_t pos;
    Time at;  // a call in the middle of a frame, or inside a retrace
  };
  const Time retrace3 = DotTime(3 * kDotsPerFrame + kSyncStartLine * kDotsPerLine);
  for (const Call c : {Call{0, FrameStart(1) + Millis(2)}, Call{15, FrameStart(2)},
                       Call{16, retrace3 + pc::Micros(10)}, Call{1234, FrameStart(6)},
                       Call{2800, FrameStart(8) + Millis(13)}}) {
    m.RunUntil(c.at);
    spy.writes.clear();
    SetScrollPosition(p, c.pos);
    ASSERT_EQ(spy.writes.size(), 3u);
    const std::uint16_t start = static_cast<std::uint16_t>((c.pos / 16) * 80);
    EXPECT_EQ(spy.writes[0].index, 0x0C);
    EXPECT_EQ(spy.writes[0].value, start >> 8);
    EXPECT_EQ(spy.writes[1].index, 0x0D);
    EXPECT_EQ(spy.writes[1].value, start & 0xFF);
    EXPECT_EQ(spy.writes[2].index, 0x08);
    EXPECT_EQ(spy.writes[2].value, c.pos % 16);
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(spy.writes[static_cast<std::size_t>(i)].interruptsEnabled);
      EXPECT_FALSE(inRetrace(spy.writes[static_cast<std::size_t>(i)].time)) << c.pos;
    }
    EXPECT_TRUE(inRetrace(spy.writes[2].time)) << c.pos;
    EXPECT_TRUE(m.InterruptsEnabled());
    // Returns at the start of the retrace that follows the start address.
    EXPECT_LT(m.Now() - spy.writes[2].time, pc::Micros(5));
    const Time retraceStart =
        DotTime((DotAt(m.Now()) / kDotsPerFrame) * kDotsPerFrame + kSyncStartLine * kDotsPerLine);
    EXPECT_LT(m.Now() - retraceStart, pc::Micros(10)) << c.pos;
    EXPECT_LT(spy.writes[0].time, retraceStart);
    EXPECT_GT(spy.writes[0].time, retraceStart - kFrame);
  }
}

// Stands in for the keyboard controller's ports and the interrupt controller.
class PortScript : public pc::PortDevice {
 public:
  std::uint8_t data = 0, control = 0x4C;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> outs;
  std::uint8_t In(std::uint16_t port) override {
    return port == pc::port::kKeyboardData ? data : control;
  }
  void Out(std::uint16_t port, std::uint8_t value) override { outs.emplace_back(port, value); }
};

TEST(KeyboardHandler, StoresMakeCodesClearsOnBreakAndPrefixAndAcknowledges) {
  pc::Machine m;
  Program p(m);
  PortScript ports;
  m.ports().Map(pc::port::kKeyboardData, pc::port::kKeyboardControl, &ports);
  m.ports().Map(pc::port::kPicCommand, pc::port::kPicCommand, &ports);
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases = {
      {0x50, 0x50}, {0xD0, 0x00}, {0x01, 0x01}, {0xE0, 0x00},
      {0x51, 0x51}, {0xE1, 0x00}, {0x7F, 0x7F}, {0x80, 0x00}};
  for (const auto& [byte, stored] : cases) {
    p.scroller.lastScanCode = 0x33;
    ports.data = byte;
    ports.outs.clear();
    KeyboardHandler(p);
    EXPECT_EQ(p.scroller.lastScanCode, stored) << int{byte};
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expect = {
        {pc::port::kKeyboardControl, 0xCC},
        {pc::port::kKeyboardControl, 0x4C},
        {pc::port::kPicCommand, 0x20}};
    EXPECT_EQ(ports.outs, expect);
  }
}

TEST(CopyScreenful, MovesOneScreenfulOfTheBufferIntoTextMemory) {
  pc::Machine m;
  Program p(m);
  p.loader.textBuffer = m.rt().heap().GetMem(kTextBufferBytes, {0x0001, 0x0001});
  std::uint8_t* buf = m.mem().At(p.loader.textBuffer);
  for (std::uint32_t i = 0; i < kTextBufferBytes; ++i) buf[i] = static_cast<std::uint8_t>(i % 251);
  std::uint8_t* text = m.mem().At(pc::seg::kColourText, 0);
  std::fill(text, text + 0x10000, 0xEE);
  CopyScreenful(p, 7, 0);
  CopyScreenful(p, 0, 7);
  CopyScreenful(p, 3, 8);
  EXPECT_TRUE(std::equal(text + 7 * 4000, text + 8 * 4000, buf));
  EXPECT_TRUE(std::equal(text, text + 4000, buf + 7 * 4000));
  EXPECT_TRUE(std::equal(text + 3 * 4000, text + 4 * 4000, buf + 8 * 4000));
  EXPECT_TRUE(std::all_of(text + 4000, text + 3 * 4000, [](std::uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(std::all_of(text + 32000, text + 0x10000, [](std::uint8_t b) { return b == 0xEE; }));
}

}  // namespace
}  // namespace viewer
