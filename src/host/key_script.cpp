/*
 * Turns a comma-separated script of TIME:KEY or TIME:KEY/HOLD entries into events, then books a
 * press and a release on the machine's clock for each. Parsing stops at the first bad entry and
 * returns no events at all, so a script is never half played.
 */
#include "host/key_script.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "pc/machine.h"

namespace host {

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The first character must be a digit or a point because stod alone would also take signs, leading
// blanks, "inf" and "nan". Comparing `used` with the size rejects trailing text such as "2s".
bool Seconds(const std::string& s, double& out) {
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return false;
  std::size_t used = 0;
  try {
    out = std::stod(s, &used);
  } catch (...) {
    return false;
  }
  return used == s.size() && std::isfinite(out) && out >= 0 && out < 1e7;
}

}  // namespace

std::optional<std::vector<KeyEvent>> ParseKeyScript(const std::string& script, std::string& error) {
  std::vector<KeyEvent> events;
  // A blank script is valid and gives no events. An empty entry is not: after "1:x," the loop runs
  // once more at the end of the string and fails for want of a colon.
  if (Trim(script).empty()) return events;
  std::size_t start = 0;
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
    double at = 0, hold = kDefaultHold;
    if (!Seconds(Trim(entry.substr(0, colon)), at))
      return bad("the time is not a number of seconds");
    std::string key = Trim(entry.substr(colon + 1));
    if (const auto slash = key.find('/'); slash != std::string::npos) {
      if (!Seconds(Trim(key.substr(slash + 1)), hold) || hold <= 0)
        return bad("the hold is not a positive number of seconds");
      key = Trim(key.substr(0, slash));
    }
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto scan = pc::KeyByName(key);
    if (!scan) return bad("unknown key \"" + key + "\"");
    events.push_back(KeyEvent{pc::Seconds(at), pc::Seconds(hold), *scan});
    if (comma == script.size()) break;
  }
  return events;
}

// The callbacks hold the machine by reference, so it must outlive them, but copy the key, since
// `events` may be gone when they run.
void ScheduleKeys(pc::Machine& machine, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    machine.clock().Schedule(e.at, [&machine, key = e.key] { machine.keyboard().Press(key); });
    machine.clock().Schedule(e.at + e.hold,
                             [&machine, key = e.key] { machine.keyboard().Release(key); });
  }
}

}  // namespace host
