#include "host/window/x11_display_watch.h"

#include <SDL_syswm.h>

namespace host {

namespace {
// Xlib's handlers are global: the one watch of the running window.
X11DisplayWatch* active = nullptr;
}  // namespace

X11DisplayWatch::X11DisplayWatch(SDL_Window* window,
                                 std::function<void(int, const std::string&)> end)
    : end_(std::move(end)) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  dpy_ = info.info.x11.display;
  window_ = info.info.x11.window;
  active = this;
  oldError_ = XSetErrorHandler(OnError);
  oldIoError_ = XSetIOErrorHandler(OnIoError);
  XSetIOErrorExitHandler(dpy_, OnIoErrorExit, this);
  // The window system's events reach the window as SDL_SYSWMEVENT.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

X11DisplayWatch::~X11DisplayWatch() {
  if (dpy_ == nullptr) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  // The errors the window's teardown met (SDL destroying a window that
  // another client destroyed already) come back here, not to the handler
  // SDL puts back before it closes the connection, which ends the process.
  if (!lost_) XSync(dpy_, False);
  active = nullptr;
  // After an ending of the display's own, the handlers stay, ignoring
  // everything from now on.
  if (ended_) return;
  XSetErrorHandler(oldError_);
  XSetIOErrorHandler(oldIoError_);
  XSetIOErrorExitHandler(dpy_, nullptr, nullptr);
}

bool X11DisplayWatch::IsDestroyed(const SDL_Event& event) const {
  if (dpy_ == nullptr || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == window_;
}

void X11DisplayWatch::End(int status, const std::string& why) {
  if (ended_) return;
  ended_ = true;
  end_(status, why);
}

int X11DisplayWatch::OnError(Display* dpy, XErrorEvent* e) {
  if (active == nullptr || dpy != active->dpy_) return 0;
  // Requests on the window after another client destroyed it fail; the
  // window is gone, as if closed.
  if ((e->error_code == BadWindow || e->error_code == BadDrawable) &&
      e->resourceid == active->window_) {
    active->End(0, "the window was destroyed");
    return 0;
  }
  char text[256] = "";
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  active->End(1, std::string("X error: ") + text + " (request " +
                     std::to_string(static_cast<int>(e->request_code)) + "." +
                     std::to_string(static_cast<int>(e->minor_code)) + ")");
  return 0;
}

int X11DisplayWatch::OnIoError(Display* dpy) {
  if (active != nullptr && dpy == active->dpy_) {
    active->lost_ = true;
    active->End(1, "the display connection was lost");
  }
  return 0;  // then the exit handler, which returns instead of exiting
}

void X11DisplayWatch::OnIoErrorExit(Display*, void*) {}

}  // namespace host
