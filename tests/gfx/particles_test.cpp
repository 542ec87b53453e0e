// The particle text: the start circle, the record pool, the birth of one
// particle per lit glyph pixel with the walk along the circle, the ring of
// slots with its bar frames, the flight in 64 exact steps and the landing on
// the text page, and the keystroke that stops the spawning.
#include "gfx/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/big_font.h"
#include "gfx/plasma.h"
#include "gfx/vga_layer.h"
#include "pc/bios_keyboard.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/vga.h"
#include "program/program.h"

namespace gfx {
namespace {

// The state the graphics start-up leaves: the layer, both pages (work page
// first), the bar positions, the plasma tables; then the particles.
struct Rig {
  // Neither InitPlasma nor InitParticles runs here, so a test that uses the rig directly can first
  // fill the free memory or choose a smaller machine.
  explicit Rig(pc::Settings settings = {}) : m(std::move(settings)) {
    InitVgaLayer(p);
    AllocWorkPage(p);
    p.graphics.textPagePtr = m.rt().heap().GetMem(kPageBytes, {});
    p.graphics.textPage = p.graphics.textPagePtr.segment;
    FillPage(p, p.graphics.textPage, 0);
    // Gives 70, 90 and so on up to 230.
    for (int i = 1; i <= 9; ++i) p.graphics.barX[i] = static_cast<std::int16_t>((i - 1) * 20 + 70);
  }
  // Pages are 320 bytes to a row. The last pixel (319, 199) is at offset 63999, which still fits
  // 16 bits.
  std::uint8_t Pixel(std::uint16_t page, int x, int y) {
    return *m.mem().At(page, static_cast<std::uint16_t>(y * 320 + x));
  }
  void SetPixel(std::uint16_t page, int x, int y, std::uint8_t v) {
    *m.mem().At(page, static_cast<std::uint16_t>(y * 320 + x)) = v;
  }
  // Must stay ahead of p: members are built in the order of declaration, and p is built from m.
  pc::Machine m;
  Program p{m};
};

class ParticlesTest : public ::testing::Test {
 protected:
  // The plasma tables are needed by the tests that let the spawning draw real bar frames.
  void SetUp() override {
    InitPlasma(p);
    InitParticles(p);
  }
  Rig rig;
  Program& p = rig.p;
  pc::Machine& m = rig.m;
};

// Column and row count from 1 to 16 as in GlyphPixel; v is the pixel's colour, never 0.
struct LitPixel {
  int c, r;
  std::uint8_t v;
};
// The glyph's lit pixels in the order the spawning takes them: row by row.
std::vector<LitPixel> LitPixels(char ch) {
  std::vector<LitPixel> out;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) {
      const std::uint8_t v =
          data::GlyphPixel(ch, static_cast<std::size_t>(c), static_cast<std::size_t>(r));
      if (v != 0) out.push_back({c, r, v});
    }
  }
  return out;
}

// Kept at file scope because the frame callback receives nothing but the program. A test that
// reads them must clear them before it spawns.
int framesShown = 0;
std::vector<std::uint16_t> frameSlots;
// Stands in for the real bar frame. At the call spawnSlot still names the slot just filled, so the
// newborn can be read through it.
void CountFrame(Program& p) {
  ++framesShown;
  frameSlots.push_back(p.particles.spawnSlot);
  // Shown before the step: the newborn has all its steps still to go.
  EXPECT_EQ(ReadParticle(p, p.particles.spawnSlot).stepsLeft, 64);
}
// For tests about the particles alone: no frame is drawn, so the work page keeps its contents.
void NoFrame(Program&) {}

