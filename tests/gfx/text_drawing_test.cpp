// Drawing with the big font: single glyphs with a transparent background on
// the work page, and centred lines painted cell by cell on any page.
#include "gfx/text_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/big_font.h"
#include "gfx/vga_layer.h"
#include "program/program.h"

namespace gfx {
namespace {

constexpr std::uint8_t kBackground = 0xEE;    // no glyph colour of the tests reaches it
constexpr std::uint16_t kOtherPage = 0x1000;  // below the heap

class TextDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVgaLayer(p);
    AllocWorkPage(p);
    FillPage(p, p.vgaLayer.workPage, kBackground);
    FillPage(p, kOtherPage, kBackground);
  }

  std::uint8_t At(std::uint16_t page, int x, int y) { return *m.mem().At(page, y * 320 + x); }
  std::vector<std::uint8_t> Page(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(page, 0);
    return std::vector<std::uint8_t>(b, b + kPageBytes);
  }
  // The 64 KiB segment of the page and the 64 KiB below it: all that a write
  // through a 16-bit offset from the page, or one row above it, could reach.
  std::vector<std::uint8_t> Surroundings(std::uint16_t page) {
    const std::uint8_t* b = m.mem().At(static_cast<std::uint16_t>(page - 0x1000), 0);
    return std::vector<std::uint8_t>(b, b + 0x20000);
  }

  pc::Machine m;
  Program p{m};
};

// Columns of the first cell and the last glyph column for each line length,
// and rows: a line at y covers rows y + 1 .. y + 16.
struct LineCase {
  int n;
  int firstColumn, lastColumn;
};

TEST_F(TextDrawingTest, LinesAreCentredSeventeenPixelsACharacter) {
  const LineCase cases[] = {{6, 109, 209}, {7, 100, 217}, {12, 58, 260},
                            {15, 32, 285}, {17, 15, 302}, {18, 7, 311}};
  for (const LineCase& c : cases) {
    for (const std::int16_t y : {std::int16_t{-1}, std::int16_t{90}, std::int16_t{183}}) {
      FillPage(p, kOtherPage, kBackground);
      // Blanks: every cell pixel is painted in the colour base.
      const data::PString text(std::string(static_cast<std::size_t>(c.n), ' '));
      DrawTextLine(p, y, text, 40, kOtherPage);
      for (int row = 0; row < 200; ++row) {
        for (int x = 0; x < 320; ++x) {
          const int rel = x - c.firstColumn;
          const bool inCell =
              rel >= 0 && rel < 17 * c.n && rel % 17 != 16 && row >= y + 1 && row <= y + 16;
          ASSERT_EQ(At(kOtherPage, x, row), inCell ? 40 : kBackground)
              << "n " << c.n << " y " << y << " at " << x << "," << row;
        }
      }
      EXPECT_EQ(c.firstColumn + 17 * (c.n - 1) + 15, c.lastColumn);
    }
  }
}

TEST_F(TextDrawingTest, LinePaintsEveryCellPixelInColourBasePlusValue) {
  // "V.D.T." at y = 55: columns 109 .. 209 on rows 56 .. 71; the gap after
  // the last cell (column 210) stays as it was.
  const data::PString text = "V.D.T.";
  DrawTextLine(p, 55, text, 9, p.vgaLayer.workPage);
  const std::uint16_t page = p.vgaLayer.workPage;
  for (int i = 1; i <= 6; ++i) {
    const int x0 = 109 + 17 * (i - 1);
    for (int c = 1; c <= 16; ++c) {
      for (int r = 1; r <= 16; ++r) {
        ASSERT_EQ(At(page, x0 + c - 1, 55 + r), 9 + data::GlyphPixel(text.at1(i), c, r))
            << "character " << i << " column " << c << " row " << r;
      }
    }
    for (int r = 1; r <= 16; ++r) EXPECT_EQ(At(page, x0 + 16, 55 + r), kBackground);
  }
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(At(page, x, 55), kBackground);
    EXPECT_EQ(At(page, x, 72), kBackground);
  }
  for (int row = 56; row <= 71; ++row) {
    EXPECT_EQ(At(page, 108, row), kBackground);
    EXPECT_EQ(At(page, 210, row), kBackground);
  }
}

TEST_F(TextDrawingTest, EmptyLineDrawsNothing) {
  const std::vector<std::uint8_t> before = Page(kOtherPage);
  DrawTextLine(p, 50, data::PString(), 0, kOtherPage);
  EXPECT_EQ(Page(kOtherPage), before);
}

