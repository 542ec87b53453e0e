#include "host/scaling/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace host {

namespace {

// a with w/256 of b, each of the four bytes alone (two at a time, in the
// halves of a word).
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t low = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const std::uint32_t high = ((a >> 8 & 0xFF00FFu) * v + (b >> 8 & 0xFF00FFu) * w) & 0xFF00FF00u;
  return low | high;
}

// n pixels of a blended with w/256 of b, byte by byte.
void BlendBytes(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w, std::size_t n,
                std::uint32_t* out) {
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  auto* pd = reinterpret_cast<std::uint8_t*>(out);
  const auto wb = static_cast<std::uint16_t>(w), wa = static_cast<std::uint16_t>(256 - w);
  for (std::size_t i = 0; i < n * 4; ++i) {
    pd[i] = static_cast<std::uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
  }
}

#if defined(__SSE2__)
// Four pixels of a blended with b: (pa * wa + pb * wb) >> 8 in each byte,
// wa and wb the 16-bit weights of the low two pixels' bytes (waLo, wbLo)
// and of the high two's. The sums stay below 65,536 as the two weights of a
// byte add up to 256; the same sums as Blend and BlendBytes.
inline __m128i Blend4(__m128i pa, __m128i pb, __m128i waLo, __m128i wbLo, __m128i waHi,
                      __m128i wbHi) {
  const __m128i zero = _mm_setzero_si128();
  const auto mix = [](__m128i a, __m128i b, __m128i wa, __m128i wb) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 8);
  };
  return _mm_packus_epi16(
      mix(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero), waLo, wbLo),
      mix(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero), waHi, wbHi));
}

// Four pixels stored at `at`; `Streamed`: past the cache (see Repeat), `at`
// 16-byte aligned.
template <bool Streamed>
inline void Store4(std::uint32_t* at, __m128i v) {
  if constexpr (Streamed) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  }
}
#endif

// BlendBytes four pixels at a time. `Streamed`: into pixels that the
// display server reads next, with streaming stores (see Repeat) from the
// first 16-byte aligned pixel on; the same sums either way.
template <bool Streamed>
void BlendRows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w, std::size_t n,
               std::uint32_t* out) {
  std::size_t x = 0;
#if defined(__SSE2__)
  const auto at = reinterpret_cast<std::uintptr_t>(out);
  if (!Streamed || at % 4 == 0) {
    if constexpr (Streamed) {
      x = std::min(n, (16 - at % 16) % 16 / 4);
      BlendBytes(a, b, w, x, out);
    }
    const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
    for (; x + 4 <= n; x += 4) {
      const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      Store4<Streamed>(out + x, Blend4(pa, pb, wa, wb, wa, wb));
    }
  }
#endif
  if (x < n) BlendBytes(a + x, b + x, w, n - x, out + x);
}

// Output pixel x of a row scaled across by a fraction: source pixel a[x]
// with w[x]/256 of source pixel b[x]. `w4` holds each weight four times,
// once per byte of the pixel. Four pixels at a time, with the same sums as
// Blend.
void BlendAcross(const std::uint32_t* line, const std::uint16_t* a, const std::uint16_t* b,
                 const std::uint16_t* w, const std::uint16_t* w4, std::size_t n,
                 std::uint32_t* out) {
  std::size_t x = 0;
#if defined(__SSE2__)
  const __m128i full = _mm_set1_epi16(256);
  // The two source pixels of an output pixel are neighbours, a[x] and
  // a[x] + 1, or the same one with weight 0, so one 8-byte load gets both
  // (past the row's end by one pixel there, which `line` has room for).
  const auto pair = [&](std::size_t i) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + a[i]));
  };
  for (; x + 4 <= n; x += 4) {
    const __m128i p01 = _mm_unpacklo_epi32(pair(x), pair(x + 1));  // a0 a1 b0 b1
    const __m128i p23 = _mm_unpacklo_epi32(pair(x + 2), pair(x + 3));
    const __m128i pa = _mm_unpacklo_epi64(p01, p23), pb = _mm_unpackhi_epi64(p01, p23);
    const __m128i wbLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w4 + 4 * x));
    const __m128i wbHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w4 + 4 * x + 8));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + x),
        Blend4(pa, pb, _mm_sub_epi16(full, wbLo), wbLo, _mm_sub_epi16(full, wbHi), wbHi));
  }
#else
  (void)w4;
#endif
  for (; x < n; ++x) out[x] = w[x] == 0 ? line[a[x]] : Blend(line[a[x]], line[b[x]], w[x]);
}

