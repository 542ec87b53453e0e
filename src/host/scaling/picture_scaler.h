// The recorder's picture scaler: a displayed frame to a video frame of any
// size with whole-pixel sharpness, the same on every machine. First
// nearest-neighbour by the largest whole factor that fits in both
// directions, then bilinear to the final size; 320x200 mode 13h frames and
// 720x400 text frames both fill the same 4:3 picture, as on the monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/frame.h"

namespace host {

// Where the 4:3 picture lies in an output frame: the largest 4:3 rectangle of
// even size that fits, centred (the whole frame when it is 4:3 itself).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect FitPicture(int outWidth, int outHeight);

// The nearest-neighbour factor: the largest whole k with k * w <= width and
// k * h <= height, at least 1.
int WholeFactor(int w, int h, int width, int height);

// A frame's pixels as 8-bit RGB at its native size (through its DAC palette,
// 6-bit components widened as the DAC does).
void FrameToRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb);

// Scales a w x h RGB picture into an outWidth x outHeight RGB frame: the
// picture fills FitPicture(), the rest is black. Integer arithmetic only, so
// the result is the same on every machine. Keeps its tables between calls of
// the same sizes.
class PictureScaler {
 public:
  // Bands: how many threads share each picture (1: the caller's alone).
  explicit PictureScaler(int bands = kDefaultBands) : bands_(bands) {}
  static constexpr int kDefaultBands = 4;
  void Scale(const std::uint8_t* rgb, int w, int h, int outWidth, int outHeight, std::uint8_t* out);

 private:
  struct Tap {
    int i0 = 0, i1 = 0;  // source indices
    int f = 0;           // weight of i1, 0..256
  };
  void Prepare(int w, int h, int outWidth, int outHeight);
  int bands_;
  int w_ = 0, h_ = 0, outWidth_ = 0, outHeight_ = 0;
  PictureRect rect_;
  std::vector<Tap> xTaps_, yTaps_;
  bool xCopy_ = false;              // every horizontal tap is a plain copy
  std::vector<std::uint8_t> rows_;  // the source rows, scaled horizontally
};

// Convenience: a new outWidth x outHeight x 3 buffer.
std::vector<std::uint8_t> ScalePicture(const std::uint8_t* rgb, int w, int h, int outWidth,
                                       int outHeight);

// Runs band(0) on the calling thread and band(1) .. band(bands - 1) on
// threads kept for the life of the process: a picture is split three times
// a frame, and starting threads for each split cost more than a band's
// work. False, with nothing run, when another caller has the threads.
bool RunBands(int bands, const std::function<void(int)>& band);

// Runs f(begin, end) over [0, n) in `bands` bands at once, one on the
// calling thread. The bands write disjoint rows, so the result does not
// depend on how they are split (nor on whether they are split at all).
template <typename F>
void ParallelRows(int n, int bands, F&& f) {
  if (n < 64 || bands <= 1 ||
      !RunBands(bands, [&f, n, bands](int b) { f(n * b / bands, n * (b + 1) / bands); }))
    f(0, n);
}

}  // namespace host
