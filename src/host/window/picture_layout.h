// Where the picture goes in the window and how it is enlarged: a pure
// computation from the window's size in pixels, the picture's size, its
// shape and the way of scaling, so that every way of presenting it (on the
// GPU or on the CPU) puts the same pixels in the same place.
#pragma once

namespace host {

// How the picture is enlarged to the window.
//   kSharp:   nearest by the largest whole factor of each axis, then
//             smoothly to the 4:3 (or square-pixel) rectangle (the default);
//   kInteger: only the largest whole factor of each axis, centred;
//   kNearest: stretched to the rectangle without blending.
enum class Scaling { kSharp, kInteger, kNearest };

// The name of each way ("sharp", "integer", "nearest"), and back; the next
// one in that order (the window's key cycles through them).
const char* ScalingName(Scaling scaling);
bool ParseScaling(const char* name, Scaling& scaling);
Scaling NextScaling(Scaling scaling);

struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct PictureLayout {
  WindowRect rect;  // where the picture lies in the window; empty: nowhere
  // The whole-pixel enlargement of each axis (at least 1) and the size it
  // makes: what kSharp smooths to `rect` and kInteger shows as `rect`.
  int factorX = 1, factorY = 1;
  int wholeW = 0, wholeH = 0;
};

// The layout of a srcW x srcH picture in a window of outW x outH pixels:
// at 4:3, or at the picture's own shape when `squarePixels`, as large as
// fits and centred; black bars around it.
PictureLayout LayOutPicture(int outW, int outH, int srcW, int srcH, bool squarePixels,
                            Scaling scaling);

}  // namespace host