// Compares the whole record, so a change to any field shows.
bool SameRecord(const Particle& a, const Particle& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The values fit x = 150 cos(i / 50) and y = 90 sin(i / 50), rounded to the nearest whole number.
// For i = 100 that is -62.4 and 81.8, hence (-62, 82).
TEST(ParticleCircle, TablesMatchTheFormulaAtTheCheckValues) {
  Rig rig;
  InitParticles(rig.p);
  struct Case {
    int i, x, y;
  };
  const Case cases[] = {{1, 150, 2},     {2, 150, 4},    {39, 107, 63},  {78, 2, 90},
                        {79, -1, 90},    {100, -62, 82}, {157, -150, 0}, {158, -150, -2},
                        {200, -98, -68}, {236, 1, -90},  {250, 43, -86}, {300, 144, -25},
                        {313, 150, -2},  {314, 150, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(rig.p.particles.circleX[static_cast<std::size_t>(c.i)], c.x);
    EXPECT_EQ(rig.p.particles.circleY[static_cast<std::size_t>(c.i)], c.y);
  }
}

TEST(ParticleInit, ClearsTheWorkPageAndOnlyTheInFlightByteOfEveryRecord) {
  Rig rig;
  pc::Heap& heap = rig.m.rt().heap();
  // Whatever lies in the free memory: the pool must not be assumed clean.
  const std::uint32_t freeStart = rig.p.graphics.textPagePtr.Linear() + kPageBytes;
  // The text page was the last block allocated, so the memory from its end up to the heap's end is
  // free and the pool will come out of it. The 0xFF bytes later tell the fields that were written
  // from those left alone.
  std::memset(rig.m.mem().Linear(freeStart), 0xFF, pc::Heap::kEnd - freeStart);
  FillPage(rig.p, rig.p.vgaLayer.workPage, 0x5A);
  const std::uint32_t before = heap.MemAvail();

  InitParticles(rig.p);

  const ParticleText& t = rig.p.particles;
  EXPECT_EQ(before - heap.MemAvail(), kParticlePoolBytes);
  EXPECT_EQ(t.spawnSlot, 1);
  EXPECT_EQ(t.spawnAngle, 1);
  EXPECT_TRUE(t.spawnAngleUp);
  const std::uint8_t* work = rig.m.mem().At(rig.p.vgaLayer.workPage, 0);
  EXPECT_TRUE(std::all_of(work, work + kPageBytes, [](std::uint8_t v) { return v == 0; }));
  // inFlight must have become 0 while the position and the step count still hold the fill, 0xFFFF.
  for (int i = 1; i <= kParticleRecords; ++i) {
    const Particle q = ReadParticle(rig.p, i);
    ASSERT_EQ(q.inFlight, 0) << "record " << i;
    ASSERT_EQ(q.posX, 0xFFFF) << "record " << i;
    ASSERT_EQ(q.stepsLeft, 0xFFFF) << "record " << i;
  }
  EXPECT_THROW(ReadParticle(rig.p, 0), std::out_of_range);
  EXPECT_THROW(ReadParticle(rig.p, kParticleRecords + 1), std::out_of_range);
}

TEST(ParticleInit, NoRoomForThePoolEndsWithRuntimeError203) {
  pc::Settings s;
  s.memoryKB = 180;  // both pages fit (125 KB), the pool (64 KB) does not
  Rig rig(s);
  // The program's end arrives as an exception carrying the exit status. Without one, FAIL reports
  // the error and leaves the test.
  try {
    InitParticles(rig.p);
    FAIL() << "no run-time error";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status(), 203);
  }
  EXPECT_NE(rig.m.rt().console().transcriptText().find("Runtime error 203 at 0F71:0046."),
            std::string::npos)
      << rig.m.rt().console().transcriptText();
}

TEST_F(ParticlesTest, EveryLitPixelIsBornInRowOrderOnTheNextPointsOfTheCircle) {
  // The full stop has 36 lit pixels. Starting at slot 10 they fill slots 10 to 45, which passes
  // slots 20 and 40 and does not wrap, so each record can still be read afterwards.
  const std::vector<LitPixel> dot = LitPixels('.');
  ASSERT_GT(dot.size(), 20u);
  ASSERT_LT(dot.size(), 64u);
  const std::int16_t xBase = 100, yBase = 50;
  p.particles.spawnSlot = 10;
  p.particles.spawnAngle = 40;

  framesShown = 0;
  frameSlots.clear();
  SpawnGlyphPixels(p, '.', yBase, xBase, CountFrame);

  const int n = static_cast<int>(dot.size());
  EXPECT_EQ(p.particles.spawnSlot, 10 + n);
  // The walk moves on before each birth: from 40, the first particle starts at point 41 and the
  // last at 40 + n, which is where the angle stays.
  EXPECT_EQ(p.particles.spawnAngle, 40 + n);
  EXPECT_EQ(frameSlots, (std::vector<std::uint16_t>{20, 40}));
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    const Particle q = ReadParticle(p, 10 + j);
    const int angle = 41 + j;
    // The circle's points are relative to the middle of the screen, (160, 100).
    const int startX = (p.particles.circleX[static_cast<std::size_t>(angle)] + 160);
    const int startY = (p.particles.circleY[static_cast<std::size_t>(angle)] + 100);
    const int tx = xBase + dot[static_cast<std::size_t>(j)].c;
    const int ty = yBase + dot[static_cast<std::size_t>(j)].r;
    // Positions are in 64ths of a pixel, while a step is the whole-pixel distance from target to
    // start. Subtracting it 64 times covers that distance exactly, with no rounding: from 310 to 8
    // the step is 302, and 64 * 302 = (310 - 8) * 64.
    EXPECT_EQ(q.targetX, tx * 64);
    EXPECT_EQ(q.targetY, ty * 64);
    EXPECT_EQ(q.stepX, startX - tx);
    EXPECT_EQ(q.stepY, startY - ty);
    EXPECT_EQ(q.particleColour, dot[static_cast<std::size_t>(j)].v);
    EXPECT_EQ(q.inFlight, 1);
    // Born, then stepped once by its own birth and once by each later one.
    const int steps = n - j;
    // With 36 births the first particle has made 36 steps and has 28 left; the last has made one
    // and has 63 left.
    EXPECT_EQ(q.stepsLeft, 64 - steps);
    EXPECT_EQ(q.posX, startX * 64 - steps * q.stepX);
    EXPECT_EQ(q.posY, startY * 64 - steps * q.stepY);
  }
}

