#include "host/scaling/frame_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// n palette indices as XRGB. Eight indices are read at once and each four
// pixels put together in a register from four lookups; `Streamed` stores
// them past the cache (`out` 16-byte aligned), and the caller fences.
template <bool Streamed>
void IndexedToXrgb(const std::uint8_t* src, std::size_t n, const std::uint32_t* lut,
                   std::uint32_t* out) {
  std::size_t x = 0;
#if defined(__SSE2__)
  const auto four = [lut](std::uint32_t i) {
    const __m128i p0 = _mm_cvtsi32_si128(static_cast<int>(lut[i & 0xFF]));
    const __m128i p1 = _mm_cvtsi32_si128(static_cast<int>(lut[(i >> 8) & 0xFF]));
    const __m128i p2 = _mm_cvtsi32_si128(static_cast<int>(lut[(i >> 16) & 0xFF]));
    const __m128i p3 = _mm_cvtsi32_si128(static_cast<int>(lut[i >> 24]));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
  };
  const auto store = [](std::uint32_t* at, __m128i v) {
    if constexpr (Streamed) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    }
  };
  for (; x + 8 <= n; x += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, src + x, 8);
    store(out + x, four(static_cast<std::uint32_t>(eight)));
    store(out + x + 4, four(static_cast<std::uint32_t>(eight >> 32)));
  }
#endif
  for (; x < n; ++x) out[x] = lut[src[x]];
}

}  // namespace

void PaletteToXrgb(const pc::Frame& frame, std::uint32_t lut[256]) {
  for (int i = 0; i < 256; ++i) {
    const pc::Rgb6 c = frame.palette[static_cast<std::size_t>(i)];
    lut[i] = (std::uint32_t{pc::Dac6To8(c.r)} << 16) | (std::uint32_t{pc::Dac6To8(c.g)} << 8) |
             pc::Dac6To8(c.b);
  }
}

void FrameRowToXrgb(const pc::Frame& frame, const std::uint32_t* lut, int row, std::uint32_t* out) {
  const auto w = static_cast<std::size_t>(frame.width);
  IndexedToXrgb<false>(frame.indexed.data() + static_cast<std::size_t>(row) * w, w, lut, out);
}

void FrameToXrgbStreamed(const pc::Frame& frame, const std::uint32_t* lut, std::uint32_t* out,
                         std::size_t stride) {
  const auto w = static_cast<std::size_t>(frame.width);
  for (int r = 0; r < frame.height; ++r) {
    const std::uint8_t* src = frame.indexed.data() + static_cast<std::size_t>(r) * w;
    std::uint32_t* row = out + static_cast<std::size_t>(r) * stride;
    if (reinterpret_cast<std::uintptr_t>(row) % 16 == 0) {
      IndexedToXrgb<true>(src, w, lut, row);
    } else {
      IndexedToXrgb<false>(src, w, lut, row);
    }
  }
  // Once for the whole frame: a fence waits until every streamed line has
  // reached memory, and one per row made the conversion twice as slow.
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void FrameToRgb(const pc::Frame& frame, std::vector<std::uint8_t>& rgb) {
  const std::size_t n =
      static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
  std::uint8_t lut[256][3];
  for (std::size_t i = 0; i < 256; ++i) {
    lut[i][0] = pc::Dac6To8(frame.palette[i].r);
    lut[i][1] = pc::Dac6To8(frame.palette[i].g);
    lut[i][2] = pc::Dac6To8(frame.palette[i].b);
  }
  rgb.resize(n * 3);
  const std::size_t have = std::min(frame.indexed.size(), n);
  for (std::size_t i = 0; i < have; ++i) std::memcpy(&rgb[3 * i], lut[frame.indexed[i]], 3);
  std::fill(rgb.begin() + static_cast<std::ptrdiff_t>(have * 3), rgb.end(), std::uint8_t{0});
}

}  // namespace host
