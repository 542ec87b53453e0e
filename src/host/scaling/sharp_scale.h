// Scales a displayed frame to a larger size the way a good monitor would
// show it: by whole pixels (nearest) as far as a whole factor goes, and
// smoothly only for the rest, so pixels stay sharp and of even size without
// shimmer. Output is 32-bit XRGB (or the bytes R, G, B, 255 a browser's
// ImageData takes), one pass, tables made once per size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/frame.h"

namespace host {

// The DAC palette of a frame as 32-bit XRGB.
void PaletteToXrgb(const pc::Frame& frame, std::uint32_t lut[256]);
// Row `row` of `frame` as 32-bit XRGB; `lut` from PaletteToXrgb.
void FrameRowToXrgb(const pc::Frame& frame, const std::uint32_t* lut, int row, std::uint32_t* out);
// The whole of `frame` the same, rows `stride` pixels apart, into pixels
// that the display server reads next, not this program: with streaming
// stores into rows that are 16-byte aligned, so that the server's copy of
// them need not be fetched back into this core's cache before it is
// overwritten. The pixels are in memory on return.
void FrameToXrgbStreamed(const pc::Frame& frame, const std::uint32_t* lut, std::uint32_t* out,
                         std::size_t stride);

class SharpScaler {
 public:
  // The vector instructions to use: the widest this processor has, or only
  // those every x86-64 processor has (to compare the two, and to test both).
  enum class Vectors { kWidest, kBaseline };
  // The output's pixels: 0x00RRGGBB, or the bytes R, G, B, 255 in memory.
  // Every byte is scaled alone, so the two hold the same colours.
  enum class Layout { kXrgb, kRgbaBytes };
  explicit SharpScaler(Vectors vectors = Vectors::kWidest, Layout layout = Layout::kXrgb);

  // Output rows [first, last) of a scaling.
  struct Rows {
    int first = 0, last = 0;
  };

  // Scales `frame` to width x height pixels into `out`, rows `stride`
  // pixels apart (0: width).
  void Scale(const pc::Frame& frame, int width, int height, std::uint32_t* out, int stride = 0);
  // The same for only the output rows made from source rows `from` to `to`
  // (inclusive): what changes in `out` when only those rows of a frame
  // scaled there before changed. Returns those output rows.
  Rows ScaleBand(const pc::Frame& frame, int width, int height, std::uint32_t* out, int stride,
                 int from, int to);

 private:
  struct Axis {
    std::vector<std::uint16_t> a, b;  // the two source pixels of each output pixel
    std::vector<std::uint16_t> w;     // weight of b, 0..256
    std::vector<std::uint16_t> w4;    // each weight four times, once per byte of a pixel
    // Eight output pixels at a time: how far each one's a lies past the a of
    // the first of its eight, and the weights four times each in the order
    // the halves of a register take them; empty where that is eight or more.
    std::vector<std::uint32_t> step;
    std::vector<std::uint16_t> w8;
    int whole = 0;  // k when every output pixel is source pixel i / k, else 0
  };
  static void BuildAxis(int from, int to, Axis& axis);

  bool wide_ = false;  // eight pixels at a time
  Layout layout_;
  int srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
  Axis x_, y_;
  std::vector<std::uint32_t> rows_;     // two source rows scaled across
  std::vector<std::uint32_t> line_;     // two source rows as XRGB
  std::vector<std::uint32_t> blended_;  // two source rows blended, at the source width
};

}  // namespace host
