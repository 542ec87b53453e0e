// Whether SDL needs to be asked for the window system's events. Under X11,
// each time SDL is asked, Xlib reads the connection several times over even
// when nothing has come, and the window asks once a picture, 70 times a
// second. What does come back for every picture, the server's word that it
// has read a shared image, is the window's own business, not SDL's. The gate
// looks at the connection once: SDL is asked when anything else is there,
// and at least four times a second for its own timed work (keeping the
// screen saver off, focus changes it holds back).
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include <chrono>

namespace host {

class X11EventGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kAskAtLeastEvery = std::chrono::milliseconds(250);

  // For `window`; when it is not an X11 window, SDL is always asked.
  explicit X11EventGate(SDL_Window* window);

  // True when SDL has events to read from the window system, or has not
  // been asked for kAskAtLeastEvery; the server's completions of shared
  // images are taken off the connection here.
  bool SdlHasWork(Clock::time_point now);

 private:
  Display* dpy_ = nullptr;
  int completion_ = -1;  // the event type of a shared image's completion
  Clock::time_point asked_{};
};

}  // namespace host
