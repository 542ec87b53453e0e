/*
 * Pins the fixed data tables to values spelled out by hand, so that a change to a table or to the
 * string type under it fails here. The string type comes first, because the tests of the intro
 * lines and the bar letters read their text through its view, length and 1-based character access.
 * The palettes are then compared entry by entry. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "data/bar_letters.h"
#include "data/intro_lines.h"
#include "data/palettes.h"
#include "data/pstring.h"

namespace data {

// Readable failure messages for colours.
void PrintTo(const Rgb6& c, std::ostream* os) {
  *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

namespace {

TEST(PStringTest, FromLiteralKeepsTheTextAndItsLength) {
  // Being constexpr, the string can be checked at compile time too. at1 counts from 1, so the last
  // of the six characters is at1(6).
  constexpr PString s = "V.D.T.";
  static_assert(s.length() == 6 && s.at1(1) == 'V' && s.at1(6) == '.');
  EXPECT_EQ(s.view(), "V.D.T.");
  constexpr PString empty = "";
  EXPECT_EQ(empty.length(), 0);
  EXPECT_EQ(empty.view(), "");
  EXPECT_EQ(PString().view(), "");
}

TEST(PStringTest, LaidOutAsLengthByteThenCharacters) {
  const PString s = "ABC";
  unsigned char bytes[sizeof(PString)];
  // The raw bytes are copied out to see the layout itself: the length in byte 0 and character k in
  // byte k. Byte 4, just past "ABC", must be zero.
  std::memcpy(bytes, &s, sizeof bytes);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 'A');
  EXPECT_EQ(bytes[3], 'C');
  EXPECT_EQ(bytes[4], 0);
}

TEST(PStringTest, BuildingFromLongerTextCutsAt255) {
  const std::string text(300, 'X');
  // One length byte can hold no more than 255, so 300 characters lose their last 45. The lengths
  // 255 and 254 below test the limit and the value just under it.
  const PString cut(std::string_view(text).substr(0, 300));
  EXPECT_EQ(cut.length(), 255);
  EXPECT_EQ(cut.view(), std::string(255, 'X'));
  const PString exact(std::string_view(text).substr(0, 255));
  EXPECT_EQ(exact.length(), 255);
  const PString shorter(std::string_view(text).substr(0, 254));
  EXPECT_EQ(shorter.length(), 254);
}

TEST(PStringTest, EqualityIgnoresBytesPastTheLength) {
  PString a = "GO";
  PString b = "GOX";
  b.len = 2;  // "X" is still stored but no longer part of the text
  EXPECT_EQ(a, b);
  // This changes a character inside the length, so "GA" and "GO" now differ.
  b.at1(2) = 'A';
  EXPECT_FALSE(a == b);
  EXPECT_EQ(b.view(), "GA");
}

TEST(IntroLinesTest, TextsLengthsAndIndents) {
  struct Row {
    std::size_t number;
    std::string_view text;
    std::uint8_t length;
    std::size_t leadingBlanks;
  };
  constexpr Row kTable[] = {
      {1, "", 0, 0},
      {2, "      V.D.T.", 12, 6},
      {3, "VELLUMAR DRIFTERS", 17, 0},
      {4, "     TRELLIS", 12, 5},
      {5, "", 0, 0},
      {6, "  THE GIFT THAT", 15, 2},
      {7, " KEEPS ON GIVING", 16, 1},
      {8, "THE WORLD PREMIERE", 18, 0},
      {9, " PROGRAMMING AND", 16, 1},
      {10, "UTILIT RELEASING", 16, 0},
      {11, "      GROUP", 11, 6},
      {12, "WE BRING YOU THE", 16, 0},
      {13, "GOODS EVERY FUCKNG", 18, 0},
      {14, "      TIME...", 13, 6},
      {15, "GREETINGS GO TO...", 18, 0},
  };
  static_assert(std::size(kTable) == kIntroLineCount);
  for (const Row& row : kTable) {
    SCOPED_TRACE("line " + std::to_string(row.number));
    const PString& line = IntroLine(row.number);
    EXPECT_EQ(&line, &introLines[row.number - 1]);
    EXPECT_EQ(line.view(), row.text);
    EXPECT_EQ(line.length(), row.length);
    // The length test comes first, so an empty line stops at 0 without reading a character.
    std::size_t blanks = 0;
    while (blanks < line.length() && line.at1(blanks + 1) == ' ') ++blanks;
    EXPECT_EQ(blanks, row.leadingBlanks);
  }
}

TEST(IntroLinesTest, OnlyCapitalsBlanksAndFullStopsUpTo18Characters) {
  for (const PString& line : introLines) {
    EXPECT_LE(line.length(), 18) << line.view();
    for (const char c : line.view()) {
      EXPECT_TRUE(c == ' ' || c == '.' || (c >= 'A' && c <= 'Z'))
          << "'" << c << "' in \"" << line.view() << "\"";
    }
  }
}

TEST(BarLettersTest, OneLetterPerBar) {
  EXPECT_EQ(barLetters.view(), "VELLUMAR.");
  // An assertion, because at1(9) below needs nine characters to be there.
  ASSERT_EQ(barLetters.length(), kBarCount);
  EXPECT_EQ(barLetters.at1(1), 'V');
  EXPECT_EQ(barLetters.at1(9), '.');
}

TEST(PalettesTest, GlyphColours) {
  struct Row {
    std::size_t entry;  // 1..9, loaded into DAC entry - 1 (A) or entry + 8 (B)
    Rgb6 a;
    Rgb6 b;
  };
  constexpr Row kTable[] = {
      {1, {0, 0, 0}, {0, 0, 0}},    {2, {0, 9, 9}, {19, 19, 19}}, {3, {54, 54, 54}, {4, 54, 54}},
      {4, {18, 0, 0}, {8, 0, 0}},   {5, {36, 18, 0}, {6, 18, 0}}, {6, {45, 27, 0}, {5, 27, 0}},
      {7, {54, 36, 9}, {4, 36, 9}}, {8, {63, 45, 0}, {3, 45, 0}}, {9, {63, 54, 18}, {3, 54, 18}},
  };
  static_assert(std::size(kTable) == kGlyphPaletteSize);
  for (const Row& row : kTable) {
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    // From entry 3 on, B keeps A's green and blue and only lowers the red, as in (54, 36, 9)
    // against (4, 36, 9).
    EXPECT_EQ(glyphColorsA[row.entry - 1], row.a);
    EXPECT_EQ(glyphColorsB[row.entry - 1], row.b);
  }
}

}  // namespace
}  // namespace data
