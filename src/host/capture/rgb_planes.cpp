/*
 * Splits rows of packed 32-bit pixels into byte planes, dropping each word's top byte. Where the
 * processor allows, a vector routine takes a row's whole groups of sixteen and returns the index
 * from which the scalar loop finishes, so both must give identical bytes.
 */
#include "host/capture/rgb_planes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace host {

namespace {

#if defined(__x86_64__)
#define VELLUMAR_SSSE3 __attribute__((target("ssse3")))

// Sixteen pixels at a time: each four pixels' blue, green and red bytes
// gathered by a shuffle, then the four loads' words put together.
VELLUMAR_SSSE3 int RowSsse3(const std::uint32_t* p, int width, std::uint8_t* g, std::uint8_t* b,
                            std::uint8_t* r) {
  constexpr char z = -1;
  const __m128i pick = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, z, z, z, z);
  int x = 0;
  // Full groups only, so no load or store passes the row's end: width 35 returns 32, leaving three
  // pixels.
  for (; x + 16 <= width; x += 16) {
    __m128i s[4];
    for (int i = 0; i < 4; ++i)
      s[i] =
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 4 * i)), pick);
    // As words, bg01 is B0 B1 G0 G1 and r01 is R0 R1 0 0, hence red needs only low halves.
    const __m128i bg01 = _mm_unpacklo_epi32(s[0], s[1]), bg23 = _mm_unpacklo_epi32(s[2], s[3]);
    const __m128i r01 = _mm_unpackhi_epi32(s[0], s[1]), r23 = _mm_unpackhi_epi32(s[2], s[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), _mm_unpacklo_epi64(bg01, bg23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm_unpackhi_epi64(bg01, bg23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), _mm_unpacklo_epi64(r01, r23));
  }
  return x;
}

// Must guard RowSsse3, whose instructions fault on a processor without them.
bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

}  // namespace

void XrgbToGbrp(const std::uint32_t* xrgb, int width, std::size_t stride, int first, int last,
                const GbrPlanes& out) {
  for (int y = first; y < last; ++y) {
    const std::uint32_t* p = xrgb + static_cast<std::size_t>(y) * stride;
    const auto row = static_cast<std::ptrdiff_t>(y);
    std::uint8_t* g = out.g + row * out.gStride;
    std::uint8_t* b = out.b + row * out.bStride;
    std::uint8_t* r = out.r + row * out.rStride;
    int x = 0;
#if defined(__x86_64__)
    if (HaveSsse3()) x = RowSsse3(p, width, g, b, r);
#endif
    // 0x00123456 gives r 0x12, g 0x34, b 0x56.
    for (; x < width; ++x) {
      r[x] = static_cast<std::uint8_t>(p[x] >> 16);
      g[x] = static_cast<std::uint8_t>(p[x] >> 8);
      b[x] = static_cast<std::uint8_t>(p[x]);
    }
  }
}

}  // namespace host