// Each of the n pixels k times. For k = 1 to 4, four source pixels at a
// time; where `stream`, into 16-byte aligned rows with streaming stores: the
// window's pixels are read next by the display server, not by this program,
// so they need not pass through this core's cache (nor be fetched into it
// before being overwritten).
void Repeat(const std::uint32_t* src, std::size_t n, int k, std::uint32_t* out, bool stream) {
  std::size_t x = 0;
#if defined(__SSE2__)
  if (k >= 1 && k <= 4) {
    const bool aligned = stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
    auto* o = reinterpret_cast<__m128i*>(out);
    const auto put = [&](__m128i v) {
      if (aligned) {
        _mm_stream_si128(o++, v);
      } else {
        _mm_storeu_si128(o++, v);
      }
    };
    for (; x + 4 <= n; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      if (k == 1) {
        put(p);
      } else if (k == 2) {
        put(_mm_unpacklo_epi32(p, p));
        put(_mm_unpackhi_epi32(p, p));
      } else if (k == 3) {
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 0, 0)));
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(2, 2, 1, 1)));
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(3, 3, 3, 2)));
      } else {
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(0, 0, 0, 0)));
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(1, 1, 1, 1)));
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(2, 2, 2, 2)));
        put(_mm_shuffle_epi32(p, _MM_SHUFFLE(3, 3, 3, 3)));
      }
    }
  }
#endif
  std::uint32_t* rest = out + x * static_cast<std::size_t>(k);
  for (; x < n; ++x) {
    for (int j = 0; j < k; ++j) *rest++ = src[x];
  }
}

#if defined(__x86_64__)
// The same blends eight pixels at a time, for processors with AVX2 (chosen
// at run time; the program is built for any x86-64). Each 128-bit half of a
// register holds four pixels, as Blend4 does.
#define VELLUMAR_AVX2 __attribute__((target("avx2")))

VELLUMAR_AVX2 inline __m256i Mix8(__m256i a, __m256i b, __m256i wa, __m256i wb) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb)),
                           8);
}

VELLUMAR_AVX2 inline __m256i Blend8(__m256i pa, __m256i pb, __m256i waLo, __m256i wbLo,
                                    __m256i waHi, __m256i wbHi) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_packus_epi16(
      Mix8(_mm256_unpacklo_epi8(pa, zero), _mm256_unpacklo_epi8(pb, zero), waLo, wbLo),
      Mix8(_mm256_unpackhi_epi8(pa, zero), _mm256_unpackhi_epi8(pb, zero), waHi, wbHi));
}

// Store4 for eight pixels (`at` 32-byte aligned where `Streamed`).
template <bool Streamed>
VELLUMAR_AVX2 inline void Store8(std::uint32_t* at, __m256i v) {
  if constexpr (Streamed) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(at), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
  }
}

template <bool Streamed>
VELLUMAR_AVX2 void BlendRowsAvx2(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w,
                                 std::size_t n, std::uint32_t* out) {
  std::size_t x = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(out);
  if (!Streamed || at % 4 == 0) {
    if constexpr (Streamed) {
      x = std::min(n, (32 - at % 32) % 32 / 4);
      BlendBytes(a, b, w, x, out);
    }
    const __m256i wb = _mm256_set1_epi16(static_cast<short>(w));
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - w));
    for (; x + 8 <= n; x += 8) {
      const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
      const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
      Store8<Streamed>(out + x, Blend8(pa, pb, wa, wb, wa, wb));
    }
  }
  if (x < n) BlendRows<Streamed>(a + x, b + x, w, n - x, out + x);
}

// BlendAcross eight output pixels at a time, where the source pixels of
// every eight lie within eight of the first one's (as where a row is
// enlarged; the tables are made only then): two loads of eight neighbours,
// at a[x] and one further on, and one shuffle of each by `step`
// (a[x + i] - a[x]) give all sixteen; a pixel whose two sources are the same
// one takes its neighbour with weight 0. `w8` holds the weights of b in the
// order the halves of a register take them.
VELLUMAR_AVX2 void BlendAcrossAvx2(const std::uint32_t* line, const std::uint16_t* a,
                                   const std::uint16_t* b, const std::uint16_t* w,
                                   const std::uint16_t* w4, const std::uint32_t* step,
                                   const std::uint16_t* w8, std::size_t n, std::uint32_t* out) {
  std::size_t x = 0;
  const __m256i full = _mm256_set1_epi16(256);
  for (; x + 8 <= n; x += 8) {
    const std::uint32_t* from = line + a[x];
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + x));
    const __m256i pa =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), i);
    const __m256i pb = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1)), i);
    const __m256i wbLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w8 + 4 * x));
    const __m256i wbHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w8 + 4 * x + 16));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + x),
        Blend8(pa, pb, _mm256_sub_epi16(full, wbLo), wbLo, _mm256_sub_epi16(full, wbHi), wbHi));
  }
  if (x < n) BlendAcross(line, a + x, b + x, w + x, w4 + 4 * x, n - x, out + x);
}
#endif

