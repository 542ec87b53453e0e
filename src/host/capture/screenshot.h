// Screenshots of the window (F12): by default aspect-correct and crisp, as
// users of the source ports expect of a capture (a mode 13h frame as
// 1600x1200, each pixel 5x6 and still indexed with the DAC as palette; a
// text frame at 4:3 through the sharp scaler, 1440x1080), or the native
// picture (--screenshot raw); into a captures folder, under names that sort
// by time.
#pragma once

#include <ctime>
#include <string>

#include "pc/frame.h"

namespace host {

enum class ScreenshotSize { kAspect, kRaw };

// The file name for a capture taken at `when` (local time) plus `ms`
// milliseconds: "vellumar-YYYYMMDD-HHMMSS-mmm.png".
std::string CaptureName(std::time_t when, int ms);

// Writes `frame` as a PNG into `dir` (made if missing) under CaptureName of
// now. True with the file's absolute path in `path`; false with a message.
bool SaveScreenshot(const pc::Frame& frame, ScreenshotSize size, const std::string& dir,
                    std::string& path, std::string& error);

}  // namespace host
