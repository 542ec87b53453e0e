/*
 * Builds synthetic palette frames, saves them as PNG screenshots and reads the files back through
 * libpng to compare size, storage and colours with the source. `Pattern` makes the input and
 * `Read` decodes the result, so the saved file itself is checked and not just the return value.
 * The second test covers the ordering and length of the file names and a save whose target folder
 * is an ordinary file. Files go under a `TempDir` that each test makes for itself.
 */
#include "host/capture/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A width of 0 means the header could not be read; sizes with an empty `rgb` mean the pixels could
// not be.
struct Png {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> rgb;
};

Png Read(const std::string& path) {
  Png p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  // Taken before the next line overwrites `format`: it first describes the file, then the layout
  // wanted, to which libpng expands palette entries.
  p.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_RGB;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) p.rgb.clear();
  return p;
}

pc::Frame Pattern(pc::Frame::Kind kind, int w, int h) {
  pc::Frame f;
  f.kind = kind;
  f.width = w;
  f.height = h;
  f.indexed.resize(static_cast<std::size_t>(w) * h);
  // Neighbours differ by 7 across and 13 down, so a shifted sample shows. Palette entries all
  // differ and stay within 0..63: index 7 gives 7, 1, 56.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f.indexed[y * w + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
  for (int i = 0; i < 256; ++i)
    f.palette[i] =
        pc::Rgb6{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i / 4) % 64),
                 static_cast<std::uint8_t>(63 - i % 64)};
  return f;
}

// A mode 13h frame becomes 1600x1200, every pixel repeated 5x6 and still
// indexed; a text frame 1440x1080 at 4:3; raw keeps the native size. Each
// into the captures folder, made when missing, under its full path.
TEST(Screenshot, AspectCorrectByDefaultRawOnRequest) {
  testing_support::TempDir dir;
  const fs::path captures = dir.path() / "captures" / "deeper";
  const struct {
    pc::Frame::Kind kind;
    int w, h;
    ScreenshotSize size;
    int outW, outH;
    bool indexed;
  } cases[] = {
      {pc::Frame::Kind::kGraphics, 320, 200, ScreenshotSize::kAspect, 1600, 1200, true},
      {pc::Frame::Kind::kText, 720, 400, ScreenshotSize::kAspect, 1440, 1080, false},
      {pc::Frame::Kind::kGraphics, 320, 200, ScreenshotSize::kRaw, 320, 200, true},
      {pc::Frame::Kind::kText, 720, 400, ScreenshotSize::kRaw, 720, 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH));
    const pc::Frame f = Pattern(c.kind, c.w, c.h);
    std::string path, error;
    ASSERT_TRUE(SaveScreenshot(f, c.size, captures.string(), path, error)) << error;
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_EQ(fs::path(path).parent_path(), fs::absolute(captures));
    const Png png = Read(path);
    ASSERT_EQ(png.width, c.outW);
    ASSERT_EQ(png.height, c.outH);
    EXPECT_EQ(png.indexed, c.indexed);
    // Text is checked for size and storage only: 400 rows to 1080 is no whole factor, so output
    // rows need not match single source rows.
    if (c.kind == pc::Frame::Kind::kGraphics) {
      const int kx = c.outW / c.w, ky = c.outH / c.h;
      // Steps of 7 and 3 share no factor with 6 and 5, so every position inside a repeated block
      // gets sampled. Output 12,7 comes from source 2,1.
      for (int y = 0; y < c.outH; y += 7)
        for (int x = 0; x < c.outW; x += 3) {
          const pc::Rgb6 want = f.palette[f.indexed[(y / ky) * c.w + x / kx]];
          const std::uint8_t* got = &png.rgb[(static_cast<std::size_t>(y) * c.outW + x) * 3];
          ASSERT_EQ(got[0], pc::Dac6To8(want.r)) << x << "," << y;
          ASSERT_EQ(got[1], pc::Dac6To8(want.g)) << x << "," << y;
          ASSERT_EQ(got[2], pc::Dac6To8(want.b)) << x << "," << y;
        }
    }
    fs::remove(path);
  }
}

TEST(Screenshot, NamesSortByTimeAndAFolderThatCannotBeMadeIsAnError) {
  const std::time_t t = 1766620800;  // a day of 2025, in any time zone
  EXPECT_LT(CaptureName(t, 999), CaptureName(t + 1, 0));
  EXPECT_LT(CaptureName(t, 5), CaptureName(t, 50));
  EXPECT_LT(CaptureName(t + 59, 0), CaptureName(t + 3600, 0));
  // Only the length is compared, so the digits of the date and time may differ; 7 milliseconds
  // must still fill three places.
  EXPECT_EQ(CaptureName(t, 7).size(), std::string("vellumar-20251225-000000-007.png").size());

  testing_support::TempDir dir;
  // The temporary stream closes at the end of this statement, so the file exists before the save
  // tries to use its path as a folder.
  std::ofstream(dir.path() / "a-file") << "x";
  std::string path, error;
  EXPECT_FALSE(SaveScreenshot(Pattern(pc::Frame::Kind::kGraphics, 320, 200),
                              ScreenshotSize::kAspect, (dir.path() / "a-file").string(), path,
                              error));
  EXPECT_NE(error.find("a-file"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