// BlendRows eight pixels at a time where `wide`.
template <bool Streamed>
void BlendRowsWith(bool wide, const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w,
                   std::size_t n, std::uint32_t* out) {
#if defined(__x86_64__)
  if (wide) {
    BlendRowsAvx2<Streamed>(a, b, w, n, out);
    return;
  }
#else
  (void)wide;
#endif
  BlendRows<Streamed>(a, b, w, n, out);
}

// n XRGB pixels as three bytes each, R, G, B.
void XrgbToRgb(const std::uint32_t* src, std::size_t n, std::uint8_t* out) {
  for (std::size_t x = 0; x < n; ++x, out += 3) {
    const std::uint32_t v = src[x];
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
}

}  // namespace

PictureRect FitPicture(int outWidth, int outHeight) {
  PictureRect r;
  // Width from the height, or height from the width, whichever fits; both
  // rounded down to even numbers so that 4:2:0 chroma stays aligned.
  if (static_cast<std::int64_t>(outWidth) * 3 >= static_cast<std::int64_t>(outHeight) * 4) {
    r.height = outHeight;
    r.width = std::min(outWidth, outHeight * 4 / 3 / 2 * 2);
  } else {
    r.width = outWidth;
    r.height = std::min(outHeight, outWidth * 3 / 4 / 2 * 2);
  }
  r.x = (outWidth - r.width) / 2 / 2 * 2;
  r.y = (outHeight - r.height) / 2 / 2 * 2;
  return r;
}

std::size_t BytesPerPixel(PixelFormat format) {
  return format == PixelFormat::kRgb24 ? 3 : 4;
}

SharpScaler::SharpScaler(Vectors vectors) {
#if defined(__x86_64__)
  wide_ = vectors == Vectors::kWidest && __builtin_cpu_supports("avx2");
#else
  (void)vectors;
#endif
}

