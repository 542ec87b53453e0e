// The window's pixels in memory shared with an X11 display server, for a
// picture the program scales itself: written in place and put into the
// window without waiting for the server to have drawn them (SDL's window
// surface waits for the server at every update, a sleep and a wake-up of
// the program per picture). One image: before it is written again the
// server must be done reading it, as it is by the next picture unless it is
// far behind.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace host {

class ShmWindow {
 public:
  ShmWindow();
  ~ShmWindow();
  ShmWindow(const ShmWindow&) = delete;
  ShmWindow& operator=(const ShmWindow&) = delete;

  // Takes the window's X11 display. False, holding nothing, when the window
  // is not an X11 one or the server lacks shared memory (MIT-SHM; not over
  // a network) or a 24-bit true-colour visual; the caller then draws
  // through SDL's window surface.
  bool Open(SDL_Window* window);

  struct Pixels {
    std::uint32_t* data;  // XRGB
    int stride;           // pixels from one row to the next
    bool fresh;           // made anew, all black
  };
  // The window's pixels at w x h, to be written, once the server has read
  // what was shown last. None when the server cannot share an image of that
  // size.
  std::optional<Pixels> Lock(int w, int h);
  // Shows `area` of the pixels in the window; returns once it is sent.
  void Show(const SDL_Rect& area);

 private:
  struct X;
  std::unique_ptr<X> x_;
};

}  // namespace host
