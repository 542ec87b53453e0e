#include "host/capture/rgb_to_yuv.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace host {

namespace {
// BT.709 weights times 65536, scaled to the limited range (219 steps of Y,
// 224 of Cb and Cr).
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int kUr = -6596, kUg = -22189, kUb = 28785;
constexpr int kVr = 28784, kVg = -26145, kVb = -2639;

#if defined(__x86_64__) || defined(__i386__)
#define VELLUMAR_SSE41 __attribute__((target("sse4.1")))

// The red, green and blue bytes of sixteen XRGB pixels (the bytes B, G, R,
// X in memory), picked out by shuffles: each four pixels into blue, green
// and red words, then the words of the four loads put together.
struct Channels {
  __m128i c[3];
};
VELLUMAR_SSE41 Channels Unpack16(const std::uint32_t* p) {
  constexpr char z = -1;  // a shuffle index that gives 0
  const __m128i pick = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, z, z, z, z);
  __m128i s[4];
  for (int i = 0; i < 4; ++i)
    s[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i)), pick);
  const __m128i bg01 = _mm_unpacklo_epi32(s[0], s[1]), bg23 = _mm_unpacklo_epi32(s[2], s[3]);
  const __m128i r01 = _mm_unpackhi_epi32(s[0], s[1]), r23 = _mm_unpackhi_epi32(s[2], s[3]);
  Channels out;
  out.c[0] = _mm_unpacklo_epi64(r01, r23);
  out.c[1] = _mm_unpackhi_epi64(bg01, bg23);
  out.c[2] = _mm_unpacklo_epi64(bg01, bg23);
  return out;
}

// Sixteen pixels at a time, widened to 16 bits and weighted in pairs by
// multiply-add. The green weight does not fit 16 bits: green is weighted by
// half in both pairs. Returns how many pixels it did.
VELLUMAR_SSE41 int LumaRowSse41(const std::uint32_t* rgb, int width, std::uint8_t* y) {
  const __m128i wRg = _mm_setr_epi16(kYr, kYg / 2, kYr, kYg / 2, kYr, kYg / 2, kYr, kYg / 2);
  const __m128i wGb = _mm_setr_epi16(kYg / 2, kYb, kYg / 2, kYb, kYg / 2, kYb, kYg / 2, kYb);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i offset = _mm_set1_epi16(16);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels ch = Unpack16(rgb + x);
    __m128i luma[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i r = _mm_cvtepu8_epi16(h == 0 ? ch.c[0] : _mm_srli_si128(ch.c[0], 8));
      const __m128i g = _mm_cvtepu8_epi16(h == 0 ? ch.c[1] : _mm_srli_si128(ch.c[1], 8));
      const __m128i b = _mm_cvtepu8_epi16(h == 0 ? ch.c[2] : _mm_srli_si128(ch.c[2], 8));
      auto four = [&](__m128i rg, __m128i gb) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg, wRg), _mm_madd_epi16(gb, wGb));
        return _mm_srli_epi32(_mm_add_epi32(sum, half), 16);
      };
      const __m128i lo = four(_mm_unpacklo_epi16(r, g), _mm_unpacklo_epi16(g, b));
      const __m128i hi = four(_mm_unpackhi_epi16(r, g), _mm_unpackhi_epi16(g, b));
      luma[h] = _mm_add_epi16(_mm_packs_epi32(lo, hi), offset);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(luma[0], luma[1]));
  }
  return x;
}

// Eight Cb and Cr at a time from sixteen pixels of each row: the 2x2 sums by
// adding neighbours (multiply-add with ones) and the rows, then weighted as
// the luma is. Returns how many it did.
VELLUMAR_SSE41 int ChromaRowSse41(const std::uint32_t* r0, const std::uint32_t* r1, int pairs,
                                  std::uint8_t* u, std::uint8_t* v) {
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i round = _mm_set1_epi32(1 << 17);
  const __m128i mid = _mm_set1_epi16(128);
  auto weights = [](int a, int b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); };
  const __m128i uRg = weights(kUr, kUg), uB = weights(kUb, 0);
  const __m128i vRg = weights(kVr, kVg), vB = weights(kVb, 0);
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= pairs; x += 8) {
    const Channels a = Unpack16(r0 + 2 * x), b = Unpack16(r1 + 2 * x);
    __m128i sum[3];
    for (int c = 0; c < 3; ++c)
      sum[c] = _mm_add_epi16(_mm_maddubs_epi16(a.c[c], ones), _mm_maddubs_epi16(b.c[c], ones));
    auto eight = [&](__m128i wRg, __m128i wB) {
      auto four = [&](__m128i rg, __m128i b0) {
        const __m128i t = _mm_add_epi32(_mm_madd_epi16(rg, wRg), _mm_madd_epi16(b0, wB));
        return _mm_srai_epi32(_mm_add_epi32(t, round), 18);
      };
      const __m128i lo = four(_mm_unpacklo_epi16(sum[0], sum[1]), _mm_unpacklo_epi16(sum[2], zero));
      const __m128i hi = four(_mm_unpackhi_epi16(sum[0], sum[1]), _mm_unpackhi_epi16(sum[2], zero));
      const __m128i c = _mm_add_epi16(_mm_packs_epi32(lo, hi), mid);
      return _mm_packus_epi16(c, c);
    };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x), eight(uRg, uB));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x), eight(vRg, vB));
  }
  return x;
}

