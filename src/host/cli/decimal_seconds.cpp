/*
 * Reads a decimal number of seconds into whole picoseconds using integers alone, so no rounding of
 * a floating-point value gets in.
 */
#include "host/cli/decimal_seconds.h"

namespace host {

namespace {
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::optional<pc::Time> ParseDecimalSeconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // This refuses "" and "."; one empty side is fine and counts as 0.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  pc::Time seconds = 0;
  for (const char c : whole) {
    if (!IsDigit(c)) return std::nullopt;
    seconds = seconds * 10 + (c - '0');
    // Testing after each digit stops a long number before it can overflow.
    if (seconds > pc::kMaxHostSeconds) return std::nullopt;
  }
  pc::Time picos = 0, unit = pc::kPicosPerSecond;
  for (const char c : fraction) {
    if (!IsDigit(c)) return std::nullopt;
    unit /= 10;
    // For ".25" unit is 10^11, then 10^10: 2 * 10^11 + 5 * 10^10 picoseconds.
    picos += (c - '0') * unit;  // 0 past the twelfth digit
  }
  const pc::Time total = seconds * pc::kPicosPerSecond + picos;
  // The whole part may equal the limit, and a fraction then goes beyond it.
  if (total > pc::kMaxHostSeconds * pc::kPicosPerSecond) return std::nullopt;
  return total;
}

}  // namespace host