TEST_F(ParticlesTest, TheWalkWrapsAtBothEndsOfTheCircleAndTheRingAt64) {
  struct Case {
    std::uint16_t angle;
    bool up;
    int startX, startY;  // of the first particle
    std::uint16_t lastAngle;
  };
  // 36 births: up from 314 runs 1 .. 36, down from 1 runs 314 .. 279, up
  // from 313 runs 314, 1 .. 35.
  const Case cases[] = {
      {314, true, 310, 102, 36}, {1, false, 310, 100, 279}, {313, true, 310, 100, 35}};
  const std::vector<LitPixel> dot = LitPixels('.');
  ASSERT_EQ(dot.size(), 36u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // spawnAngle is the point used last, not the next one, so 314 going up begins at point 1.
    p.particles.spawnAngle = c.angle;
    p.particles.spawnAngleUp = c.up;
    p.particles.spawnSlot = 63;
    SpawnGlyphPixels(p, '.', 50, 100, NoFrame);
    const Particle q = ReadParticle(p, 63);
    // A step is start minus target, so adding the target in pixels gives back the start.
    EXPECT_EQ(q.stepX + q.targetX / 64, c.startX);
    EXPECT_EQ(q.stepY + q.targetY / 64, c.startY);
    EXPECT_EQ(p.particles.spawnAngle, c.lastAngle);
    // The ring: births 1, 2, 3 went to slots 63, 64, 1; the next takes 35.
    EXPECT_EQ(ReadParticle(p, 64).targetX, (100 + dot[1].c) * 64);
    EXPECT_EQ(ReadParticle(p, 1).targetX, (100 + dot[2].c) * 64);
    // From the third birth on, birth k sits in slot k - 2, so the 36th is in slot 34.
    EXPECT_EQ(ReadParticle(p, 34).targetY, (50 + dot[35].r) * 64);
    EXPECT_EQ(p.particles.spawnSlot, 35);
    // No particle has more than 64 steps to go, so this lands them all before the next case reuses
    // the slots.
    for (int s = 0; s < 64; ++s) StepParticles(p, 64, 0);
  }
}

