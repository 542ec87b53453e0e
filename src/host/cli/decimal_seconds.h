// Times the user gives on the command line (a time limit, a key script's
// moments and holds): plain decimal numbers of seconds, read exactly.
#pragma once

#include <optional>
#include <string_view>

#include "pc/time.h"

namespace host {

// "12", "12.5", "0.25", ".5", "3." as picoseconds, digits beyond the
// twelfth of the fraction cut off. Nothing else is a number here: no sign,
// no exponent, no hexadecimal, no blanks, no "inf" or "nan". Nullopt also
// for more than pc::kMaxHostSeconds.
std::optional<pc::Time> ParseDecimalSeconds(std::string_view text);

}  // namespace host
