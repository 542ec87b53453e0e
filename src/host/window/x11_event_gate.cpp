#include "host/window/x11_event_gate.h"

#include <SDL_syswm.h>
#include <X11/extensions/XShm.h>
#include <poll.h>

namespace host {

X11EventGate::X11EventGate(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  dpy_ = info.info.x11.display;
  if (XShmQueryExtension(dpy_) != 0) completion_ = XShmGetEventBase(dpy_) + ShmCompletion;
}

bool X11EventGate::SdlHasWork(Clock::time_point now) {
  if (dpy_ == nullptr || now - asked_ >= kAskAtLeastEvery) {
    asked_ = now;
    return true;
  }
  if (XEventsQueued(dpy_, QueuedAlready) == 0) {
    pollfd connection{ConnectionNumber(dpy_), POLLIN, 0};
    const int ready = poll(&connection, 1, 0);
    if (ready == 0) return false;
    // Readable, or the connection is in trouble: Xlib reads it (and says so
    // the way SDL's own reading would).
    if (ready > 0) XEventsQueued(dpy_, QueuedAfterReading);
  }
  // Completions first in the queue are done with: reading them has told
  // Xlib which requests the server has carried out.
  XEvent event;
  while (XEventsQueued(dpy_, QueuedAlready) > 0) {
    XPeekEvent(dpy_, &event);
    if (event.type != completion_) {
      asked_ = now;
      return true;
    }
    XNextEvent(dpy_, &event);
  }
  return false;
}

}  // namespace host