TEST_F(ParticlesTest, BlankGlyphsSpawnNothingMoveNothingAndShowNoFrame) {
  // A bystander in flight: a single pass over the records would change its posX and stepsLeft, so
  // an unchanged record proves that no step ran.
  Particle flying{};
  flying.posX = 100 * 64;
  flying.posY = 100 * 64;
  flying.stepX = 1;
  flying.inFlight = 1;
  flying.particleColour = 3;
  flying.stepsLeft = 30;
  WriteParticle(p, 5, flying);
  p.particles.spawnSlot = 20;  // a frame would come with the very first birth
  p.particles.spawnAngle = 77;
  for (std::uint8_t ch : {std::uint8_t{' '}, std::uint8_t{'!'}, std::uint8_t{'@'},
                          std::uint8_t{200}, std::uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(ch));
    m.Step();  // earlier work charged first
    const pc::Time t0 = m.Now();
    framesShown = 0;
    // Both entry points are tried, the one with a given frame callback and the one that draws real
    // bar frames.
    SpawnGlyphPixels(p, ch, 0, 0, CountFrame);
    SpawnGlyphParticles(p, ch, 0, 0);
    m.Step();
    EXPECT_EQ(framesShown, 0);
    EXPECT_LT(m.Now() - t0, pc::Micros(100)) << "a bar frame waits for a retrace";
    EXPECT_EQ(p.particles.spawnSlot, 20);
    EXPECT_EQ(p.particles.spawnAngle, 77);
    EXPECT_TRUE(SameRecord(ReadParticle(p, 5), flying));
  }
}

TEST_F(ParticlesTest, ABirthIntoSlot20ShowsARealBarFrameFirst) {
  FillPage(p, screen, 0xEE);
  // The first birth takes slot 19 and the second slot 20, which brings the frame.
  p.particles.spawnSlot = 19;
  SpawnGlyphParticles(p, '.', 50, 100);
  // The frame put the composed work page on the screen; only the few
  // particle pixels differ from it.
  int differing = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (rig.Pixel(screen, x, y) != rig.Pixel(p.vgaLayer.workPage, x, y)) ++differing;
    }
  }
  // A moving particle's old pixel is restored from the work page, so about one pixel for each of
  // the 36 particles should differ; the doubled bound leaves slack.
  EXPECT_LE(differing, 2 * 36);
  EXPECT_NE(rig.Pixel(screen, 0, 0), 0xEE);
}

// The example flight: from (310, 102), point 1 of the circle, to (8, 1).
TEST_F(ParticlesTest, AFlightArrivesExactlyOnItsTargetAtItsSixtyFourthStep) {
  const LitPixel first = LitPixels('.').front();
  // A glyph's pixel lands at base plus its column or row, both counted from 1. Taking them off
  // puts the first lit pixel on (8, 1), even if a base turns negative.
  const auto xBase = static_cast<std::int16_t>(8 - first.c);
  const auto yBase = static_cast<std::int16_t>(1 - first.r);
  p.particles.spawnAngle = 314;  // the walk goes to 1 first
  p.particles.spawnSlot = 1;
  const int n = static_cast<int>(LitPixels('.').size());
  // The first particle is also stepped by every later birth, so it has already made n steps when
  // this returns.
  SpawnGlyphPixels(p, '.', yBase, xBase, NoFrame);

  Particle q = ReadParticle(p, 1);
  EXPECT_EQ(q.stepX, 302);
  EXPECT_EQ(q.stepY, 101);
  EXPECT_EQ(q.targetX, 512);
  EXPECT_EQ(q.targetY, 64);
  // Tops the n steps up to 63, one short of landing.
  for (int s = n; s < 63; ++s) StepParticles(p, 64, 0);
  q = ReadParticle(p, 1);
  EXPECT_EQ(q.stepsLeft, 1);
  // One step away, x is 814 in 64ths, which is still pixel 12.
  EXPECT_EQ(q.posX, 512 + 302);
  EXPECT_EQ(q.posY, 64 + 101);
  EXPECT_EQ(rig.Pixel(p.graphics.textPage, 8, 1), 0);

  StepParticles(p, 64, 0);
  q = ReadParticle(p, 1);
  EXPECT_EQ(q.posX, 512);
  EXPECT_EQ(q.posY, 64);
  EXPECT_EQ(q.stepsLeft, 0);
  EXPECT_EQ(q.inFlight, 0);
  // Landing writes the pixel to the text page, where it stays, as well as to the screen.
  EXPECT_EQ(rig.Pixel(p.graphics.textPage, 8, 1), first.v);
  EXPECT_EQ(rig.Pixel(screen, 8, 1), first.v);

  // Landed: further steps leave it alone.
  StepParticles(p, 64, 0);
  EXPECT_TRUE(SameRecord(ReadParticle(p, 1), q));
}

