// The one virtual timeline of the PC and the events that devices schedule on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include "pc/time.h"

namespace pc {

// Lets a front end hold virtual time to the wall clock. The clock calls it
// before it moves time forward; a real-time host sleeps there while virtual
// time is ahead of the wall clock. Headless runs install none.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual void WaitUntil(Time t) = 0;
};

class Clock {
 public:
  using EventId = std::uint64_t;
  using Action = std::function<void()>;

  Time Now() const { return now_; }

  // Runs `action` when time reaches `at` (at once, at the next advance, when
  // `at` is already past). Events due at the same time run in the order they
  // were scheduled.
  EventId Schedule(Time at, Action action);
  void Cancel(EventId id);

  // Time of the earliest pending event, or kNever.
  static constexpr Time kNever = INT64_MAX;
  Time NextEventTime() const { return next_; }
  // How far time may move before that event falls due: NextEventTime() -
  // Now(), kept at hand for the machine, which asks before every write to
  // memory that a device reads.
  Time Slack() const { return slack_; }

  // Runs every event due up to and including the earliest one, setting the
  // time to each event's own time first. Returns false when no event lies at
  // or before `limit`; time is then moved to `limit`.
  bool RunNextEvent(Time limit);

  void SetPacer(Pacer* pacer) { pacer_ = pacer; }
  Pacer* pacer() const { return pacer_; }

 private:
  void MoveTo(Time t);
  void UpdateNext() {
    next_ = queue_.empty() ? kNever : queue_.begin()->first.first;
    slack_ = next_ - now_;
  }

  Time now_ = 0;
  Time next_ = kNever;
  Time slack_ = kNever;
  std::uint64_t nextId_ = 1;
  std::map<std::pair<Time, EventId>, Action> queue_;
  std::unordered_map<EventId, Time> timeOf_;
  Pacer* pacer_ = nullptr;
};

}  // namespace pc
