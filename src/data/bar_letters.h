// The letters that stand on the nine level bars: letter p (1..9) is
// barLetters.at1(p) and stands on bar p. Each is a big-font character.
#pragma once

#include <cstddef>

#include "data/pstring.h"

namespace data {

inline constexpr std::size_t kBarCount = 9;

extern const PString barLetters;

}  // namespace data
