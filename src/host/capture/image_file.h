// Writes pictures as PNG files: displayed frames at their native size
// (mode 13h as 8-bit indexed with the DAC as palette, text mode as RGB).
#pragma once

#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

// Returns false with a message in `error` when the file cannot be written.
bool WriteFramePng(const std::string& path, const pc::Frame& frame, std::string& error);
bool WriteRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string& error);
bool WriteRgbaPng(const std::string& path, int width, int height, const std::uint8_t* rgba,
                  std::string& error);

}  // namespace host
