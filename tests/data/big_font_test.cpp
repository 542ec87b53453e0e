#include "data/big_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/bar_letters.h"
#include "data/big_font_build.h"
#include "data/intro_lines.h"

namespace data {
namespace {

// Reads the table directly, by the documented byte layout, so that a fault
// in GlyphPixel or GlyphByteOffset cannot hide one in the table.
std::uint8_t RawPixel(char code, std::size_t col1, std::size_t row1) {
  const std::size_t glyph = static_cast<std::uint8_t>(code) - 32u;
  return bigFont[glyph * 256 + (col1 - 1) * 16 + (row1 - 1)];
}

bool HasPixels(char code) {
  return code == '.' || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z');
}

// Bounding box and value set of one glyph, rows and columns 1-based.
struct GlyphExtent {
  std::size_t minCol = 17, maxCol = 0, minRow = 17, maxRow = 0;
  std::array<std::size_t, 9> valueCount{};

  std::size_t width() const { return maxCol >= minCol ? maxCol - minCol + 1 : 0; }
  std::size_t height() const { return maxRow >= minRow ? maxRow - minRow + 1 : 0; }
};

GlyphExtent Measure(char code) {
  GlyphExtent e;
  for (std::size_t col = 1; col <= 16; ++col) {
    for (std::size_t row = 1; row <= 16; ++row) {
      const std::uint8_t v = RawPixel(code, col, row);
      if (v <= 8) ++e.valueCount[v];
      if (v == 0) continue;
      e.minCol = std::min(e.minCol, col);
      e.maxCol = std::max(e.maxCol, col);
      e.minRow = std::min(e.minRow, row);
      e.maxRow = std::max(e.maxRow, row);
    }
  }
  return e;
}

std::string AllCapitalsAndDigits() {
  std::string s;
  for (char c = '0'; c <= '9'; ++c) s += c;
  for (char c = 'A'; c <= 'Z'; ++c) s += c;
  return s;
}

TEST(BigFontTest, ReferenceGlyphAIsStoredColumnByColumn) {
  // The reference glyph, row by row, top to bottom; digit i is column i + 1.
  constexpr std::array<std::string_view, 16> kRows = {
      "0000000110000000", "0000001261000000", "0000017556100000", "0000176666610000",
      "0001777777761000", "0017888888886100", "0172222342222610", "1788883116888850",
      "1777731001677740", "1766631001766630", "1755531111855530", "1744456782844430",
      "1755544444555530", "1687631111687630", "1533331001533330", "1111110001111110",
  };
  for (std::size_t row = 1; row <= 16; ++row) {
    for (std::size_t col = 1; col <= 16; ++col) {
      EXPECT_EQ(RawPixel('A', col, row), kRows[row - 1][col - 1] - '0')
          << "column " << col << ", row " << row;
    }
  }
}

TEST(BigFontTest, GlyphPixelReadsTheDocumentedByte) {
  // Byte (c - 32) * 256 + (x - 1) * 16 + (y - 1); "A" column 8 is 1,2,5,6,7,8,3,1,...
  EXPECT_EQ(GlyphByteOffset('A', 8, 3), 33u * 256 + 7 * 16 + 2);
  EXPECT_EQ(GlyphPixel('A', 8, 3), 5);
  EXPECT_EQ(GlyphPixel('A', 8, 7), 3);
  EXPECT_EQ(GlyphPixel('A', 16, 16), 0);
  for (char code = 32; code <= 90; ++code) {
    for (std::size_t col = 1; col <= 16; ++col) {
      for (std::size_t row = 1; row <= 16; ++row) {
        ASSERT_EQ(GlyphPixel(code, col, row), RawPixel(code, col, row))
            << "code " << int{code} << ", column " << col << ", row " << row;
      }
    }
  }
}

TEST(BigFontTest, EveryValueIsAtMostEight) {
  static_assert(std::tuple_size_v<FontTable> == 59 * 256);
  for (std::size_t i = 0; i < bigFont.size(); ++i) {
    ASSERT_LE(bigFont[i], 8) << "byte " << i << " (code " << 32 + i / 256 << ")";
  }
}

TEST(BigFontTest, FullStopIsASixBySixBlockWithAnOutline) {
  for (std::size_t col = 1; col <= 16; ++col) {
    for (std::size_t row = 1; row <= 16; ++row) {
      const bool inBlock = col >= 7 && col <= 12 && row >= 11 && row <= 16;
      const bool onBorder = inBlock && (col == 7 || col == 12 || row == 11 || row == 16);
      const std::uint8_t v = RawPixel('.', col, row);
      if (!inBlock) {
        EXPECT_EQ(v, 0) << "column " << col << ", row " << row;
      } else if (onBorder) {
        EXPECT_EQ(v, 1) << "column " << col << ", row " << row;
      } else {
        EXPECT_GE(v, 2) << "column " << col << ", row " << row;
      }
    }
  }
}

TEST(BigFontTest, CapitalsAndDigitsFillTheirCellsInTheReferenceStyle) {
  for (const char code : AllCapitalsAndDigits()) {
    SCOPED_TRACE(std::string("glyph ") + code);
    const GlyphExtent e = Measure(code);
    ASSERT_GT(e.width(), 0u) << "blank";
    EXPECT_EQ(e.minRow, 1u) << "starts in row 1";
    EXPECT_GE(e.height(), 15u);
    EXPECT_EQ(e.minCol, 1u) << "starts in column 1, as the reference glyph";
    EXPECT_GE(e.width(), 15u);
    EXPECT_GT(e.valueCount[1], 0u) << "has an outline";
    EXPECT_GT(e.valueCount[2], 0u) << "has the highlight band";
  }
}

// The shading runs from light at the top to dark at the bottom: the mean of
// the shading values 3..8 (the light grey band 2 left out) in rows 1..8 is
// above that of rows 9..16. An upside-down or mis-shaded glyph fails this.
TEST(BigFontTest, CapitalsAndDigitsAreLighterInTheUpperHalf) {
  for (const char code : AllCapitalsAndDigits()) {
    std::array<double, 2> sum{};
    std::array<double, 2> count{};
    for (std::size_t col = 1; col <= 16; ++col) {
      for (std::size_t row = 1; row <= 16; ++row) {
        const std::uint8_t v = RawPixel(code, col, row);
        if (v < 3) continue;
        const std::size_t half = row <= 8 ? 0 : 1;
        sum[half] += v;
        count[half] += 1;
      }
    }
    ASSERT_GT(count[0], 0) << code;
    ASSERT_GT(count[1], 0) << code;
    EXPECT_GT(sum[0] / count[0], sum[1] / count[1]) << "glyph " << code;
  }
}

// No two glyphs are look-alikes at native size: every pair differs in many
// pixels of its lit shape, and of its shading alone (the outline is nearly
// black, so on a black screen the shading is what is seen). With a pixel or
// two apart, as a box O and D with one corner rounded, "OAK" reads "DAK".
// The thresholds lie a little under the closest pairs of the font (H/R and
// T/Y at 18 lit pixels, D/O at 12 shaded ones: whole corners apart).
TEST(BigFontTest, EveryTwoGlyphsDifferInManyPixels) {
  struct Measure {
    const char* what;
    std::uint8_t minValue;  // a pixel counts when its value is at least this
    std::size_t minDistance;
  };
  constexpr Measure kMeasures[] = {
      {"lit shape (value != 0)", 1, 16},
      {"shading (value >= 2)", 2, 10},
  };
  const std::string glyphs = "." + AllCapitalsAndDigits();
  for (const Measure& m : kMeasures) {
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
        std::size_t distance = 0;
        for (std::size_t col = 1; col <= 16; ++col) {
          for (std::size_t row = 1; row <= 16; ++row) {
            const bool a = RawPixel(glyphs[i], col, row) >= m.minValue;
            const bool b = RawPixel(glyphs[j], col, row) >= m.minValue;
            distance += a != b ? 1 : 0;
          }
        }
        EXPECT_GE(distance, m.minDistance) << glyphs[i] << " and " << glyphs[j] << " differ in "
                                           << distance << " pixels of their " << m.what;
      }
    }
  }
}

