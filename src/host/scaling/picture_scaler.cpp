#include "host/scaling/picture_scaler.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace host {

namespace {

// The threads behind RunBands, started as calls first need them. A call
// hands every thread the same job and a new generation number; thread i
// runs band i + 1 if the job has that many, and the caller waits for all of
// them before it returns.
class BandThreads {
 public:
  ~BandThreads() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  bool Run(int bands, const std::function<void(int)>& band) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> g(lock_);
      while (static_cast<int>(threads_.size()) < bands - 1) {
        const int index = static_cast<int>(threads_.size());
        threads_.emplace_back([this, index] { Serve(index); });
      }
      job_ = &band;
      bands_ = bands;
      pending_ = bands - 1;
      ++generation_;
    }
    wake_.notify_all();
    band(0);
    std::unique_lock<std::mutex> g(lock_);
    done_.wait(g, [this] { return pending_ == 0; });
    job_ = nullptr;
    return true;
  }

 private:
  void Serve(int index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index + 1 >= bands_) continue;
      const std::function<void(int)>* job = job_;
      g.unlock();
      (*job)(index + 1);
      g.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex busy_;  // held by the call in progress
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0, pending_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace

bool RunBands(int bands, const std::function<void(int)>& band) {
  static BandThreads threads;
  return threads.Run(bands, band);
}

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

int WholeFactor(int w, int h, int width, int height) {
  if (w <= 0 || h <= 0) return 1;
  return std::max(1, std::min(width / w, height / h));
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

void PictureScaler::Prepare(int w, int h, int outWidth, int outHeight) {
  if (w == w_ && h == h_ && outWidth == outWidth_ && outHeight == outHeight_) return;
  w_ = w;
  h_ = h;
  outWidth_ = outWidth;
  outHeight_ = outHeight;
  rect_ = FitPicture(outWidth, outHeight);
  const int k = WholeFactor(w, h, rect_.width, rect_.height);
  // Bilinear taps from the nearest-neighbour picture (k * w by k * h) to the
  // rectangle, pixel centres aligned; index i of the enlarged picture is
  // source pixel i / k. Equal sizes give the identity exactly.
  auto taps = [k](int src, int dst) {
    std::vector<Tap> t(static_cast<std::size_t>(dst));
    const std::int64_t big = static_cast<std::int64_t>(src) * k;
    for (int o = 0; o < dst; ++o) {
      const std::int64_t num = ((2 * static_cast<std::int64_t>(o) + 1) * big - dst) * 256;
      std::int64_t pos = num <= 0 ? 0 : num / (2 * static_cast<std::int64_t>(dst));
      std::int64_t i0 = pos >> 8;
      int f = static_cast<int>(pos & 255);
      if (i0 >= big - 1) {
        i0 = big - 1;
        f = 0;
      }
      Tap& tap = t[static_cast<std::size_t>(o)];
      tap.i0 = static_cast<int>(i0 / k);
      tap.i1 = static_cast<int>(std::min(i0 + 1, big - 1) / k);
      tap.f = tap.i0 == tap.i1 ? 0 : f;
    }
    return t;
  };
  xTaps_ = taps(w, rect_.width);
  yTaps_ = taps(h, rect_.height);
  xCopy_ = std::all_of(xTaps_.begin(), xTaps_.end(), [](const Tap& t) { return t.f == 0; });
  rows_.assign(static_cast<std::size_t>(h) * static_cast<std::size_t>(rect_.width) * 3, 0);
}

void PictureScaler::Scale(const std::uint8_t* rgb, int w, int h, int outWidth, int outHeight,
                          std::uint8_t* out) {
  Prepare(w, h, outWidth, outHeight);
  const std::size_t rowBytes = static_cast<std::size_t>(rect_.width) * 3;
  const std::size_t srcRow = static_cast<std::size_t>(w) * 3;
  const std::size_t outRow = static_cast<std::size_t>(outWidth) * 3;
  if (rect_.width != outWidth || rect_.height != outHeight)
    std::memset(out, 0, outRow * static_cast<std::size_t>(outHeight));
  auto blend = [](const std::uint8_t* a, const std::uint8_t* b, int f, std::size_t n,
                  std::uint8_t* dst) {
    if (f == 0) {
      std::memcpy(dst, a, n);
      return;
    }
    const int g = 256 - f;
    for (std::size_t i = 0; i < n; ++i)
      dst[i] = static_cast<std::uint8_t>((a[i] * g + b[i] * f + 128) >> 8);
  };
  auto gather = [this](const std::uint8_t* src, std::uint8_t* dst) {
    for (const Tap& t : xTaps_) {
      const std::uint8_t* a = src + 3 * t.i0;
      const std::uint8_t* b = src + 3 * t.i1;
      const int g = 256 - t.f;
      for (int c = 0; c < 3; ++c)
        *dst++ = static_cast<std::uint8_t>((a[c] * g + b[c] * t.f + 128) >> 8);
    }
  };
  auto outAt = [&](int oy) {
    return out + static_cast<std::size_t>(rect_.y + oy) * outRow +
           static_cast<std::size_t>(rect_.x) * 3;
  };
  if (xCopy_) {
    // The horizontal taps only repeat pixels: blend the two source rows at the
    // source width first, then widen by repeating. The same result as widening
    // first, as the widening is exact, at a fraction of the work. Output rows
    // with the same vertical tap are the same row: copied, not made again.
    ParallelRows(rect_.height, bands_, [&](int begin, int end) {
      std::vector<std::uint8_t> row(srcRow);
      const Tap* made = nullptr;
      for (int oy = begin; oy < end; ++oy) {
        const Tap& t = yTaps_[static_cast<std::size_t>(oy)];
        std::uint8_t* dst = outAt(oy);
        if (made != nullptr && made->i0 == t.i0 && made->i1 == t.i1 && made->f == t.f) {
          std::memcpy(dst, outAt(oy - 1), rowBytes);
          continue;
        }
        const std::uint8_t* src = rgb + static_cast<std::size_t>(t.i0) * srcRow;
        if (t.f != 0) {
          blend(src, rgb + static_cast<std::size_t>(t.i1) * srcRow, t.f, srcRow, row.data());
          src = row.data();
        }
        for (const Tap& x : xTaps_) {
          std::memcpy(dst, src + 3 * x.i0, 3);
          dst += 3;
        }
        made = &t;
      }
    });
    return;
  }
  // Horizontal pass: every source row to the rectangle's width; then the
  // vertical pass into the output.
  ParallelRows(h, bands_, [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      gather(rgb + static_cast<std::size_t>(y) * srcRow,
             &rows_[static_cast<std::size_t>(y) * rowBytes]);
  });
  ParallelRows(rect_.height, bands_, [&](int begin, int end) {
    for (int oy = begin; oy < end; ++oy) {
      const Tap& t = yTaps_[static_cast<std::size_t>(oy)];
      blend(&rows_[static_cast<std::size_t>(t.i0) * rowBytes],
            &rows_[static_cast<std::size_t>(t.i1) * rowBytes], t.f, rowBytes, outAt(oy));
    }
  });
}

std::vector<std::uint8_t> ScalePicture(const std::uint8_t* rgb, int w, int h, int outWidth,
                                       int outHeight) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) *
                                static_cast<std::size_t>(outHeight) * 3);
  PictureScaler s;
  s.Scale(rgb, w, h, outWidth, outHeight, out.data());
  return out;
}

}  // namespace host
