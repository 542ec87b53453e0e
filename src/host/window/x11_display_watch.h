// How the window's run ends when the X display goes away under it. Xlib's
// own answer to a lost connection (the server gone, the client killed) or
// to a protocol error is to end the process on the spot, in exit(), with the
// files of the run unfinished. The watch puts its own handlers in place:
// each tells the run to end, Xlib carries on with a dead connection (its
// calls then return at once), and the run unwinds and finishes its files as
// at any other ending.
//
//   - the connection lost: status 1, "the display connection was lost";
//   - the window destroyed by another client (a window manager's destroy,
//     xdotool windowclose): status 0, as when the window is closed;
//   - any other protocol error: status 1, the error's text.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace host {

class X11DisplayWatch {
 public:
  // `end(status, why)` is called once, from inside Xlib, at the first of
  // these endings. Nothing is watched when `window` is not an X11 window.
  X11DisplayWatch(SDL_Window* window, std::function<void(int, const std::string&)> end);
  // To be destroyed after the window.
  ~X11DisplayWatch();
  X11DisplayWatch(const X11DisplayWatch&) = delete;
  X11DisplayWatch& operator=(const X11DisplayWatch&) = delete;

  // The connection is gone: nothing more may be asked of the display
  // (closing it included).
  bool lost() const { return lost_; }

  // True for the window system's word that the window was destroyed.
  bool IsDestroyed(const SDL_Event& event) const;

 private:
  static int OnError(Display* dpy, XErrorEvent* e);
  static int OnIoError(Display* dpy);
  static void OnIoErrorExit(Display* dpy, void* self);
  void End(int status, const std::string& why);

  Display* dpy_ = nullptr;
  Window window_ = 0;
  std::function<void(int, const std::string&)> end_;
  bool ended_ = false;
  bool lost_ = false;
  XErrorHandler oldError_ = nullptr;
  XIOErrorHandler oldIoError_ = nullptr;
};

}  // namespace host
