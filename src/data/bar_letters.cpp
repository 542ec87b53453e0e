/*
 * Defines the bars' letters, their count checked at compile time.
 */
#include "data/bar_letters.h"

namespace data {

// The header's extern declaration gives this constexpr external linkage.
constexpr PString barLetters = "VELLUMAR.";
static_assert(barLetters.length() == kBarCount, "one letter per bar");

}  // namespace data
