// Holds the PC's virtual time to the wall clock in a real-time front end:
// the PC sleeps while it is ahead, each picture is shown at its moment, and
// after a stall of the host the PC catches up rather than running slow.
//
// The clock asks at every step of virtual time, and while the program waits
// for the retrace those steps are many and short: the wall clock is read at
// most once per kCheckStep of virtual time. While a picture waits for its
// moment, the PC runs on until kLead past that moment and then sleeps until
// it: the wake-up that shows the picture also makes what comes next, one
// wake-up a display frame, and the sound is always made at least kLead
// before the wall clock reaches it. Without a picture waiting, the PC sleeps
// whenever it is kLead ahead, until the wall clock has caught up.
#pragma once

#include <chrono>
#include <optional>

#include "pc/clock.h"
#include "pc/time.h"

namespace host {

class RealTimePacer : public pc::Pacer {
 public:
  using WallClock = std::chrono::steady_clock;

  static constexpr pc::Time kLead = pc::Millis(4);
  static constexpr pc::Time kCheckStep = pc::Micros(250);
  // The PC runs at most this far past the wall clock for a picture's sake.
  static constexpr auto kMaxWait = std::chrono::microseconds(14268);  // one display frame
  // How far the PC may fall behind the wall clock before it stops trying to
  // catch up (a stall of the host: a suspended laptop, a debugger).
  static constexpr auto kMaxLag = std::chrono::milliseconds(250);

  // What the PC's lead is for: the pictures waiting to be shown.
  class Presenter {
   public:
    virtual ~Presenter() = default;
    // When the next waiting picture is to be shown; none when none waits.
    virtual std::optional<WallClock::time_point> NextDue() = 0;
    // Shows the pictures whose moment has come.
    virtual void PresentDue(WallClock::time_point now) = 0;
    // How far the PC is ahead of the wall clock, now.
    virtual void OnLead(pc::Time lead) = 0;
  };

  // The wall clock and the host's sleep.
  class Wall {
   public:
    virtual ~Wall() = default;
    virtual WallClock::time_point Now() = 0;
    virtual void SleepUntil(WallClock::time_point t) = 0;
  };
  static Wall& SystemWall();

  RealTimePacer(Presenter& presenter, Wall& wall) : presenter_(presenter), wall_(wall) {}

  // Virtual time `now` is this moment of the wall clock.
  void Start(pc::Time now);
  void WaitUntil(pc::Time t) override;
  // The PC stood still for `paused` of the wall clock (the window was
  // paused): that time is not owed, virtual time goes on where it stopped.
  void Skip(WallClock::duration paused) { wallStart_ += paused; }

 private:
  Presenter& presenter_;
  Wall& wall_;
  pc::Time virtualStart_ = 0;
  pc::Time nextCheck_ = 0;  // virtual time of the next look at the wall clock
  WallClock::time_point wallStart_;
};

}  // namespace host
