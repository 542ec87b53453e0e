// Where the window puts the picture and by which whole factors it enlarges
// it, for each way of scaling: the 4:3 rectangle (or the picture's own shape)
// centred with bars, rounded to whole pixels; the whole-pixel size that the
// sharp way smooths from and the integer way shows; a window too small for
// whole pixels; a window of twice the pixels (HiDPI).
#include "host/window/picture_layout.h"

#include <gtest/gtest.h>

#include <array>

namespace host {
namespace {

TEST(PictureLayout, RectangleAndWholeFactorsForEachWayOfScaling) {
  const struct {
    int outW, outH, srcW, srcH;
    bool square;
    Scaling scaling;
    WindowRect rect;
    int factorX, factorY;
  } cases[] = {
      // Mode 13h in the default window: 4:3 fills it, 3x3 whole pixels.
      {960, 720, 320, 200, false, Scaling::kSharp, {0, 0, 960, 720}, 3, 3},
      {960, 720, 320, 200, false, Scaling::kInteger, {0, 60, 960, 600}, 3, 3},
      // 16:10: bars of 106 and 107 columns; integer 960x800 in the middle.
      {1280, 800, 320, 200, false, Scaling::kSharp, {106, 0, 1067, 800}, 3, 4},
      {1280, 800, 320, 200, false, Scaling::kNearest, {106, 0, 1067, 800}, 3, 4},
      {1280, 800, 320, 200, false, Scaling::kInteger, {160, 0, 960, 800}, 3, 4},
      // Square pixels: 320x200 is 16:10 itself.
      {1280, 800, 320, 200, true, Scaling::kSharp, {0, 0, 1280, 800}, 4, 4},
      {1280, 720, 320, 200, true, Scaling::kInteger, {160, 60, 960, 600}, 3, 3},
      // Text mode: no whole factor above 1 at this size.
      {960, 720, 720, 400, false, Scaling::kSharp, {0, 0, 960, 720}, 1, 1},
      {960, 720, 720, 400, false, Scaling::kInteger, {120, 160, 720, 400}, 1, 1},
      // A tall window: bars above and below.
      {800, 1200, 320, 200, false, Scaling::kSharp, {0, 300, 800, 600}, 2, 3},
      // HiDPI: the window's pixels, twice its logical size.
      {1920, 1440, 320, 200, false, Scaling::kInteger, {0, 20, 1920, 1400}, 6, 7},
      // Smaller than the picture: whole pixels do not fit, so even the
      // integer way shrinks it to the rectangle.
      {100, 50, 320, 200, false, Scaling::kInteger, {16, 0, 67, 50}, 1, 1},
      {100, 50, 320, 200, false, Scaling::kSharp, {16, 0, 67, 50}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outW << "x" << c.outH << " " << c.srcW << "x" << c.srcH
                                    << (c.square ? " square " : " 4:3 ") << ScalingName(c.scaling));
    const PictureLayout l = LayOutPicture(c.outW, c.outH, c.srcW, c.srcH, c.square, c.scaling);
    EXPECT_EQ(l.rect.x, c.rect.x);
    EXPECT_EQ(l.rect.y, c.rect.y);
    EXPECT_EQ(l.rect.w, c.rect.w);
    EXPECT_EQ(l.rect.h, c.rect.h);
    EXPECT_EQ(l.factorX, c.factorX);
    EXPECT_EQ(l.factorY, c.factorY);
    EXPECT_EQ(l.wholeW, c.srcW * c.factorX);
    EXPECT_EQ(l.wholeH, c.srcH * c.factorY);
    // Inside the window, centred to the pixel.
    EXPECT_LE(l.rect.x + l.rect.w, c.outW);
    EXPECT_LE(l.rect.y + l.rect.h, c.outH);
    EXPECT_LE(c.outW - l.rect.w - 2 * l.rect.x, 1);
    EXPECT_LE(c.outH - l.rect.h - 2 * l.rect.y, 1);
  }
}

TEST(PictureLayout, NoWindowOrNoPictureGivesNoRectangle) {
  for (const auto& [ow, oh, sw, sh] :
       {std::array{0, 720, 320, 200}, {960, 0, 320, 200}, {960, 720, 0, 200}, {960, 720, 320, 0}}) {
    const PictureLayout l = LayOutPicture(ow, oh, sw, sh, false, Scaling::kSharp);
    EXPECT_EQ(l.rect.w * l.rect.h, 0);
  }
}

TEST(PictureLayout, ScalingNamesRoundTripAndCycle) {
  Scaling s = Scaling::kSharp;
  for (const char* name : {"sharp", "integer", "nearest"}) {
    Scaling parsed = Scaling::kNearest;
    ASSERT_TRUE(ParseScaling(name, parsed)) << name;
    EXPECT_STREQ(ScalingName(parsed), name);
    EXPECT_EQ(parsed, s);
    s = NextScaling(s);
  }
  EXPECT_EQ(s, Scaling::kSharp);
  Scaling untouched = Scaling::kInteger;
  EXPECT_FALSE(ParseScaling("Sharp", untouched));
  EXPECT_FALSE(ParseScaling("", untouched));
  EXPECT_EQ(untouched, Scaling::kInteger);
}

}  // namespace
}  // namespace host
