// What the window's two X11 ways of showing a picture share: an image in
// memory shared with the display server (MIT-SHM), put into a drawable
// without the pixels passing through the X connection, and the catching of
// the errors the server reports while such resources are being made.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <optional>

namespace host {

// An SDL window's X11 side.
struct X11Window {
  Display* dpy = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
};
// That of `window` when it is an X11 window on a server that shares memory
// (MIT-SHM) and shows it with a 24-bit true-colour XRGB visual: one that
// shared images of 32-bit pixels can be put into.
std::optional<X11Window> SharedImageWindow(SDL_Window* window);

// X reports errors after the fact, and by default ends the process; while
// an instance lives, errors are counted instead.
class CatchErrors {
 public:
  explicit CatchErrors(Display* dpy);
  ~CatchErrors();
  CatchErrors(const CatchErrors&) = delete;
  CatchErrors& operator=(const CatchErrors&) = delete;
  // Whether the server refused anything so far (waits for its answers).
  bool Failed();

 private:
  Display* dpy_;
  int (*old_)(Display*, XErrorEvent*) = nullptr;
};

// A 32-bit image of the visual's in shared memory. The server reads it when
// a put is processed, after the program has gone on: the serial of the last
// put tells when that has happened.
struct SharedImage {
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  unsigned long serial = 0;  // of the request that last put it, 0: none

  // w x h pixels; false, holding nothing, when the server or the system
  // cannot share one (a server over the network, no shared memory).
  bool Make(Display* dpy, Visual* visual, int w, int h, CatchErrors& catching);
  void Free(Display* dpy);
  // Puts the area of the image at (x, y) into `drawable` at the same place,
  // asking for the server's word when it is done with the pixels.
  void Put(Display* dpy, Drawable drawable, GC gc, int x, int y, int w, int h);
  // Returns once the server is done with the last put: at once unless it is
  // behind (its completion, read with the window's other events, is known).
  void WaitUntilRead(Display* dpy);
};

}  // namespace host