void SharpScaler::BuildAxis(int from, int to, Axis& axis) {
  axis.a.resize(static_cast<std::size_t>(to));
  axis.b.resize(static_cast<std::size_t>(to));
  axis.w.resize(static_cast<std::size_t>(to));
  // Whole-pixel prescale by k, then linear from k * from to `to`.
  const int k = std::max(1, to / from);
  const double ratio = static_cast<double>(k) * from / to;
  for (int i = 0; i < to; ++i) {
    const double p = (i + 0.5) * ratio - 0.5;
    const int j0 = static_cast<int>(std::floor(p));
    const double f = p - j0;
    const int s0 = std::clamp(j0, 0, k * from - 1) / k;
    const int s1 = std::clamp(j0 + 1, 0, k * from - 1) / k;
    axis.a[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(s0);
    axis.b[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(s1);
    axis.w[static_cast<std::size_t>(i)] =
        s0 == s1 ? 0 : static_cast<std::uint16_t>(std::lround(f * 256));
  }
  axis.whole = to == k * from ? k : 0;
  axis.w4.resize(4 * static_cast<std::size_t>(to));
  for (std::size_t i = 0; i < axis.w4.size(); ++i) axis.w4[i] = axis.w[i / 4];
  // In a register of eight pixels, each 128-bit half takes two pixels'
  // bytes as 16-bit numbers at a time: pixels 0, 1 | 4, 5 then 2, 3 | 6, 7.
  const auto n = static_cast<std::size_t>(to);
  axis.step.resize(n);
  axis.w8.assign((n + 7) / 8 * 32, 0);
  bool near = true;
  for (std::size_t i = 0; i < n; ++i) {
    axis.step[i] = static_cast<std::uint32_t>(axis.a[i] - axis.a[i & ~std::size_t{7}]);
    near = near && axis.step[i] < 8;
    const std::size_t j = i % 8;
    const std::size_t at = i / 8 * 32 + (j >> 1 & 1) * 16 + (j >> 2) * 8 + (j & 1) * 4;
    std::fill_n(axis.w8.begin() + static_cast<std::ptrdiff_t>(at), 4, axis.w[i]);
  }
  if (!near) {
    axis.step.clear();
    axis.w8.clear();
  }
}

void SharpScaler::Prepare(int srcW, int srcH, int width, int height) {
  if (srcW == srcW_ && srcH == srcH_ && width == dstW_ && height == dstH_) return;
  srcW_ = srcW;
  srcH_ = srcH;
  dstW_ = width;
  dstH_ = height;
  BuildAxis(srcW_, dstW_, x_);
  BuildAxis(srcH_, dstH_, y_);
  rows_.assign(2 * static_cast<std::size_t>(dstW_), 0);
  packed_.assign(static_cast<std::size_t>(dstW_), 0);
  // Eight pixels more, read (unused, or with weight 0) past the last row's
  // last pixel.
  line_.assign(2 * static_cast<std::size_t>(srcW_) + 8, 0);
  blended_.assign(static_cast<std::size_t>(srcW_), 0);
}

void SharpScaler::Scale(const pc::Frame& frame, int width, int height, std::uint32_t* out,
                        int stride) {
  const std::size_t pitch = static_cast<std::size_t>(stride > 0 ? stride : width);
  ScaleRows(frame, width, height, PixelFormat::kXrgb32, out, pitch * 4, Rows{0, height});
}

SharpScaler::Rows SharpScaler::ScaleBand(const pc::Frame& frame, int width, int height,
                                         std::uint32_t* out, int stride, int from, int to) {
  const std::size_t pitch = static_cast<std::size_t>(stride > 0 ? stride : width);
  const Rows rows = RowsOfBand(frame, width, height, from, to);
  ScaleRows(frame, width, height, PixelFormat::kXrgb32, out, pitch * 4, rows);
  return rows;
}

SharpScaler::Rows SharpScaler::RowsOfBand(const pc::Frame& frame, int width, int height, int from,
                                          int to) {
  Prepare(frame.width, frame.height, width, height);
  // The output rows that read a source row of the band: the two source rows
  // of an output row only grow going down.
  Rows rows{0, dstH_};
  while (rows.first < dstH_ && std::max(y_.a[static_cast<std::size_t>(rows.first)],
                                        y_.b[static_cast<std::size_t>(rows.first)]) < from)
    ++rows.first;
  while (rows.last > rows.first && y_.a[static_cast<std::size_t>(rows.last - 1)] > to) --rows.last;
  return rows;
}

void SharpScaler::ScaleRows(const pc::Frame& frame, int width, int height, PixelFormat format,
                            void* out, std::size_t strideBytes, Rows rows) {
  Prepare(frame.width, frame.height, width, height);
  rows.first = std::max(rows.first, 0);
  rows.last = std::min(rows.last, dstH_);
  if (rows.first >= rows.last) return;
  std::uint32_t lut[256];
  PaletteToXrgb(frame, lut);
  if (format == PixelFormat::kRgba32) {
    // The same words with red and blue swapped and 255 above them: the
    // bytes R, G, B, 255 in memory.
    for (std::uint32_t& c : lut)
      c = (c >> 16 & 0xFFu) | (c & 0xFF00u) | (c & 0xFFu) << 16 | 0xFF000000u;
  }
  const std::size_t sw = static_cast<std::size_t>(srcW_), dw = static_cast<std::size_t>(dstW_);
  // Source rows as XRGB, each made when the rows going down first need it.
  // Those need row r, or rows r and r + 1, in order: two rows of room (one
  // per parity of r) hold all there is to keep, in the cache.
  int made[2] = {-1, -1};
  const auto source = [&](int r) -> const std::uint32_t* {
    std::uint32_t* line = line_.data() + static_cast<std::size_t>(r & 1) * sw;
    if (made[r & 1] == r) return line;
    made[r & 1] = r;
    FrameRowToXrgb(frame, lut, r, line);
    return line;
  };
  // Output rows are made as XRGB: straight into `out`, or for packed RGB
  // into a row of room, then packed into `out`.
  const bool packed = format == PixelFormat::kRgb24;
  const bool stream = streamed_ && !packed;
  auto* base = static_cast<std::uint8_t*>(out);
  const auto at = [&](std::size_t y) { return base + y * strideBytes; };
  const auto target = [&](std::size_t y) {
    return packed ? packed_.data() : reinterpret_cast<std::uint32_t*>(at(y));
  };
  const auto finish = [&](std::size_t y) {
    if (packed) XrgbToRgb(packed_.data(), dw, at(y));
  };
  const auto blendRows = [&](const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w,
                             std::size_t n, std::uint32_t* dst, bool streamed) {
    if (streamed) {
      BlendRowsWith<true>(wide_, a, b, w, n, dst);
    } else {
      BlendRowsWith<false>(wide_, a, b, w, n, dst);
    }
  };
  const auto first = static_cast<std::size_t>(rows.first),
             last = static_cast<std::size_t>(rows.last);
  if (x_.whole > 0) {
    // Across, every pixel is repeated k times: blend two rows at the source
    // width first, then repeat. The same pixels as repeating first, as the
    // repeating is exact, for a k-th of the blending.
    for (std::size_t y = first; y < last; ++y) {
      const std::uint32_t w = y_.w[y];
      const std::uint32_t* a = source(y_.a[y]);
      if (w != 0) {
        const std::uint32_t* b = source(y_.b[y]);
        blendRows(a, b, w, sw, blended_.data(), false);
        a = blended_.data();
      }
      Repeat(a, sw, x_.whole, target(y), stream);
      finish(y);
    }
  } else {
    // Across by a fraction: each source row scaled across once, into one of
    // two rows kept as the source rows are.
    int across[2] = {-1, -1};
    const auto wide = [&](int r) -> const std::uint32_t* {
      std::uint32_t* row = rows_.data() + static_cast<std::size_t>(r & 1) * dw;
      if (across[r & 1] == r) return row;
      across[r & 1] = r;
#if defined(__x86_64__)
      if (wide_ && !x_.step.empty()) {
        BlendAcrossAvx2(source(r), x_.a.data(), x_.b.data(), x_.w.data(), x_.w4.data(),
                        x_.step.data(), x_.w8.data(), dw, row);
        return row;
      }
#endif
      BlendAcross(source(r), x_.a.data(), x_.b.data(), x_.w.data(), x_.w4.data(), dw, row);
      return row;
    };
    // Down: copy a scaled row, or blend two at a boundary.
    for (std::size_t y = first; y < last; ++y) {
      const std::uint32_t w = y_.w[y];
      const std::uint32_t* a = wide(y_.a[y]);
      if (w == 0) {
        if (packed) {
          XrgbToRgb(a, dw, at(y));
        } else {
          Repeat(a, dw, 1, target(y), stream);
        }
        continue;
      }
      blendRows(a, wide(y_.b[y]), w, dw, target(y), stream);
      finish(y);
    }
  }
#if defined(__SSE2__)
  if (stream) _mm_sfence();  // the streamed pixels are in memory before anyone reads them
#endif
}

void ScaleIntoPicture(SharpScaler& scaler, const pc::Frame& frame, int outWidth, int outHeight,
                      PixelFormat format, void* out, std::size_t strideBytes, int first, int last) {
  const PictureRect r = FitPicture(outWidth, outHeight);
  const std::size_t bpp = BytesPerPixel(format);
  auto* base = static_cast<std::uint8_t*>(out);
  first = std::max(first, 0);
  last = std::min(last, outHeight);
  const bool empty = frame.width <= 0 || frame.height <= 0;
  for (int y = first; y < last; ++y) {
    std::uint8_t* row = base + static_cast<std::size_t>(y) * strideBytes;
    if (empty || y < r.y || y >= r.y + r.height) {
      std::memset(row, 0, static_cast<std::size_t>(outWidth) * bpp);
      continue;
    }
    std::memset(row, 0, static_cast<std::size_t>(r.x) * bpp);
    const std::size_t right = static_cast<std::size_t>(r.x + r.width) * bpp;
    std::memset(row + right, 0, static_cast<std::size_t>(outWidth) * bpp - right);
  }
  if (empty) return;
  scaler.ScaleRows(
      frame, r.width, r.height, format,
      base + static_cast<std::size_t>(r.y) * strideBytes + static_cast<std::size_t>(r.x) * bpp,
      strideBytes, SharpScaler::Rows{first - r.y, last - r.y});
}

std::vector<std::uint8_t> ScalePicture(const pc::Frame& frame, int outWidth, int outHeight) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) *
                                static_cast<std::size_t>(outHeight) * 3);
  SharpScaler scaler;
  ScaleIntoPicture(scaler, frame, outWidth, outHeight, PixelFormat::kRgb24, out.data(),
                   static_cast<std::size_t>(outWidth) * 3, 0, outHeight);
  return out;
}

}  // namespace host
