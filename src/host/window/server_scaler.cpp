#include "host/window/server_scaler.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <cstring>

#include "host/scaling/sharp_scale.h"
#include "host/window/x11_shared_image.h"

namespace host {

namespace {

XTransform Scaling(double sx, double sy) {
  XTransform t{};
  t.matrix[0][0] = XDoubleToFixed(sx);
  t.matrix[1][1] = XDoubleToFixed(sy);
  t.matrix[2][2] = XDoubleToFixed(1);
  return t;
}

}  // namespace

struct ServerScaler::X {
  Display* dpy = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  XRenderPictFormat* format = nullptr;  // the window's, used for the pixmaps too
  Picture windowPicture = 0;

  // The picture at its own size: two shared images, taken in turn, so that
  // one is written while the server may still be reading the other; and
  // the pixmap they are put into, with its picture.
  int srcW = 0, srcH = 0;
  SharedImage shared[2];
  int next = 0;  // the one to write next
  Pixmap source = 0;
  Picture sourcePicture = 0;
  GC gc = nullptr;

  // The picture enlarged by whole pixels (when a factor is above 1), and the
  // rectangle the smooth step was set up for.
  int kx = 0, ky = 0;
  Pixmap whole = 0;
  Picture wholePicture = 0;
  int dstW = 0, dstH = 0;

  std::uint32_t lut[256] = {};

  ~X() {
    FreeSource();
    if (windowPicture != 0) XRenderFreePicture(dpy, windowPicture);
    XSync(dpy, False);
  }

  void FreeWhole() {
    if (wholePicture != 0) XRenderFreePicture(dpy, wholePicture);
    if (whole != 0) XFreePixmap(dpy, whole);
    wholePicture = 0;
    whole = 0;
    kx = ky = dstW = dstH = 0;
  }

  void FreeSource() {
    FreeWhole();
    if (sourcePicture != 0) XRenderFreePicture(dpy, sourcePicture);
    if (source != 0) XFreePixmap(dpy, source);
    if (gc != nullptr) XFreeGC(dpy, gc);
    for (SharedImage& b : shared) b.Free(dpy);
    sourcePicture = 0;
    source = 0;
    gc = nullptr;
    srcW = srcH = 0;
  }

