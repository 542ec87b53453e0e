// Virtual time of the emulated PC.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace pc {

// 128-bit intermediate for exact time arithmetic.
__extension__ typedef __int128 Wide;

// Virtual time in picoseconds since the machine was switched on. Fine enough
// that the dot clock, the timer crystal and the sample clock all land on
// whole units within a picosecond; 2^63 ps is more than 100 days.
using Time = std::int64_t;

inline constexpr Time kPicosPerSecond = 1'000'000'000'000;
inline constexpr Time kPicosPerMilli = 1'000'000'000;
inline constexpr Time kPicosPerMicro = 1'000'000;
inline constexpr Time kPicosPerNano = 1'000;

// The longest time, in whole seconds, that a user may give the host (a time
// limit, a key's moment or hold): 52 days, so that a moment and a
// hold added together still lie inside the 2^63 ps the clock holds.
inline constexpr std::int64_t kMaxHostSeconds = 4'500'000;

// Seconds as picoseconds, cut toward zero. A value the clock cannot hold (or
// not a number) throws std::range_error instead of wrapping; in a constant
// expression it is a compile error.
constexpr Time Seconds(double s) {
  const double ps = s * static_cast<double>(kPicosPerSecond);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63, the first value past Time
  if (!(ps > -kLimit && ps < kLimit)) throw std::range_error("a time beyond the clock's range");
  return static_cast<Time>(ps);
}
constexpr Time Millis(std::int64_t ms) {
  return ms * kPicosPerMilli;
}
constexpr Time Micros(std::int64_t us) {
  return us * kPicosPerMicro;
}
constexpr Time Nanos(std::int64_t ns) {
  return ns * kPicosPerNano;
}

// Time of the n-th event of a clock that runs at num/den hertz, exact and free
// of drift: floor(n * den * 1e12 / num).
constexpr Time EventTime(std::int64_t n, std::int64_t num, std::int64_t den) {
  return static_cast<Time>(static_cast<Wide>(n) * den * kPicosPerSecond / num);
}

// Number of events of such a clock that have happened by time t (t >= 0):
// how many n >= 0 have EventTime(n) <= t.
constexpr std::int64_t EventsBy(Time t, std::int64_t num, std::int64_t den) {
  const Wide period = static_cast<Wide>(den) * kPicosPerSecond;
  return static_cast<std::int64_t>((static_cast<Wide>(t + 1) * num + period - 1) / period);
}

}  // namespace pc
