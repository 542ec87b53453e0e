/*
 * Turns a key script into timed presses and releases on the emulated machine. ParseKeyScript
 * checks the text and gives a list in the script's order, or stops at the first bad entry;
 * ScheduleKeys then puts two events on the machine's clock for each key.
 */
#include "host/cli/key_script.h"

#include <algorithm>
#include <cctype>
#include "host/cli/decimal_seconds.h"
#include "pc/machine.h"

namespace host {

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::vector<KeyEvent>> ParseKeyScript(const std::string& script, std::string& error) {
  std::vector<KeyEvent> events;
  // A blank script is a valid one without keys; inside a longer script an empty entry is an error.
  if (Trim(script).empty()) return events;
  std::size_t start = 0;
  // The <= matters for a trailing comma: after "1:a," start equals the size, 4, and one more round
  // finds the empty entry and refuses it.
  while (start <= script.size()) {
    const std::size_t comma = std::min(script.find(',', start), script.size());
    const std::string entry = Trim(script.substr(start, comma - start));
    start = comma + 1;
    auto bad = [&](const std::string& why) {
      error = "bad key script entry \"" + entry + "\": " + why;
      return std::nullopt;
    };
    const auto colon = entry.find(':');
    if (colon == std::string::npos) return bad("expected TIME:KEY or TIME:KEY/HOLD");
    const std::string most = " of at most " + std::to_string(pc::kMaxHostSeconds);
    const auto at = ParseDecimalSeconds(Trim(entry.substr(0, colon)));
    if (!at) return bad("the time is not a decimal number of seconds" + most);
    pc::Time hold = kDefaultHold;
    std::string key = Trim(entry.substr(colon + 1));
    if (const auto slash = key.find('/'); slash != std::string::npos) {
      const auto given = ParseDecimalSeconds(Trim(key.substr(slash + 1)));
      // Above 0, so that the release comes later than the press.
      if (!given || *given <= 0)
        return bad("the hold is not a decimal number of seconds above 0" + most);
      hold = *given;
      key = Trim(key.substr(0, slash));
    }
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto scan = pc::KeyByName(key);
    if (!scan) return bad("unknown key \"" + key + "\"");
    events.push_back(KeyEvent{*at, hold, *scan});
    if (comma == script.size()) break;
  }
  return events;
}

void ScheduleKeys(pc::Machine& machine, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    // The key is copied into the callback, so `events` need not outlive this call. "3:pgdn/2.0"
    // presses at 3 s and releases at 3 + 2 = 5 s.
    machine.clock().Schedule(e.at, [&machine, key = e.key] { machine.keyboard().Press(key); });
    machine.clock().Schedule(e.at + e.hold,
                             [&machine, key = e.key] { machine.keyboard().Release(key); });
  }
}

}  // namespace host
