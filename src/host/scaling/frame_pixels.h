// A displayed frame's pixels in the colours of its DAC palette (6-bit
// components widened as the DAC does), at the frame's own size: as 32-bit
// XRGB words for the scaler and the display server, as 8-bit RGB for files
// and the text screen's hash.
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
// The whole of `frame` as 8-bit RGB, three bytes a pixel, rows packed.
void FrameToRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb);

}  // namespace host
