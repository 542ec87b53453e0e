// Shows frames in an X11 window with the scaling done by the display server
// (the RENDER extension): the picture goes to the server at its own size
// through shared memory, and the server enlarges it by whole pixels
// (nearest) as far as a whole factor goes, then smoothly to the final size,
// the same sharp scaling as SharpScaler. On a desktop the server does that
// on the graphics card; the program only converts the small picture.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "pc/frame.h"

namespace host {

class ServerScaler {
 public:
  ServerScaler();
  ~ServerScaler();
  ServerScaler(const ServerScaler&) = delete;
  ServerScaler& operator=(const ServerScaler&) = delete;

  // Takes the window's X11 display. False, holding nothing, when the window
  // is not an X11 one or the server lacks what is needed (RENDER 0.10,
  // MIT-SHM, a 24-bit true-colour visual); the caller then scales on the
  // CPU. With `onlyOnGpu`, also false for a server that does not render on
  // a graphics card (no DRI3, as Xvfb and VNC servers): those scale with
  // the CPU as well, at a higher cost than the program's own scaler.
  bool Open(SDL_Window* window, bool onlyOnGpu);

  // Draws `frame` scaled into `dst` of the window's windowW x windowH
  // pixels; with `clear`, makes the rest of the window black first. Returns
  // once the picture is sent (the server draws it while the program goes
  // on); false when the server could not take a picture of this size (the
  // caller then scales on the CPU).
  bool Present(const pc::Frame& frame, const SDL_Rect& dst, int windowW, int windowH, bool clear);

 private:
  struct X;
  std::unique_ptr<X> x_;
};

}  // namespace host
