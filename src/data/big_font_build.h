// Turns the big font's text art into the column-major font table.
//
// Each glyph is written as a grid of 16 lines of 16 digits, top row first,
// leftmost column first, each digit a pixel value 0..8. The table stores the
// glyph of code c column by column: column x (1..16), row y (1..16) is byte
// (c - 32) * 256 + (x - 1) * 16 + (y - 1).
//
// BuildFontTable is constexpr: used to initialise a constexpr table it runs at
// compile time, and art that does not check out stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace data {

inline constexpr std::uint8_t kFirstGlyphCode = 32;  // the blank
inline constexpr std::uint8_t kLastGlyphCode = 90;   // "Z"
inline constexpr std::size_t kGlyphCount = kLastGlyphCode - kFirstGlyphCode + 1;
inline constexpr std::size_t kGlyphSide = 16;  // columns and rows of a cell
inline constexpr std::size_t kGlyphBytes = kGlyphSide * kGlyphSide;
inline constexpr std::uint8_t kMaxGlyphValue = 8;

using FontTable = std::array<std::uint8_t, kGlyphCount * kGlyphBytes>;

// One glyph of the art: its character and the grid. The grid text starts
// with a line break (so that a raw string literal can open on the line of the
// character) and every one of its 16 lines ends with one.
struct GlyphArt {
  char code;
  std::string_view grid;
};

enum class ArtError : std::uint8_t {
  kNone,
  kNoLeadingLineBreak,  // the grid does not start with a line break
  kTooFewRows,          // the grid ends before its 16th line
  kTooManyRows,         // text follows the 16th line
  kRowLength,           // a line with more or fewer than 16 digits
  kBadDigit,            // a character other than 0..8 in a line
  kCodeOutOfRange,      // character outside 33..90 (the blank has no art: it stays empty)
  kDuplicateCode,       // two grids for the same character
};

// Byte offset of column col1, row row1 (both 1..16) of the glyph of `code`.
constexpr std::size_t GlyphByteOffset(std::uint8_t code, std::size_t col1, std::size_t row1) {
  return static_cast<std::size_t>(code - kFirstGlyphCode) * kGlyphBytes + (col1 - 1) * kGlyphSide +
         (row1 - 1);
}

// Checks the shape of one grid, not its code.
constexpr ArtError CheckGlyphGrid(std::string_view grid) {
  if (grid.empty() || grid[0] != '\n') return ArtError::kNoLeadingLineBreak;
  std::size_t pos = 1;
  for (std::size_t row = 0; row < kGlyphSide; ++row) {
    if (pos >= grid.size()) return ArtError::kTooFewRows;
    const std::size_t end = grid.find('\n', pos);
    if (end == std::string_view::npos) return ArtError::kRowLength;
    const std::string_view line = grid.substr(pos, end - pos);
    if (line.size() != kGlyphSide) return ArtError::kRowLength;
    for (const char digit : line) {
      if (digit < '0' || digit > '0' + kMaxGlyphValue) return ArtError::kBadDigit;
    }
    pos = end + 1;
  }
  return pos == grid.size() ? ArtError::kNone : ArtError::kTooManyRows;
}

// Checks every grid and the set of codes.
constexpr ArtError CheckFontArt(std::span<const GlyphArt> art) {
  for (std::size_t i = 0; i < art.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(art[i].code);
    if (code <= kFirstGlyphCode || code > kLastGlyphCode) return ArtError::kCodeOutOfRange;
    for (std::size_t j = 0; j < i; ++j) {
      if (art[j].code == art[i].code) return ArtError::kDuplicateCode;
    }
    if (const ArtError e = CheckGlyphGrid(art[i].grid); e != ArtError::kNone) return e;
  }
  return ArtError::kNone;
}

// The font table of the art; codes without a grid stay all zero. Throws
// std::invalid_argument on malformed art, which at compile time is an error.
constexpr FontTable BuildFontTable(std::span<const GlyphArt> art) {
  // The message names the fault; the compiler's note shows the throw that was hit.
  switch (CheckFontArt(art)) {
    case ArtError::kNone:
      break;
    case ArtError::kNoLeadingLineBreak:
      throw std::invalid_argument("big font art: a grid does not start with a line break");
    case ArtError::kTooFewRows:
      throw std::invalid_argument("big font art: a grid has fewer than 16 rows");
    case ArtError::kTooManyRows:
      throw std::invalid_argument("big font art: a grid has more than 16 rows");
    case ArtError::kRowLength:
      throw std::invalid_argument("big font art: a row is not 16 digits long");
    case ArtError::kBadDigit:
      throw std::invalid_argument("big font art: a pixel is not a digit 0..8");
    case ArtError::kCodeOutOfRange:
      throw std::invalid_argument("big font art: a character outside 33..90");
    case ArtError::kDuplicateCode:
      throw std::invalid_argument("big font art: a character drawn twice");
  }
  FontTable table{};
  for (const GlyphArt& glyph : art) {
    const auto code = static_cast<std::uint8_t>(glyph.code);
    for (std::size_t row = 1; row <= kGlyphSide; ++row) {
      // Line `row` starts after the leading break and row - 1 lines of 17 bytes.
      const std::size_t lineStart = 1 + (row - 1) * (kGlyphSide + 1);
      for (std::size_t col = 1; col <= kGlyphSide; ++col) {
        table[GlyphByteOffset(code, col, row)] =
            static_cast<std::uint8_t>(glyph.grid[lineStart + col - 1] - '0');
      }
    }
  }
  return table;
}

}  // namespace data
