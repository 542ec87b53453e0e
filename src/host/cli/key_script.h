// Key scripts: key presses at given moments of virtual time, for headless
// runs, tests and demonstrations. "1.5:space,3:pgdn/2.0" presses space at
// 1.5 s for the default 0.05 s, and PgDn at 3 s for 2 s.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/time.h"

namespace pc {
class Machine;
}

namespace host {

inline constexpr pc::Time kDefaultHold = pc::Millis(50);

struct KeyEvent {
  pc::Time at = 0;
  pc::Time hold = 0;
  pc::ScanKey key;
};

// Parses a script; on a bad entry returns nullopt with a message naming it.
std::optional<std::vector<KeyEvent>> ParseKeyScript(const std::string& script, std::string& error);

// Schedules the presses and releases on the machine's clock.
void ScheduleKeys(pc::Machine& machine, const std::vector<KeyEvent>& events);

}  // namespace host
