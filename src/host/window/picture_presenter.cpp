#include "host/window/picture_presenter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/scaling/sharp_scale.h"

namespace host {

namespace {

// The picture's own pixels as XRGB, rows `pitch` bytes apart.
void ToXrgb(const pc::Frame& frame, void* pixels, int pitch) {
  std::uint32_t lut[256];
  PaletteToXrgb(frame, lut);
  auto* out = static_cast<std::uint8_t*>(pixels);
  for (int y = 0; y < frame.height; ++y)
    FrameRowToXrgb(frame, lut, y, reinterpret_cast<std::uint32_t*>(out + y * pitch));
}

// Source rows [from, to] of `a` that may differ from `b`: all of them for
// another shape or palette, none (from > to) for the same picture.
struct Band {
  int from, to;
};
Band ChangedRows(const pc::Frame& a, const pc::Frame& b) {
  const Band all{0, a.height - 1};
  if (a.kind != b.kind || a.width != b.width || a.height != b.height) return all;
  if (a.palette != b.palette) return all;
  if (a.indexed.size() != b.indexed.size()) return all;
  const std::uint8_t* pa = a.indexed.data();
  const std::uint8_t* pb = b.indexed.data();
  const auto rowBytes = static_cast<std::size_t>(a.width);
  const auto differs = [&](int row) {
    const std::size_t at = static_cast<std::size_t>(row) * rowBytes;
    return std::memcmp(pa + at, pb + at, rowBytes) != 0;
  };
  Band band = all;
  while (band.from <= band.to && !differs(band.from)) ++band.from;
  while (band.to > band.from && !differs(band.to)) --band.to;
  return band;
}

SDL_Rect ToSdl(const WindowRect& r) {
  return SDL_Rect{r.x, r.y, r.w, r.h};
}

// --- With SDL's renderer ---------------------------------------------------

class RendererPresenter : public PicturePresenter {
 public:
  explicit RendererPresenter(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    name_ = info.name != nullptr ? info.name : "?";
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  }
  ~RendererPresenter() override {
    if (whole_ != nullptr) SDL_DestroyTexture(whole_);
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    SDL_DestroyRenderer(renderer_);
  }

  void Show(const pc::Frame& frame, const pc::Frame*, bool same, const PictureView& view) override {
    int outW = 0, outH = 0;
    // The renderer's size is the window's in pixels (HiDPI included).
    if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0) return;
    if (source_ == nullptr || sourceW_ != frame.width || sourceH_ != frame.height) {
      if (source_ != nullptr) SDL_DestroyTexture(source_);
      source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  frame.width, frame.height);
      if (source_ == nullptr) return;
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
      sourceW_ = frame.width;
      sourceH_ = frame.height;
      same = false;
    }
    if (lost_ || outW != outW_ || outH != outH_ || !(view == view_)) {
      same = false;
    } else if (same) {
      return;  // the picture on the screen already
    }
    lost_ = false;
    outW_ = outW;
    outH_ = outH;
    view_ = view;
    if (!same) {
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) != 0) return;
      ToXrgb(frame, pixels, pitch);
      SDL_UnlockTexture(source_);
      wholeFresh_ = false;
    }
    const PictureLayout layout =
        LayOutPicture(outW, outH, frame.width, frame.height, view.squarePixels, view.scaling);
    const SDL_Rect dst = ToSdl(layout.rect);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Texture* shown = source_;
    // SDL draws in batches, with each texture's scale mode as it is then:
    // the source keeps one mode for all of this picture's drawing.
    SDL_ScaleMode sourceMode = SDL_ScaleModeNearest;
    const bool smooth =
        view.scaling == Scaling::kSharp && (layout.wholeW != dst.w || layout.wholeH != dst.h);
    if (smooth && targets_ && (layout.factorX > 1 || layout.factorY > 1)) {
      // Whole pixels first, into a texture of that size; the smoothing pass
      // then blends only across the edges of the enlarged pixels.
      if (whole_ == nullptr || wholeW_ != layout.wholeW || wholeH_ != layout.wholeH) {
        if (whole_ != nullptr) SDL_DestroyTexture(whole_);
        whole_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                   layout.wholeW, layout.wholeH);
        wholeW_ = layout.wholeW;
        wholeH_ = layout.wholeH;
        wholeFresh_ = false;
        if (whole_ != nullptr) SDL_SetTextureScaleMode(whole_, SDL_ScaleModeLinear);
      }
      if (whole_ != nullptr) {
        if (!wholeFresh_ && SDL_SetRenderTarget(renderer_, whole_) == 0) {
          SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
          SDL_SetRenderTarget(renderer_, nullptr);
          wholeFresh_ = true;
        }
        shown = whole_;
      }
    } else if (smooth) {
      sourceMode = SDL_ScaleModeLinear;
    }
    SDL_SetTextureScaleMode(source_, sourceMode);
    SDL_RenderCopy(renderer_, shown, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void Invalidate() override {
    lost_ = true;
    wholeFresh_ = false;
  }
  bool vsync() const override { return vsync_; }
  std::string name() const override {
    return (software_ ? "software renderer (" : "accelerated renderer (") + name_ + ")";
  }

 private:
  SDL_Renderer* renderer_;
  std::string name_;
  bool vsync_ = false, software_ = false, targets_ = false;
  SDL_Texture* source_ = nullptr;  // the picture as it is
  int sourceW_ = 0, sourceH_ = 0;
  SDL_Texture* whole_ = nullptr;  // enlarged by whole pixels
  int wholeW_ = 0, wholeH_ = 0;
  bool wholeFresh_ = false;  // `whole_` holds the picture in `source_`
  bool lost_ = false;
  int outW_ = 0, outH_ = 0;  // the last picture's window size and look
  PictureView view_;
};