bool HaveSse41() {
  static const bool have = __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

// The red, green and blue of an XRGB word.
inline int R(std::uint32_t p) {
  return static_cast<int>(p >> 16 & 0xFF);
}
inline int G(std::uint32_t p) {
  return static_cast<int>(p >> 8 & 0xFF);
}
inline int B(std::uint32_t p) {
  return static_cast<int>(p & 0xFF);
}

void LumaRow(const std::uint32_t* rgb, int width, std::uint8_t* y) {
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HaveSse41()) x = LumaRowSse41(rgb, width, y);
#endif
  for (; x < width; ++x) {
    const std::uint32_t p = rgb[x];
    y[x] = static_cast<std::uint8_t>(((kYr * R(p) + kYg * G(p) + kYb * B(p) + 32768) >> 16) + 16);
  }
}

// Cb and Cr of one pair of rows, from the sums of each 2x2 block.
void ChromaRow(const std::uint32_t* r0, const std::uint32_t* r1, int pairs, std::uint8_t* u,
               std::uint8_t* v) {
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HaveSse41()) x = ChromaRowSse41(r0, r1, pairs, u, v);
#endif
  for (; x < pairs; ++x) {
    const std::uint32_t* a = r0 + 2 * x;
    const std::uint32_t* b = r1 + 2 * x;
    const int sr = R(a[0]) + R(a[1]) + R(b[0]) + R(b[1]);
    const int sg = G(a[0]) + G(a[1]) + G(b[0]) + G(b[1]);
    const int sb = B(a[0]) + B(a[1]) + B(b[0]) + B(b[1]);
    // The sums are four times the mean: shift by two more.
    u[x] = static_cast<std::uint8_t>(((kUr * sr + kUg * sg + kUb * sb + (1 << 17)) >> 18) + 128);
    v[x] = static_cast<std::uint8_t>(((kVr * sr + kVg * sg + kVb * sb + (1 << 17)) >> 18) + 128);
  }
}
}  // namespace

void XrgbToYuv420(const std::uint32_t* rgb, int width, std::size_t stride, int pairBegin,
                  int pairEnd, const Yuv420Planes& out) {
  // A scaled picture repeats many of its rows (each row of a 320x200 frame
  // stands in three or four rows of 960, blank text lines are alike): a row
  // the same as the one before gets that row's Y, a pair of rows the same as
  // the pair before gets its Cb and Cr, copied rather than computed again.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::size_t chroma = static_cast<std::size_t>(width) / 2;
  auto sameRows = [rowBytes](const std::uint32_t* a, const std::uint32_t* b) {
    return std::memcmp(a, b, rowBytes) == 0;
  };
  for (int y = 2 * pairBegin; y < 2 * pairEnd; y += 2) {
    const std::uint32_t* r0 = rgb + static_cast<std::size_t>(y) * stride;
    const std::uint32_t* r1 = r0 + stride;
    std::uint8_t* y0 = out.y + static_cast<std::ptrdiff_t>(y) * out.yStride;
    std::uint8_t* y1 = y0 + out.yStride;
    std::uint8_t* u = out.cb + static_cast<std::ptrdiff_t>(y / 2) * out.cStride;
    std::uint8_t* v = out.cr + static_cast<std::ptrdiff_t>(y / 2) * out.cStride;
    const bool first = y == 2 * pairBegin;
    const bool r0Repeats = !first && sameRows(r0, r0 - stride);
    const bool r1Repeats = sameRows(r1, r0);
    if (r0Repeats)
      std::memcpy(y0, y0 - out.yStride, static_cast<std::size_t>(width));
    else
      LumaRow(r0, width, y0);
    if (r1Repeats)
      std::memcpy(y1, y0, static_cast<std::size_t>(width));
    else
      LumaRow(r1, width, y1);
    if (!first && sameRows(r0, r0 - 2 * stride) && sameRows(r1, r1 - 2 * stride)) {
      std::memcpy(u, u - out.cStride, chroma);
      std::memcpy(v, v - out.cStride, chroma);
    } else {
      ChromaRow(r0, r1, width / 2, u, v);
    }
  }
}

}  // namespace host
