/*
 * Fits a picture's shape into the window in whole-number arithmetic, then centres it, and converts
 * scaling modes to and from their names. A size below 1 gives back the empty default layout.
 */
#include "host/window/picture_layout.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Indexed by the value of Scaling, so the order must match the enum.
constexpr const char* kNames[] = {"sharp", "integer", "nearest"};

}  // namespace

const char* ScalingName(Scaling scaling) {
  return kNames[static_cast<int>(scaling)];
}

bool ParseScaling(const char* name, Scaling& scaling) {
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      scaling = static_cast<Scaling>(i);
      return true;
    }
  }
  return false;
}

Scaling NextScaling(Scaling scaling) {
  return static_cast<Scaling>((static_cast<int>(scaling) + 1) % 3);
}

PictureLayout LayOutPicture(int outW, int outH, int srcW, int srcH, bool squarePixels,
                            Scaling scaling) {
  PictureLayout l;
  if (outW < 1 || outH < 1 || srcW < 1 || srcH < 1) return l;
  // The shape as a fraction: 4:3, or the picture's own.
  const long long aw = squarePixels ? srcW : 4, ah = squarePixels ? srcH : 3;
  WindowRect r;
  // Cross-multiplied to compare shapes without division. For 4:3 in 1920x1080, 5760 > 4320, so the
  // height fills the window and the width is 8643 / 6 = 1440, rounded to nearest.
  if (static_cast<long long>(outW) * ah > static_cast<long long>(outH) * aw) {
    r.h = outH;
    r.w = static_cast<int>((static_cast<long long>(outH) * aw * 2 + ah) / (2 * ah));
  } else {
    r.w = outW;
    r.h = static_cast<int>((static_cast<long long>(outW) * ah * 2 + aw) / (2 * aw));
  }
  r.w = std::clamp(r.w, 1, outW);
  r.h = std::clamp(r.h, 1, outH);
  l.factorX = std::max(1, r.w / srcW);
  l.factorY = std::max(1, r.h / srcH);
  l.wholeW = srcW * l.factorX;
  l.wholeH = srcH * l.factorY;
  // The factors are at least 1, so a picture larger than the window fails this test and keeps the
  // fitted rectangle.
  if (scaling == Scaling::kInteger && l.wholeW <= outW && l.wholeH <= outH) {
    r.w = l.wholeW;
    r.h = l.wholeH;
  }
  r.x = (outW - r.w) / 2;
  r.y = (outH - r.h) / 2;
  l.rect = r;
  return l;
}

}  // namespace host
