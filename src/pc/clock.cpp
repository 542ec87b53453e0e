/*
 * Pending events sit in a map ordered by due time and then by id, while a second map from id to
 * time lets Cancel rebuild the key.
 */
#include "pc/clock.h"

namespace pc {

Clock::EventId Clock::Schedule(Time at, Action action) {
  const EventId id = nextId_++;
  if (at < now_) at = now_;
  queue_.emplace(std::make_pair(at, id), std::move(action));
  timeOf_.emplace(id, at);
  if (at < next_) {
    next_ = at;
    slack_ = next_ - now_;
  }
  return id;
}

void Clock::Cancel(EventId id) {
  auto it = timeOf_.find(id);
  if (it == timeOf_.end()) return;
  queue_.erase(std::make_pair(it->second, id));
  timeOf_.erase(it);
  UpdateNext();
}

void Clock::MoveTo(Time t) {
  if (t <= now_) return;
  if (pacer_ != nullptr) pacer_->WaitUntil(t);
  now_ = t;
  slack_ = next_ - now_;
}

bool Clock::RunNextEvent(Time limit) {
  if (queue_.empty() || queue_.begin()->first.first > limit) {
    MoveTo(limit);
    return false;
  }
  auto it = queue_.begin();
  MoveTo(it->first.first);
  // The event leaves both maps before its action runs, so the action can itself schedule or cancel
  // events.
  Action action = std::move(it->second);
  timeOf_.erase(it->first.second);
  queue_.erase(it);
  UpdateNext();
  action();
  return true;
}

}  // namespace pc