TEST_F(ParticlesTest, AParticleBornOnItsTargetStaysPutAndLandsAfter64Steps) {
  const LitPixel first = LitPixels('.').front();
  // Point 1 of the circle is (310, 102).
  p.particles.spawnAngle = 314;
  p.particles.spawnSlot = 1;
  // With these bases the first lit pixel's target is the starting point itself, which makes both
  // steps 0.
  SpawnGlyphPixels(p, '.', static_cast<std::int16_t>(102 - first.r),
                   static_cast<std::int16_t>(310 - first.c), NoFrame);
  Particle q = ReadParticle(p, 1);
  EXPECT_EQ(q.stepX, 0);
  EXPECT_EQ(q.stepY, 0);
  const int n = static_cast<int>(LitPixels('.').size());
  for (int s = n; s < 64; ++s) {
    q = ReadParticle(p, 1);
    ASSERT_EQ(q.inFlight, 1);
    ASSERT_EQ(q.posX, 310 * 64);
    ASSERT_EQ(q.posY, 102 * 64);
    // The old and the new pixel are the same one here, so the erase must come before the draw or
    // the particle would vanish.
    ASSERT_EQ(rig.Pixel(screen, 310, 102), first.v);
    StepParticles(p, 64, 0);
  }
  q = ReadParticle(p, 1);
  EXPECT_EQ(q.inFlight, 0);
  EXPECT_EQ(rig.Pixel(p.graphics.textPage, 310, 102), first.v);
}

TEST_F(ParticlesTest, AStepRestoresTheOldPixelFromTheWorkPageAndDrawsTheNewOne) {
  // Different fills on the two pages show where an erased pixel's value came from.
  FillPage(p, p.vgaLayer.workPage, 77);
  FillPage(p, screen, 0);
  Particle q{};
  q.posX = 50 * 64;
  q.posY = 60 * 64;
  q.targetX = 40 * 64;  // flying left and down
  q.targetY = 124 * 64;
  // Steps are subtracted, so a positive one moves left and a negative one down. 64 steps of 10
  // take x from 50 to 40, and 64 steps of -64 take y from 60 to 124.
  q.stepX = 10;
  q.stepY = -64;
  q.inFlight = 1;
  q.particleColour = 5;
  q.stepsLeft = 64;
  WriteParticle(p, 64, q);
  rig.SetPixel(screen, 50, 60, 5);
  // A pixel landed earlier lies on the path: the erase takes the work page's.
  rig.SetPixel(p.graphics.textPage, 49, 61, 8);
  rig.SetPixel(screen, 49, 61, 8);

  StepParticles(p, 64, 0);
  // (50*64 - 10) >> 6 = 49, (60*64 + 64) >> 6 = 61
  EXPECT_EQ(rig.Pixel(screen, 50, 60), 77);
  EXPECT_EQ(rig.Pixel(screen, 49, 61), 5);
  StepParticles(p, 64, 0);
  // The erase restores 77 and not the landed 8, which survives on the text page alone until a
  // frame is composed again.
  EXPECT_EQ(rig.Pixel(screen, 49, 61), 77);
  EXPECT_EQ(rig.Pixel(screen, 49, 62), 5);
  EXPECT_EQ(rig.Pixel(p.graphics.textPage, 49, 61), 8);

  // Only records 1..count are stepped.
  const Particle before = ReadParticle(p, 64);
  StepParticles(p, 63, 0);
  EXPECT_TRUE(SameRecord(ReadParticle(p, 64), before));
}