TEST(BigFontTest, OtherCodesAreBlank) {
  for (char code = 32; code <= 90; ++code) {
    if (HasPixels(code)) continue;
    EXPECT_EQ(Measure(code).valueCount[0], 256u) << "code " << int{code};
  }
}

// Every character that the program draws from its own tables has pixels,
// except the blank.
TEST(BigFontTest, EveryTableTextHasGlyphs) {
  std::string texts(barLetters.view());
  for (const PString& line : introLines) texts += line.view();
  for (const char code : texts) {
    if (code == ' ') continue;
    ASSERT_GE(code, 32);
    ASSERT_LE(code, 90);
    EXPECT_GT(Measure(code).width(), 0u) << "no glyph for '" << code << "'";
  }
}

// The art reader, on small grids written here.
std::string Grid(std::size_t rows, std::string_view row = "0000000000000000") {
  std::string s = "\n";
  for (std::size_t i = 0; i < rows; ++i) (s += row) += '\n';
  return s;
}

TEST(BigFontArtTest, RejectsMalformedGrids) {
  struct Case {
    const char* what;
    std::string grid;
    ArtError expected;
  };
  const Case cases[] = {
      {"well formed", Grid(16), ArtError::kNone},
      {"no leading line break", Grid(16).substr(1), ArtError::kNoLeadingLineBreak},
      {"empty", "", ArtError::kNoLeadingLineBreak},
      {"15 rows", Grid(15), ArtError::kTooFewRows},
      {"17 rows", Grid(17), ArtError::kTooManyRows},
      {"trailing blank", Grid(16) + " ", ArtError::kTooManyRows},
      {"last row unterminated", Grid(16).substr(0, 16 * 17), ArtError::kRowLength},
      {"row of 15", Grid(15) + "000000000000000\n", ArtError::kRowLength},
      {"row of 17", Grid(15) + "00000000000000000\n", ArtError::kRowLength},
      {"digit 9", Grid(15) + "0000000090000000\n", ArtError::kBadDigit},
      {"blank in a row", Grid(15) + "0000000 00000000\n", ArtError::kBadDigit},
      {"8 is allowed", Grid(16, "8888888888888888"), ArtError::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckGlyphGrid(c.grid), c.expected) << c.what;
  }
}

