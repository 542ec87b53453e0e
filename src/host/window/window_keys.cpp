/*
 * A release that comes too early waits as a clock event, which the next press or the destructor
 * cancels.
 */
#include "host/window/window_keys.h"

namespace host {

WindowKeys::~WindowKeys() {
  // Pending events capture this, so none may outlive it.
  for (const auto& id : release_)
    if (id) machine_.clock().Cancel(*id);
}

void WindowKeys::Press(pc::ScanKey key) {
  const std::size_t i = Index(key);
  // Pressed again before a put-off release: that release comes first.
  if (release_[i]) {
    machine_.clock().Cancel(*release_[i]);
    release_[i].reset();
    machine_.keyboard().Release(key);
  }
  machine_.keyboard().Press(key);
  pressedAt_[i] = machine_.Now();
}

void WindowKeys::Release(pc::ScanKey key) {
  const std::size_t i = Index(key);
  if (release_[i]) return;
  // Pressed at 100 ms and released at 105: due at 120, so put off.
  const pc::Time due = pressedAt_[i] + kShortestHold;
  if (machine_.Now() >= due) {
    machine_.keyboard().Release(key);
    return;
  }
  release_[i] = machine_.clock().Schedule(due, [this, key, i] {
    // Left set, it would make the next press release the key again.
    release_[i].reset();
    machine_.keyboard().Release(key);
  });
}

}  // namespace host