TEST_F(TextDrawingTest, LineTakesItsTextByValue) {
  data::PString text = "AB";
  DrawTextLine(p, 10, text, 0, kOtherPage);
  EXPECT_EQ(text, data::PString("AB"));
}

TEST_F(TextDrawingTest, GlyphAtFiftyThreeLandsOnColumnsSeventyOneToEightySix) {
  const std::uint16_t page = p.vgaLayer.workPage;
  DrawGlyph(p, 53, 100, 'A', 0);
  // Column 1 of "A" is blank in rows 1 .. 7 and outline below.
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(At(page, 71, 100 + r), kBackground) << r;
  for (int r = 8; r <= 16; ++r) EXPECT_EQ(At(page, 71, 100 + r), 1) << r;
  for (int row = 0; row < 200; ++row) {
    for (int x = 0; x < 320; ++x) {
      std::uint8_t expected = kBackground;
      if (x >= 71 && x <= 86 && row >= 101 && row <= 116) {
        const std::uint8_t v = data::GlyphPixel('A', x - 70, row - 100);
        if (v != 0) expected = v;
      }
      ASSERT_EQ(At(page, x, row), expected) << x << "," << row;
    }
  }
}

TEST_F(TextDrawingTest, GlyphDrawsOnTheWorkPageInColourBasePlusValue) {
  const std::vector<std::uint8_t> other = Page(kOtherPage);
  DrawGlyph(p, -18, -1, 'W', 100);  // the far corner of what callers pass: columns 0 .. 15
  const std::uint16_t page = p.vgaLayer.workPage;
  int drawn = 0;
  for (int c = 1; c <= 16; ++c) {
    for (int r = 1; r <= 16; ++r) {
      const std::uint8_t v = data::GlyphPixel('W', c, r);
      EXPECT_EQ(At(page, c - 1, r - 1), v != 0 ? 100 + v : kBackground);
      drawn += v != 0;
    }
  }
  EXPECT_GT(drawn, 100);
  EXPECT_EQ(Page(kOtherPage), other);
}

TEST_F(TextDrawingTest, BlankCharacterPaintsASolidBlockInALineAndNothingAsAGlyph) {
  const std::vector<std::uint8_t> before = Page(p.vgaLayer.workPage);
  DrawGlyph(p, 100, 50, ' ', 9);
  EXPECT_EQ(Page(p.vgaLayer.workPage), before);

  DrawTextLine(p, 50, data::PString(" "), 9, p.vgaLayer.workPage);
  // One character: x0 = (320 - 17) div 2 = 151.
  for (int row = 0; row < 200; ++row) {
    for (int x = 0; x < 320; ++x) {
      const bool inBlock = x >= 151 && x <= 166 && row >= 51 && row <= 66;
      ASSERT_EQ(At(p.vgaLayer.workPage, x, row), inBlock ? 9 : kBackground) << x << "," << row;
    }
  }
}

TEST_F(TextDrawingTest, CodesOutsideTheFontDrawAsTheBlank) {
  // No caller passes them; they must not read past the font table.
  const std::vector<std::uint8_t> before = Page(p.vgaLayer.workPage);
  for (const std::uint8_t ch : {std::uint8_t{0}, std::uint8_t{31}, std::uint8_t{91},
                                std::uint8_t{200}, std::uint8_t{255}}) {
    DrawGlyph(p, 100, 50, ch, 0);
  }
  EXPECT_EQ(Page(p.vgaLayer.workPage), before);

  data::PString text("A");
  text.at1(1) = static_cast<char>(250);
  DrawTextLine(p, 50, text, 7, kOtherPage);
  for (int row = 51; row <= 66; ++row) {
    for (int x = 151; x <= 166; ++x) ASSERT_EQ(At(kOtherPage, x, row), 7);
  }
}

TEST_F(TextDrawingTest, LinesTooLongForThePageWriteNothingOutsideIt) {
  // 19 or more characters do not fit in 320 columns; nothing may land
  // outside the page, whatever lands on it.
  for (const std::size_t n : {std::size_t{19}, std::size_t{40}, std::size_t{255}}) {
    const std::vector<std::uint8_t> before = Surroundings(kOtherPage);
    DrawTextLine(p, 100, data::PString(std::string(n, 'M')), 1, kOtherPage);
    const std::vector<std::uint8_t> after = Surroundings(kOtherPage);
    // The page itself is the second 64 KiB half's first 64000 bytes.
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i >= 0x10000 && i < 0x10000 + kPageBytes) continue;
      ASSERT_EQ(after[i], before[i]) << "n " << n << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace gfx
