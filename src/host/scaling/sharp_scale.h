// Scales a displayed frame to a larger size the way a good monitor would
// show it: by whole pixels (nearest) as far as a whole factor goes, and
// smoothly only for the rest, so pixels stay sharp and of even size without
// shimmer. One pass, tables made once per size, in the pixel layout the
// caller needs: the window's XRGB, the web page's RGBA, the recorder's and
// the screenshots' (see ScaleIntoPicture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/scaling/frame_pixels.h"
#include "pc/frame.h"

namespace host {

// The layout of the scaled pixels: 32-bit XRGB words (0x00RRGGBB; in memory
// on this little-endian machine the bytes B, G, R, 0, what FFmpeg calls
// BGR0), the bytes R, G, B, 255 that a browser's ImageData takes, or three
// bytes a pixel, R, G, B. Every byte is scaled alone, so all hold the same
// colours.
enum class PixelFormat { kXrgb32, kRgba32, kRgb24 };
std::size_t BytesPerPixel(PixelFormat format);

class SharpScaler {
 public:
  // The vector instructions to use: the widest this processor has, or only
  // those every x86-64 processor has (to compare the two, and to test both).
  enum class Vectors { kWidest, kBaseline };
  explicit SharpScaler(Vectors vectors = Vectors::kWidest);

  // Output rows [first, last) of a scaling.
  struct Rows {
    int first = 0, last = 0;
  };

  // The scaling itself: output rows `rows` (clipped to [0, height)) of
  // `frame` scaled to width x height pixels of `format`, into `out`, where
  // row 0 of the scaling starts and each row lies `strideBytes` after the
  // one before. The rows depend only on the frame and the size, so bands of
  // one picture may be made by several scalers at once.
  void ScaleRows(const pc::Frame& frame, int width, int height, PixelFormat format, void* out,
                 std::size_t strideBytes, Rows rows);
  // The output rows made from source rows `from` to `to` (inclusive).
  Rows RowsOfBand(const pc::Frame& frame, int width, int height, int from, int to);
  // XRGB pixels are written with streaming stores (past the cache) unless
  // this is turned off: right for pixels the display server reads next, not
  // for pixels this program reads again at once.
  void SetStreamed(bool streamed) { streamed_ = streamed; }

  // The window's ways in, in XRGB words: scales `frame` to width x height
  // pixels into `out`, rows `stride` pixels apart (0: width).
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
  void Prepare(int srcW, int srcH, int width, int height);

  bool wide_ = false;  // eight pixels at a time
  bool streamed_ = true;
  int srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
  Axis x_, y_;
  std::vector<std::uint32_t> rows_;     // two source rows scaled across
  std::vector<std::uint32_t> line_;     // two source rows as XRGB
  std::vector<std::uint32_t> blended_;  // two source rows blended, at the source width
  std::vector<std::uint32_t> packed_;   // an output row as XRGB, before it is packed
};

// Where the 4:3 picture lies in an output image: the largest 4:3 rectangle of
// even size that fits, centred (the whole image when it is 4:3 itself).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect FitPicture(int outWidth, int outHeight);

// Rows [first, last) of an outWidth x outHeight image of `format` (rows
// `strideBytes` apart from `out`): `frame` sharply scaled into FitPicture(),
// so that 320x200 mode 13h frames and 720x400 text frames both fill the same
// 4:3 picture as on the monitor, and black around it. The same integer sums
// on every machine.
void ScaleIntoPicture(SharpScaler& scaler, const pc::Frame& frame, int outWidth, int outHeight,
                      PixelFormat format, void* out, std::size_t strideBytes, int first, int last);
// The whole of such an image as RGB, in a new buffer.
std::vector<std::uint8_t> ScalePicture(const pc::Frame& frame, int outWidth, int outHeight);

}  // namespace host