TEST_F(ParticlesTest, ALandingPassBringsEveryParticleDown) {
  const std::vector<LitPixel> w = LitPixels('W');
  // More pixels than slots, so the ring is reused. Each birth steps all 64 records once, so a
  // particle has made its 64 steps and landed just before its slot is taken again.
  ASSERT_GT(w.size(), 64u);
  SpawnGlyphPixels(p, 'W', 30, 60, NoFrame);
  const pc::Time t0 = m.Now();
  // The newest particle still has 63 steps left, so 64 passes are enough for all of them. The last
  // argument is the wait in milliseconds before each pass.
  for (int r = 1; r <= 64; ++r) StepParticles(p, 64, 6);
  EXPECT_GE(m.Now() - t0, pc::Millis(64 * 6));
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(ReadParticle(p, i).inFlight, 0) << i;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      std::uint8_t want = 0;
      // Base (60, 30) puts the glyph on columns 61 to 76 and rows 31 to 46; all other pixels must
      // still be 0.
      if (x > 60 && x <= 76 && y > 30 && y <= 46) {
        want = data::GlyphPixel('W', static_cast<std::size_t>(x - 60),
                                static_cast<std::size_t>(y - 30));
      }
      ASSERT_EQ(rig.Pixel(p.graphics.textPage, x, y), want) << x << "," << y;
    }
  }
}

TEST_F(ParticlesTest, ACountBelowOneOnlyWaitsAndTheWaitComesBeforeAnyRecord) {
  Particle q{};
  q.posX = 10 * 64;
  q.posY = 10 * 64;
  // One whole pixel to the right per step, so posX counts the passes: 11 * 64 after one, 12 * 64
  // after two.
  q.stepX = -64;
  q.inFlight = 1;
  q.particleColour = 4;
  q.stepsLeft = 10;
  WriteParticle(p, 1, q);
  for (std::int16_t count : {std::int16_t{0}, std::int16_t{-5}}) {
    m.Step();  // earlier work charged first
    const pc::Time t0 = m.Now();
    StepParticles(p, count, 6);
    m.Step();
    EXPECT_GE(m.Now() - t0, pc::Millis(6));
    EXPECT_LT(m.Now() - t0, pc::Millis(6) + pc::Micros(10));
    EXPECT_TRUE(SameRecord(ReadParticle(p, 1), q));
  }
  // Halfway through the wait nothing has moved yet.
  bool sampled = false;
  // The callback fires 3 ms into the 6 ms wait, while StepParticles is still running, and sees the
  // record as it was.
  m.clock().Schedule(m.Now() + pc::Millis(3), [&] {
    sampled = true;
    EXPECT_TRUE(SameRecord(ReadParticle(p, 1), q));
  });
  StepParticles(p, 64, 6);
  // Without this the test would pass even if the callback had never run.
  EXPECT_TRUE(sampled);
  EXPECT_EQ(ReadParticle(p, 1).posX, 11 * 64);
  // A count past the pool stops at its end.
  StepParticles(p, 32767, 0);
  EXPECT_EQ(ReadParticle(p, 1).posX, 12 * 64);
}

TEST_F(ParticlesTest, AWaitingKeystrokeMakesTheSpawningDoNothing) {
  m.keyboard().Press(pc::ScanKey{0x39});
  m.keyboard().Release(pc::ScanKey{0x39});
  // Machine time has to pass before the key shows up as waiting in the BIOS keyboard.
  m.Wait(pc::Millis(20));
  ASSERT_EQ(m.biosKeyboard().waiting(), 1) << "the BIOS keyboard did not take the key";
  // If the spawning went ahead, its second birth would take slot 20 and draw a frame, which the
  // time limit below would catch.
  p.particles.spawnSlot = 19;
  m.Step();
  const pc::Time t0 = m.Now();
  SpawnGlyphParticles(p, 'A', 0, 7);
  m.Step();
  EXPECT_EQ(p.particles.spawnSlot, 19);
  EXPECT_EQ(p.particles.spawnAngle, 1);
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(ReadParticle(p, i).inFlight, 0);
  EXPECT_LT(m.Now() - t0, pc::Micros(100));
  // The spawning only looks for a key and does not take it, so whoever reads the keyboard next
  // still finds it.
  EXPECT_EQ(m.biosKeyboard().waiting(), 1) << "the key stays waiting";
}

}  // namespace
}  // namespace gfx
