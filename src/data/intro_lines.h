// The text lines of the particle text, numbered 1..15. Leading blanks are
// part of a line: the lines are placed flush left, so the blanks set the
// indent. Every character is a capital, a blank or a full stop.
#pragma once

#include <array>
#include <cstddef>

#include "data/pstring.h"

namespace data {

inline constexpr std::size_t kIntroLineCount = 15;

// Line n (1..15) is introLines[n - 1]; IntroLine(n) reads it by its number.
extern const std::array<PString, kIntroLineCount> introLines;

inline const PString& IntroLine(std::size_t number) {
  return introLines[number - 1];
}

}  // namespace data