// --- Without a GPU: the program's scaler into the window surface -----------

class SurfacePresenter : public PicturePresenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override {
    if (native_ != nullptr) SDL_FreeSurface(native_);
  }

  void Show(const pc::Frame& frame, const pc::Frame* previous, bool same,
            const PictureView& view) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    const PictureLayout layout = LayOutPicture(surface->w, surface->h, frame.width, frame.height,
                                               view.squarePixels, view.scaling);
    SDL_Rect dst = ToSdl(layout.rect);
    if (dst.w < 1 || dst.h < 1) return;
    const bool fresh = lost_ || surface != surface_ || surface->w != surfaceW_ ||
                       surface->h != surfaceH_ || !(view == view_) || previous == nullptr;
    // A picture that did not change since the last one needs no work (the
    // viewer at rest, a held title); of one that changed in a band of rows
    // (a blinking cursor) only that band is scaled again.
    Band band{0, frame.height - 1};
    if (!fresh) {
      if (same) return;
      band = ChangedRows(frame, *previous);
      if (band.from > band.to) return;
    }
    if (fresh) {
      // A new surface or shape: the bars around the picture become black once.
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      lost_ = false;
      surface_ = surface;
      surfaceW_ = surface->w;
      surfaceH_ = surface->h;
      view_ = view;
    }
    if (view.scaling == Scaling::kNearest) {
      // Stretched without blending: SDL's own nearest stretch.
      if (native_ == nullptr || native_->w != frame.width || native_->h != frame.height) {
        if (native_ != nullptr) SDL_FreeSurface(native_);
        native_ = SDL_CreateRGBSurfaceWithFormat(0, frame.width, frame.height, 32,
                                                 SDL_PIXELFORMAT_RGB888);
        if (native_ == nullptr) return;
      }
      ToXrgb(frame, native_->pixels, native_->pitch);
      SDL_BlitScaled(native_, nullptr, surface, &dst);
      SDL_UpdateWindowSurface(window_);
      return;
    }
    // Sharp (or whole pixels only, which the sharp scaler does exactly when
    // the factors are whole), straight into the window's pixels.
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->pitch % 4 == 0;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (direct) {
      auto* pixels =
          static_cast<std::uint32_t*>(surface->pixels) +
          static_cast<std::size_t>(dst.y) * static_cast<std::size_t>(surface->pitch / 4) +
          static_cast<std::size_t>(dst.x);
      const SharpScaler::Rows rows =
          scaler_.ScaleBand(frame, dst.w, dst.h, pixels, surface->pitch / 4, band.from, band.to);
      if (!fresh) {
        dst.y += rows.first;
        dst.h = rows.last - rows.first;
      }
    } else {
      scaled_.resize(static_cast<std::size_t>(dst.w) * static_cast<std::size_t>(dst.h));
      scaler_.Scale(frame, dst.w, dst.h, scaled_.data());
      SDL_ConvertPixels(dst.w, dst.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), dst.w * 4,
                        surface->format->format,
                        static_cast<std::uint8_t*>(surface->pixels) + dst.y * surface->pitch +
                            dst.x * surface->format->BytesPerPixel,
                        surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (fresh) {
      SDL_UpdateWindowSurface(window_);
    } else if (dst.h > 0) {
      SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    }
  }

  void Invalidate() override { lost_ = true; }
  bool vsync() const override { return false; }
  std::string name() const override { return "window surface"; }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's pixels as last seen
  int surfaceW_ = 0, surfaceH_ = 0;
  PictureView view_;
  bool lost_ = true;
  SharpScaler scaler_;
  std::vector<std::uint32_t> scaled_;
  SDL_Surface* native_ = nullptr;  // the picture at its own size, for kNearest
};

// The OpenGL renderer string of the renderer just made, or empty when it is
// not OpenGL (its context is the current one after SDL_CreateRenderer).
std::string GlRendererString(const char* rendererName) {
  if (std::strncmp(rendererName, "opengl", 6) != 0) return "";
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* s = get != nullptr ? get(kGlRenderer) : nullptr;
  return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

bool RunsOnGpu(const char* rendererName, bool softwareFlag, const std::string& glRenderer) {
  if (softwareFlag || std::strcmp(rendererName, "software") == 0) return false;
  for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (glRenderer.find(rasteriser) != std::string::npos) return false;
  return true;
}

std::unique_ptr<PicturePresenter> OpenPresenter(SDL_Window* window, Options::Renderer renderer,
                                                bool vsync) {
  const Uint32 accelerated = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  bool softwareGl = false;
  if (renderer != Options::Renderer::kSoftware) {
    if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, accelerated)) {
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(r, &info);
      const char* name = info.name != nullptr ? info.name : "";
      if (renderer == Options::Renderer::kAccelerated ||
          RunsOnGpu(name, (info.flags & SDL_RENDERER_SOFTWARE) != 0, GlRendererString(name)))
        return std::make_unique<RendererPresenter>(r);
      SDL_DestroyRenderer(r);
      softwareGl = true;
    }
  }
  if (SDL_GetWindowSurface(window) != nullptr) return std::make_unique<SurfacePresenter>(window);
  // A display whose window surface SDL makes only through a renderer (as on
  // Wayland): the software OpenGL after all, or SDL's software renderer.
  if (softwareGl) {
    if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, accelerated))
      return std::make_unique<RendererPresenter>(r);
  }
  if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
    return std::make_unique<RendererPresenter>(r);
  return nullptr;
}

}  // namespace host