  // A shared image and a pixmap of w x h, with RENDER pictures that clamp at
  // the edges as the CPU scaler does.
  bool MakeSource(int w, int h) {
    FreeSource();
    CatchErrors catching(dpy);
    for (SharedImage& b : shared) {
      if (!b.Make(dpy, visual, w, h, catching)) {
        FreeSource();
        return false;
      }
    }
    next = 0;
    source = XCreatePixmap(dpy, window, static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
    gc = XCreateGC(dpy, source, 0, nullptr);
    XRenderPictureAttributes pa{};
    pa.repeat = RepeatPad;
    sourcePicture = XRenderCreatePicture(dpy, source, format, CPRepeat, &pa);
    srcW = w;
    srcH = h;
    if (catching.Failed()) {
      FreeSource();
      return false;
    }
    return true;
  }

  // The steps from the picture to a w x h rectangle: nearest by the whole
  // factors of each axis, then bilinear for the rest. False when the server
  // refuses (no memory for the enlarged picture of a huge window).
  bool MakeSteps(int w, int h) {
    FreeWhole();
    CatchErrors catching(dpy);
    kx = std::max(1, w / srcW);
    ky = std::max(1, h / srcH);
    dstW = w;
    dstH = h;
    XRenderPictureAttributes pa{};
    pa.repeat = RepeatPad;
    Picture smooth = sourcePicture;
    if (kx > 1 || ky > 1) {
      whole = XCreatePixmap(dpy, window, static_cast<unsigned>(kx * srcW),
                            static_cast<unsigned>(ky * srcH), 24);
      wholePicture = XRenderCreatePicture(dpy, whole, format, CPRepeat, &pa);
      XTransform t = Scaling(1.0 / kx, 1.0 / ky);
      XRenderSetPictureTransform(dpy, sourcePicture, &t);
      XRenderSetPictureFilter(dpy, sourcePicture, const_cast<char*>(FilterNearest), nullptr, 0);
      smooth = wholePicture;
    }
    XTransform t = Scaling(static_cast<double>(kx * srcW) / w, static_cast<double>(ky * srcH) / h);
    XRenderSetPictureTransform(dpy, smooth, &t);
    XRenderSetPictureFilter(dpy, smooth, const_cast<char*>(FilterBilinear), nullptr, 0);
    if (catching.Failed()) {
      FreeWhole();
      return false;
    }
    return true;
  }
};

ServerScaler::ServerScaler() = default;
ServerScaler::~ServerScaler() = default;

bool ServerScaler::Open(SDL_Window* window, bool onlyOnGpu) {
  x_.reset();
  const std::optional<X11Window> w = SharedImageWindow(window);
  if (!w) return false;
  Display* dpy = w->dpy;
  int event = 0, error = 0, major = 0, minor = 0;
  // Filters and transforms came with RENDER 0.6, edge padding with 0.10.
  if (XRenderQueryExtension(dpy, &event, &error) == 0 ||
      XRenderQueryVersion(dpy, &major, &minor) == 0 || (major == 0 && minor < 10))
    return false;
  int opcode = 0;
  if (onlyOnGpu && XQueryExtension(dpy, "DRI3", &opcode, &event, &error) == 0) return false;
  auto x = std::make_unique<X>();
  x->dpy = dpy;
  x->window = w->window;
  x->visual = w->visual;
  x->format = XRenderFindVisualFormat(dpy, w->visual);
  if (x->format == nullptr) return false;
  {
    CatchErrors catching(dpy);
    x->windowPicture = XRenderCreatePicture(dpy, x->window, x->format, 0, nullptr);
    if (catching.Failed()) {
      x->windowPicture = 0;
      return false;
    }
  }
  // A first picture proves the shared memory works with this server (it
  // does not over a network).
  if (!x->MakeSource(320, 200)) return false;
  x_ = std::move(x);
  return true;
}

bool ServerScaler::Present(const pc::Frame& frame, const SDL_Rect& dst, int windowW, int windowH,
                           bool clear) {
  if (x_ == nullptr) return false;
  if (frame.width < 1 || frame.height < 1) return true;
  X& x = *x_;
  if ((frame.width != x.srcW || frame.height != x.srcH) && !x.MakeSource(frame.width, frame.height))
    return false;
  if ((dst.w != x.dstW || dst.h != x.dstH) && !x.MakeSteps(dst.w, dst.h)) return false;

  PaletteToXrgb(frame, x.lut);
  SharedImage& b = x.shared[x.next];
  x.next ^= 1;
  // The server may still be reading what was put from this image two
  // pictures ago. It tells when it is done (the completion event asked for
  // below, read with the window's other events), so that waiting for it is
  // only needed when it is behind.
  b.WaitUntilRead(x.dpy);
  XImage* image = b.image;
  FrameToXrgbStreamed(frame, x.lut, reinterpret_cast<std::uint32_t*>(image->data),
                      static_cast<std::size_t>(image->bytes_per_line) / 4);
  b.Put(x.dpy, x.source, x.gc, 0, 0, x.srcW, x.srcH);
  Picture smooth = x.sourcePicture;
  if (x.wholePicture != 0) {
    XRenderComposite(x.dpy, PictOpSrc, x.sourcePicture, None, x.wholePicture, 0, 0, 0, 0, 0, 0,
                     static_cast<unsigned>(x.kx * x.srcW), static_cast<unsigned>(x.ky * x.srcH));
    smooth = x.wholePicture;
  }
  if (clear) {
    const XRenderColor black{0, 0, 0, 0xFFFF};
    XRenderFillRectangle(x.dpy, PictOpSrc, x.windowPicture, &black, 0, 0,
                         static_cast<unsigned>(windowW), static_cast<unsigned>(windowH));
  }
  XRenderComposite(x.dpy, PictOpSrc, smooth, None, x.windowPicture, 0, 0, 0, 0, dst.x, dst.y,
                   static_cast<unsigned>(dst.w), static_cast<unsigned>(dst.h));
  // Sent now, not waited for: the server draws while the program goes on.
  XFlush(x.dpy);
  return true;
}

}  // namespace host