TEST(BigFontArtTest, RejectsBadCodes) {
  const std::string grid = Grid(16);
  const GlyphArt blank[] = {{' ', grid}};
  const GlyphArt aboveZ[] = {{'[', grid}};
  const GlyphArt twice[] = {{'B', grid}, {'C', grid}, {'B', grid}};
  const GlyphArt good[] = {{'!', grid}, {'Z', grid}};
  EXPECT_EQ(CheckFontArt(blank), ArtError::kCodeOutOfRange);
  EXPECT_EQ(CheckFontArt(aboveZ), ArtError::kCodeOutOfRange);
  EXPECT_EQ(CheckFontArt(twice), ArtError::kDuplicateCode);
  EXPECT_EQ(CheckFontArt(good), ArtError::kNone);
  EXPECT_THROW(BuildFontTable(twice), std::invalid_argument);
}

TEST(BigFontArtTest, BuildsColumnMajorAtTheCodesPlace) {
  // One lit pixel at column 3, row 5 and a value-8 pixel at column 16, row 1.
  std::string grid = Grid(16);
  grid[1 + 4 * 17 + 2] = '7';
  grid[1 + 0 * 17 + 15] = '8';
  const GlyphArt art[] = {{'C', grid}};
  constexpr std::size_t base = ('C' - 32) * 256;
  const FontTable table = BuildFontTable(art);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint8_t expected = 0;
    if (i == base + 2 * 16 + 4) expected = 7;
    if (i == base + 15 * 16 + 0) expected = 8;
    ASSERT_EQ(table[i], expected) << "byte " << i;
  }
}

}  // namespace
}  // namespace data
