/*
 * Turns one emulated frame into a PNG in the captures folder. SaveScreenshot makes the folder,
 * builds the file name from a single clock reading, then writes either the native picture or an
 * enlarged one at 4:3. The enlargement stays indexed where repeating whole pixels fits the target
 * size, and otherwise goes through the scaler as RGB. No state is kept between calls; failures
 * come back through `error`.
 */
#include "host/capture/screenshot.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/capture/image_file.h"
#include "host/scaling/sharp_scale.h"

namespace host {

namespace {

// The 4:3 sizes of an aspect-correct capture: mode 13h repeats each pixel
// 5x6 (the monitor's pixels are 1.2 times taller than wide); text mode,
// 720x400 with pixels 1.35 times taller, goes through the sharp scaler.
constexpr int kGraphicsWidth = 1600, kGraphicsHeight = 1200;
constexpr int kTextWidth = 1440, kTextHeight = 1080;

bool WriteAspect(const std::string& path, const pc::Frame& frame, std::string& error) {
  // Both sizes must divide without a remainder: 320x200 gives kx = 1600 / 320 = 5 and ky = 1200 /
  // 200 = 6. The tests against 0 come first because % by zero is undefined. Whatever does not fit
  // falls through to the scaler.
  if (frame.kind == pc::Frame::Kind::kGraphics && frame.width > 0 && frame.height > 0 &&
      kGraphicsWidth % frame.width == 0 && kGraphicsHeight % frame.height == 0) {
    // Each pixel repeated: still indexed, with the DAC as palette.
    const int kx = kGraphicsWidth / frame.width, ky = kGraphicsHeight / frame.height;
    pc::Frame big;
    big.kind = frame.kind;
    big.width = kGraphicsWidth;
    big.height = kGraphicsHeight;
    big.palette = frame.palette;
    big.indexed.resize(static_cast<std::size_t>(kGraphicsWidth) * kGraphicsHeight);
    // Integer division finds the source pixel: x = 7, y = 13 reads column 7 / 5 = 1 of row 13 / 6
    // = 2, which is index 2 * 320 + 1 = 641.
    for (int y = 0; y < kGraphicsHeight; ++y)
      for (int x = 0; x < kGraphicsWidth; ++x)
        big.indexed[static_cast<std::size_t>(y) * kGraphicsWidth + x] =
            frame.indexed[static_cast<std::size_t>(y / ky) * static_cast<std::size_t>(frame.width) +
                          static_cast<std::size_t>(x / kx)];
    return WriteFramePng(path, big, error);
  }
  const bool text = frame.kind == pc::Frame::Kind::kText;
  const int w = text ? kTextWidth : kGraphicsWidth, h = text ? kTextHeight : kGraphicsHeight;
  const std::vector<std::uint8_t> scaled = ScalePicture(frame, w, h);
  return WriteRgbPng(path, w, h, scaled.data(), error);
}

}  // namespace

std::string CaptureName(std::time_t when, int ms) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char name[64];
  std::snprintf(name, sizeof name, "vellumar-%04d%02d%02d-%02d%02d%02d-%03d.png", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return name;
}

bool SaveScreenshot(const pc::Frame& frame, ScreenshotSize size, const std::string& dir,
                    std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The error code decides, not the return value: create_directories also returns false for a
  // folder that is already there.
  if (ec) {
    error = "cannot make the captures folder " + dir + ": " + ec.message();
    return false;
  }
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const fs::path file =
      fs::absolute(fs::path(dir) / CaptureName(std::chrono::system_clock::to_time_t(now),
                                               static_cast<int>(ms.count() % 1000)),
                   ec);
  path = file.string();
  return size == ScreenshotSize::kRaw ? WriteFramePng(path, frame, error)
                                      : WriteAspect(path, frame, error);
}

}  // namespace host
