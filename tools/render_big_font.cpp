// Developer tool: renders the big font to a PNG, to look at the glyphs as the
// intro shows them. Not part of the program.
//
// Build by hand from the repository root:
//   g++ -std=c++20 -O1 -Isrc tools/render_big_font.cpp src/data/big_font.cpp
//       src/data/palettes.cpp -lpng -o render_big_font
// Run:
//   ./render_big_font [out.png] [scale] [a|b]
//
// The picture is 320 pixels wide, like the mode 13h screen, scaled up by
// `scale` (default 4). On top, every glyph that carries pixels in a grid of
// 20-pixel cells with the 16x16 cell framed in grey; below, text lines drawn
// with the 17-pixel advance of the title and greetings. Colours are glyph
// palette A (colour base 0, the default) or B (colour base 9), with the
// 6-bit DAC values scaled to 8 bits as (c * 255 + 31) / 63; DAC 0 is black.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/big_font.h"
#include "data/palettes.h"

namespace {

constexpr int kWidth = 320;
constexpr int kCellPitch = 20;
constexpr int kAdvance = 17;

struct Rgb8 {
  std::uint8_t r, g, b;
};

std::uint8_t Scale6To8(std::uint8_t c) {
  return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(width * height) {}

  void Set(int x, int y, Rgb8 colour) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[y * width_ + x] = colour;
  }

  // Glyph cell with its top-left pixel at (x0, y0); blank pixels stay as they are.
  void DrawGlyph(int x0, int y0, char code, const data::GlyphPalette& palette) {
    for (std::size_t col = 1; col <= data::kGlyphSide; ++col) {
      for (std::size_t row = 1; row <= data::kGlyphSide; ++row) {
        const std::uint8_t v = data::GlyphPixel(code, col, row);
        if (v == 0) continue;
        const data::Rgb6 c = palette[v];
        Set(x0 + static_cast<int>(col) - 1, y0 + static_cast<int>(row) - 1,
            {Scale6To8(c.r), Scale6To8(c.g), Scale6To8(c.b)});
      }
    }
  }

  void FrameCell(int x0, int y0, Rgb8 colour) {
    for (int i = -1; i <= 16; ++i) {
      Set(x0 + i, y0 - 1, colour);
      Set(x0 + i, y0 + 16, colour);
      Set(x0 - 1, y0 + i, colour);
      Set(x0 + 16, y0 + i, colour);
    }
  }

  bool WritePng(const char* path, int scale) const {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width_ * scale, height_ * scale, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> line(static_cast<std::size_t>(width_ * scale * 3));
    for (int y = 0; y < height_ * scale; ++y) {
      for (int x = 0; x < width_ * scale; ++x) {
        const Rgb8 p = pixels_[(y / scale) * width_ + x / scale];
        line[x * 3 + 0] = p.r;
        line[x * 3 + 1] = p.g;
        line[x * 3 + 2] = p.b;
      }
      png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
  }

 private:
  int width_;
  int height_;
  std::vector<Rgb8> pixels_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "big_font.png";
  const int scale = argc > 2 ? std::atoi(argv[2]) : 4;
  const bool paletteB = argc > 3 && std::string_view(argv[3]) == "b";
  if (scale < 1 || scale > 16) {
    std::fprintf(stderr, "scale must be 1..16\n");
    return 2;
  }
  const data::GlyphPalette& palette = paletteB ? data::glyphColorsB : data::glyphColorsA;

  const std::vector<std::string> gridRows = {"0123456789.", "ABCDEFGHIJKLM", "NOPQRSTUVWXYZ"};
  const std::vector<std::string> texts = {"THE WORLD PREMIERE", "VELLUMAR DRIFTERS",
                                          "GREETINGS GO TO...", "QUICK BOX JUMPS"};

  const int gridTop = 4;
  const int textTop = gridTop + static_cast<int>(gridRows.size()) * kCellPitch + 8;
  const int height = textTop + static_cast<int>(texts.size()) * kCellPitch + 2;
  Canvas canvas(kWidth, height);

  const Rgb8 frame = {40, 40, 40};
  for (std::size_t r = 0; r < gridRows.size(); ++r) {
    for (std::size_t i = 0; i < gridRows[r].size(); ++i) {
      const int x0 = 2 + static_cast<int>(i) * kCellPitch + 2;
      const int y0 = gridTop + static_cast<int>(r) * kCellPitch + 2;
      canvas.FrameCell(x0, y0, frame);
      canvas.DrawGlyph(x0, y0, gridRows[r][i], palette);
    }
  }
  // Text lines centred as on the screen: cell i starts at x0 + 17 * (i - 1).
  for (std::size_t r = 0; r < texts.size(); ++r) {
    const int n = static_cast<int>(texts[r].size());
    const int x0 = (kWidth - kAdvance * n) / 2;
    for (int i = 0; i < n; ++i) {
      canvas.DrawGlyph(x0 + kAdvance * i, textTop + static_cast<int>(r) * kCellPitch,
                       texts[r][static_cast<std::size_t>(i)], palette);
    }
  }

  if (!canvas.WritePng(out, scale)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  return 0;
}
