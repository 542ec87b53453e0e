#include "host/window/shm_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "host/window/x11_shared_image.h"

namespace host {

struct ShmWindow::X {
  Display* dpy = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  GC gc = nullptr;
  SharedImage shared;
  int w = 0, h = 0;

  ~X() {
    shared.Free(dpy);
    if (gc != nullptr) XFreeGC(dpy, gc);
    XSync(dpy, False);
  }
};

ShmWindow::ShmWindow() = default;
ShmWindow::~ShmWindow() = default;

bool ShmWindow::Open(SDL_Window* window) {
  x_.reset();
  const std::optional<X11Window> w = SharedImageWindow(window);
  if (!w) return false;
  auto x = std::make_unique<X>();
  x->dpy = w->dpy;
  x->window = w->window;
  x->visual = w->visual;
  x->gc = XCreateGC(x->dpy, x->window, 0, nullptr);
  x_ = std::move(x);
  // A first image, at the window's size, proves the shared memory works
  // with this server and is the one the first picture goes into.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (!Lock(std::max(width, 1), std::max(height, 1)).has_value()) {
    x_.reset();
    return false;
  }
  return true;
}

std::optional<ShmWindow::Pixels> ShmWindow::Lock(int w, int h) {
  if (x_ == nullptr || w < 1 || h < 1) return std::nullopt;
  X& x = *x_;
  bool fresh = false;
  if (w != x.w || h != x.h || x.shared.image == nullptr) {
    CatchErrors catching(x.dpy);
    x.w = x.h = 0;
    if (!x.shared.Make(x.dpy, x.visual, w, h, catching)) return std::nullopt;
    x.w = w;
    x.h = h;
    fresh = true;  // new shared memory is zeros: black
  } else {
    x.shared.WaitUntilRead(x.dpy);
  }
  XImage* image = x.shared.image;
  return Pixels{reinterpret_cast<std::uint32_t*>(image->data), image->bytes_per_line / 4, fresh};
}

void ShmWindow::Show(const SDL_Rect& area) {
  if (x_ == nullptr || x_->shared.image == nullptr) return;
  X& x = *x_;
  x.shared.Put(x.dpy, x.window, x.gc, area.x, area.y, area.w, area.h);
  // Sent now, not waited for: the server draws while the program goes on.
  XFlush(x.dpy);
}

}  // namespace host
