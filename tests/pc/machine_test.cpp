// The machine's core: the timeline, interrupt delivery, the skipping of
// polled reads, the timer tick, the heap.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/heap.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/timer.h"
#include "pc/vga.h"
#include "program/program.h"

namespace pc {
namespace {

TEST(Clock, RunsEventsInTimeOrderAndSameTimeInScheduleOrder) {
  Clock clock;
  std::vector<int> order;
  clock.Schedule(Micros(5), [&] { order.push_back(2); });
  clock.Schedule(Micros(1), [&] { order.push_back(1); });
  const Clock::EventId dropped = clock.Schedule(Micros(3), [&] { order.push_back(99); });
  clock.Schedule(Micros(5), [&] { order.push_back(3); });
  clock.Cancel(dropped);
  while (clock.RunNextEvent(Micros(10))) {
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock.Now(), Micros(10));
}

TEST(Time, PeriodicEventTimesDoNotDrift) {
  // 70.086 Hz frames: after a million frames the time is exact to a picosecond.
  using namespace vga_timing;
  EXPECT_EQ(FrameStart(1'000'000), static_cast<Time>(static_cast<Wide>(1'000'000) * kDotsPerFrame *
                                                     kPicosPerSecond / kDotClock) +
                                       1);
  EXPECT_EQ(DotAt(FrameStart(7)), 7 * kDotsPerFrame);
  EXPECT_EQ(DotAt(FrameStart(7) - 1), 7 * kDotsPerFrame - 1);
}

TEST(Time, DotConversionsAreExactAtAnyAgeOfTheMachine) {
  // The definitions, in 128 bits: a dot begins at ceil(dot * 1e12 / clock);
  // the dot at time t is floor(t * clock / 1e12); each the other's inverse.
  using namespace vga_timing;
  const auto dotTime = [](std::int64_t dot) {
    const Wide num = static_cast<Wide>(dot) * kPicosPerSecond;
    return static_cast<Time>((num + kDotClock - 1) / kDotClock);
  };
  const auto dotAt = [](Time t) {
    return static_cast<std::int64_t>(static_cast<Wide>(t) * kDotClock / kPicosPerSecond);
  };
  const std::int64_t hour = 3600 * kDotClock;
  const std::int64_t dots[] = {0,        1,        1006,         1007,        1008,
                               hour - 1, 3 * hour, 3 * hour + 1, 2400 * hour, 2400 * hour + 1006};
  for (const std::int64_t dot : dots) {
    SCOPED_TRACE(dot);
    EXPECT_EQ(DotTime(dot), dotTime(dot));
    EXPECT_EQ(DotAt(DotTime(dot)), dot);
    if (dot > 0) {
      EXPECT_EQ(DotAt(DotTime(dot) - 1), dot - 1);
    }
    for (const Time t : {dotTime(dot), dotTime(dot) + 7, dotTime(dot) + 39'722})
      EXPECT_EQ(DotAt(t), dotAt(t));
  }
}

TEST(Time, EventsByCountsEveryEventAtOrBeforeTheTime) {
  // 48 kHz: event 1 lies at 20833333 ps (rounded down).
  EXPECT_EQ(EventsBy(0, 48000, 1), 1);
  EXPECT_EQ(EventsBy(EventTime(1, 48000, 1) - 1, 48000, 1), 1);
  EXPECT_EQ(EventsBy(EventTime(1, 48000, 1), 48000, 1), 2);
  EXPECT_EQ(EventsBy(kPicosPerSecond, 48000, 1), 48001);
  EXPECT_EQ(EventsBy(EventTime(7, 1193182, 65536), 1193182, 65536), 8);
}

TEST(Machine, TimerTicksAtEighteenPointTwoHertzAndRunsTheProgramsHandler) {
  Machine m;
  int ticks = 0;
  m.PlaceRoutine(FarPtr{0x0100, 0x1000}, [&](Regs&) { ++ticks; });
  m.SetVector(0x1C, FarPtr{0x0100, 0x1000});
  m.Wait(Seconds(1.0));
  EXPECT_EQ(ticks, 18);  // 18.2065 Hz
  EXPECT_EQ(m.mem().Read32(seg::kBiosData, Timer::kTickCountOffset), 18u);
  m.Wait(Seconds(9.0));
  EXPECT_EQ(ticks, 182);
}

TEST(Machine, InterruptsWaitWhileDisabledAndComeAtSti) {
  Machine m;
  int ticks = 0;
  m.PlaceRoutine(FarPtr{0x0100, 0x1000}, [&](Regs&) { ++ticks; });
  m.SetVector(0x1C, FarPtr{0x0100, 0x1000});
  m.Cli();
  m.Wait(Millis(200));  // three ticks fall due; the request is latched once
  EXPECT_EQ(ticks, 0);
  m.Sti();
  EXPECT_EQ(ticks, 1);
}

TEST(Machine, PolledRetraceWaitSkipsReadsButSeesEveryEdge) {
  // Waiting for the retrace by polling 3DAh gives the same times as
  // stepping read by read: the first read that sees bit 3 set lies within
  // one I/O cycle after the sync begins.
  Machine m;
  using namespace vga_timing;
  for (int frame = 0; frame < 3; ++frame) {
    while (m.In(port::kInputStatus1) & kStatusVerticalRetrace) {
    }
    while (!(m.In(port::kInputStatus1) & kStatusVerticalRetrace)) {
    }
    const Time syncStart = DotTime(frame * kDotsPerFrame + kSyncStartLine * kDotsPerLine);
    EXPECT_GE(m.Now(), syncStart);
    EXPECT_LT(m.Now(), syncStart + kIoCycle);
  }
}

TEST(Machine, PollingForSomeBitsIsTheLoopOfReadsReadForRead) {
  // InUntil against the loop of In() it stands for, from points all over a
  // frame (in a line, in its blanking, before, in and after the retrace),
  // for the retrace bit and for the display-disabled bit, set and clear,
  // with the timer's interrupt running in the middle: the same end time,
  // the same value, the interrupts at the same times.
  using namespace vga_timing;
  struct Case {
    std::int64_t startDot;
    std::uint8_t mask, value;
  };
  const std::int64_t line = kDotsPerLine;
  const Case cases[] = {
      {0, kStatusVerticalRetrace, kStatusVerticalRetrace},
      {0, kStatusVerticalRetrace, 0},
      {5 * line + 100, kStatusVerticalRetrace, kStatusVerticalRetrace},
      {5 * line + kActiveDots + 3, kStatusVerticalRetrace, kStatusVerticalRetrace},
      {kSyncStartLine * line - 1, kStatusVerticalRetrace, kStatusVerticalRetrace},
      {kSyncStartLine * line + 10, kStatusVerticalRetrace, 0},
      {kSyncStartLine * line + 10, kStatusVerticalRetrace, kStatusVerticalRetrace},
      {(kSyncStartLine + kSyncLines) * line + 5, kStatusVerticalRetrace, kStatusVerticalRetrace},
      {5 * line + 100, kStatusDisplayDisabled, kStatusDisplayDisabled},
      {5 * line + kActiveDots + 3, kStatusDisplayDisabled, 0},
      {5 * line + 100, kStatusDisplayDisabled | kStatusVerticalRetrace,
       kStatusVerticalRetrace | kStatusDisplayDisabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "from dot " << c.startDot << ", mask " << int{c.mask} << " = " << int{c.value});
    struct Run {
      Machine m;
      std::vector<Time> ticks;
      explicit Run(std::int64_t startDot) {
        m.PlaceRoutine(FarPtr{0x0100, 0x1000}, [this](Regs&) { ticks.push_back(m.Now()); });
        m.SetVector(0x1C, FarPtr{0x0100, 0x1000});
        // Three frames on, so that the timer ticks while the loops run.
        m.Wait(DotTime(3 * kDotsPerFrame + startDot));
      }
    };
    Run loop(c.startDot), until(c.startDot);
    // Forty frames, or for the bit that changes every line some 95 ms.
    const int rounds = (c.mask & kStatusDisplayDisabled) != 0 ? 3000 : 40;
    for (int round = 0; round < rounds; ++round) {
      std::uint8_t v;
      do {
        v = loop.m.In(port::kInputStatus1);
      } while ((v & c.mask) != c.value);
      const std::uint8_t w = until.m.InUntil(port::kInputStatus1, c.mask, c.value);
      ASSERT_EQ(w, v) << "round " << round;
      ASSERT_EQ(until.m.Now(), loop.m.Now()) << "round " << round;
      // The other state next, so that each round waits afresh.
      const std::uint8_t other = static_cast<std::uint8_t>(c.value ^ c.mask);
      do {
        v = loop.m.In(port::kInputStatus1);
      } while ((v & c.mask) != other);
      ASSERT_EQ(until.m.InUntil(port::kInputStatus1, c.mask, other), v) << "round " << round;
      ASSERT_EQ(until.m.Now(), loop.m.Now()) << "round " << round;
    }
    EXPECT_FALSE(loop.ticks.empty());
    EXPECT_EQ(until.ticks, loop.ticks);
  }
}

TEST(Machine, StopRequestEndsTheRunAtTheNextCall) {
  Machine m;
  m.RequestStop(130, "signal");
  try {
    m.In(port::kInputStatus1);
    FAIL() << "no stop";
  } catch (const HostStop& s) {
    EXPECT_EQ(s.status(), 130);
  }
}

TEST(Heap, BlocksAreParagraphAlignedAndReusedAfterRelease) {
  Machine m;
  Heap& h = m.rt().heap();
  const FarPtr site{0x0042, 0x0000};
  const FarPtr a = h.GetMem(64000, site);
  const FarPtr b = h.GetMem(64000, site);
  EXPECT_EQ(a.offset, 0);
  EXPECT_EQ(b.offset, 0);
  EXPECT_EQ(b.Linear() - a.Linear(), 64000u);
  const FarPtr c = h.GetMem(12, site);  // rounded to 16
  const FarPtr d = h.GetMem(8, site);
  EXPECT_EQ(d.Linear() - c.Linear(), 16u);
  EXPECT_EQ(d.offset % 8, 0);
  h.FreeMem(a, 64000, site);
  h.FreeMem(b, 64000, site);  // merges with a
  EXPECT_EQ(h.GetMem(128000, site), a);
}

TEST(Heap, MaxAvailIsTheLargestFreeBlock) {
  Settings s;
  s.memoryKB = 200;
  Machine m(s);
  Heap& h = m.rt().heap();
  EXPECT_EQ(h.MaxAvail(), 200u * 1024);
  const FarPtr a = h.GetMem(1000, {});
  h.GetMem(1000, {});
  h.FreeMem(a, 1000, {});
  EXPECT_EQ(h.MaxAvail(), 200u * 1024 - 2000);
  EXPECT_EQ(h.MemAvail(), 200u * 1024 - 1000);
}

TEST(Heap, ExhaustionIsRunTimeError203AtTheCallSite) {
  Settings s;
  s.memoryKB = 100;
  Machine m(s);
  try {
    m.rt().heap().GetMem(64000, {0x0042, 0x0000});
    m.rt().heap().GetMem(64000, {0x01A3, 0x0154});
    FAIL() << "second block should not fit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status(), 203);
  }
}

TEST(Heap, ReleasingABlockThatWasNotTakenIsError204) {
  Machine m;
  const FarPtr a = m.rt().heap().GetMem(64, {});
  m.rt().heap().FreeMem(a, 64, {});
  EXPECT_THROW(m.rt().heap().FreeMem(a, 64, {}), ProgramExit);
}

TEST(Program, StartsWithItsInitialisedVariables) {
  Machine m;
  Program p(m);
  EXPECT_EQ(p.driver.lineIndex, 8);
  EXPECT_EQ(p.scroller.lastScanCode, 1);
  EXPECT_EQ(p.plasma.randSeed, 0u);
}

}  // namespace
}  // namespace pc
