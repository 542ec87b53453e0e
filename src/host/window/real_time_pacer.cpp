/*
 * Ties virtual time to the steady clock through the pair of origins that Start records, so Start
 * must come before the first WaitUntil, which then presents, measures and sleeps in turn until its
 * target is near enough.
 */
#include "host/window/real_time_pacer.h"

#include <algorithm>
#include <thread>

namespace host {

namespace {

class SystemClockWall : public RealTimePacer::Wall {
 public:
  RealTimePacer::WallClock::time_point Now() override { return RealTimePacer::WallClock::now(); }
  void SleepUntil(RealTimePacer::WallClock::time_point t) override {
    std::this_thread::sleep_until(t);
  }
};

}  // namespace

RealTimePacer::Wall& RealTimePacer::SystemWall() {
  static SystemClockWall wall;
  return wall;
}

void RealTimePacer::Start(pc::Time now) {
  virtualStart_ = now;
  nextCheck_ = now;
  wallStart_ = wall_.Now();
}

void RealTimePacer::WaitUntil(pc::Time t) {
  if (t < nextCheck_) return;
  nextCheck_ = t + kCheckStep;
  const auto target =
      wallStart_ + std::chrono::nanoseconds((t - virtualStart_) / pc::kPicosPerNano);
  const auto lead = std::chrono::nanoseconds(kLead / pc::kPicosPerNano);
  auto now = wall_.Now();
  for (;;) {
    presenter_.PresentDue(now);
    presenter_.OnLead(static_cast<pc::Time>((target - now).count()) * pc::kPicosPerNano);
    const auto due = presenter_.NextDue();
    // With a picture due in 10 ms, a target up to 14 ms ahead returns at once; with none, one 5 ms
    // ahead sleeps the full 5 ms, not 1.
    const auto horizon = due && *due > now ? std::min(*due, now + kMaxWait) : now;
    if (target <= horizon + lead) break;
    wall_.SleepUntil(horizon > now ? horizon : target);
    now = wall_.Now();
  }
  // At 300 ms behind, the origin moves 50 ms later, leaving 250 ms to catch up.
  if (now - target > kMaxLag) {
    // Far behind: give up the debt beyond the limit instead of running fast
    // for as long as the stall lasted.
    wallStart_ += (now - target) - kMaxLag;
  }
}

}  // namespace host
