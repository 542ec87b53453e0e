// Real-time pacing against a wall clock of the test's own: when the PC
// sleeps and for how long, when pictures are shown, how far ahead the PC
// runs, and how it catches up after a stall.
#include "host/window/real_time_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace {

using host::RealTimePacer;
using Clock = RealTimePacer::WallClock;
using namespace std::chrono_literals;

// A wall clock that only moves when told to, or when the pacer sleeps.
class FakeWall : public RealTimePacer::Wall {
 public:
  Clock::time_point Now() override { return now_; }
  void SleepUntil(Clock::time_point t) override {
    ++sleeps;
    now_ = std::max(now_, t);
  }
  void Pass(Clock::duration d) { now_ += d; }
  int sleeps = 0;

 private:
  Clock::time_point now_ = Clock::time_point(10s);
};

// Pictures due at given moments; records when each was shown.
class FakePresenter : public RealTimePacer::Presenter {
 public:
  std::optional<Clock::time_point> NextDue() override {
    if (due.empty()) return std::nullopt;
    return due.front();
  }
  void PresentDue(Clock::time_point now) override {
    while (!due.empty() && due.front() <= now) {
      shown.push_back({due.front(), now});
      due.pop_front();
    }
  }
  void OnLead(pc::Time l) override {
    lead = l;
    maxLead = std::max(maxLead, l);
  }
  std::deque<Clock::time_point> due;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> shown;  // due, shown
  pc::Time lead = 0, maxLead = 0;
};

constexpr pc::Time kStep = pc::Micros(50);  // the clock's steps while the program polls

// A pacer started at virtual time 0 on the fake wall clock.
class Pacing : public ::testing::Test {
 protected:
  Pacing() { pacer.Start(0); }

  // The PC's virtual time running from 0 to `until`, asking the pacer at
  // every step; `each` runs at every step with the virtual time.
  template <typename Each>
  void RunPc(pc::Time until, Each each) {
    for (pc::Time t = 0; t <= until; t += kStep) {
      each(t);
      pacer.WaitUntil(t);
    }
  }

  FakeWall wall;
  FakePresenter presenter;
  const Clock::time_point start = wall.Now();
  RealTimePacer pacer{presenter, wall};
};

TEST_F(Pacing, WithoutPicturesSleepsWhenAheadByTheLeadUntilTheWallClockCatchesUp) {
  RunPc(pc::Millis(100), [](pc::Time) {});
  // A sleep each time the PC is the lead ahead: about 100 / 4 of them, and
  // the wall clock ends where virtual time is, less at most the lead.
  EXPECT_GE(wall.sleeps, 23);
  EXPECT_LE(wall.sleeps, 26);
  EXPECT_LE(presenter.maxLead, RealTimePacer::kLead + RealTimePacer::kCheckStep);
  EXPECT_GE(wall.Now(), start + 96ms);
  EXPECT_LE(wall.Now(), start + 100ms);
}

TEST_F(Pacing, EachPictureIsShownAtItsMomentWithOneWakeUpAFrame) {
  // A frame every 14.268 ms of virtual time, due 28 ms after its moment (the
  // sound's delay), as the window queues them.
  constexpr auto kFrame = std::chrono::microseconds(14268);
  int frames = 0;
  RunPc(pc::Millis(1000), [&](pc::Time t) {
    if (t >= pc::Micros(14268) * frames) {
      presenter.due.push_back(start + kFrame * frames + 28ms);
      ++frames;
    }
  });
  ASSERT_GE(presenter.shown.size(), 65u);
  for (const auto& [due, shown] : presenter.shown) EXPECT_EQ(shown, due);
  // One sleep a frame shown; the PC never more than a frame and the lead
  // ahead, never less than the lead once it sleeps.
  EXPECT_LE(wall.sleeps, static_cast<int>(presenter.shown.size()) + 2);
  EXPECT_LE(presenter.maxLead,
            RealTimePacer::kLead + pc::Micros(14268) + RealTimePacer::kCheckStep);
}

TEST_F(Pacing, AfterAStallThePcCatchesUpOnlyTheLastQuarterSecond) {
  int sleepsBefore = 0;
  pc::Time firstSleepAfter = -1;
  RunPc(pc::Millis(1000), [&](pc::Time t) {
    if (t == pc::Millis(200)) {
      wall.Pass(2s);  // the host stops for two seconds
      sleepsBefore = wall.sleeps;
    }
    if (t > pc::Millis(200) && firstSleepAfter < 0 && wall.sleeps > sleepsBefore) {
      firstSleepAfter = t;
    }
  });
  // It runs without sleeping through the 250 ms it still owes, then paces
  // again: it does not race through the whole two seconds.
  EXPECT_GE(firstSleepAfter, pc::Millis(200) + pc::Millis(250));
  EXPECT_LE(firstSleepAfter, pc::Millis(200) + pc::Millis(250) + pc::Millis(5));
  EXPECT_LE(presenter.maxLead, RealTimePacer::kLead + RealTimePacer::kCheckStep);
}

}  // namespace
