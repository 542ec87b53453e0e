// Shows the emulated display's pictures in the window, through SDL alone:
//   - with a GPU, SDL's accelerated renderer: the picture as a streaming
//     texture, enlarged by the largest whole factor (nearest) into a render
//     target, then smoothly to its rectangle, black bars around it, at the
//     display's refresh when vsync is on;
//   - without one (a virtual X server, VNC, OpenGL only in software), the
//     program's own scaler writes the window's pixels and SDL's window
//     surface shows them: a software OpenGL costs many times that.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "host/cli/options.h"
#include "host/window/picture_layout.h"
#include "pc/frame.h"

namespace host {

// How the picture is to look: changed at run time by the window's keys.
struct PictureView {
  Scaling scaling = Scaling::kSharp;
  bool squarePixels = false;
  friend bool operator==(const PictureView&, const PictureView&) = default;
};

class PicturePresenter {
 public:
  virtual ~PicturePresenter() = default;
  // Draws `frame` and puts it on the screen. `previous`: the picture shown
  // last, when known (only what differs from it is drawn again); `same`:
  // `frame` is known to be that picture.
  virtual void Show(const pc::Frame& frame, const pc::Frame* previous, bool same,
                    const PictureView& view) = 0;
  // The window's pixels were lost (uncovered, resized, a device reset): the
  // next Show draws all of it.
  virtual void Invalidate() = 0;
  // Show waits for the display's refresh.
  virtual bool vsync() const = 0;
  // What draws, for a message: "accelerated (opengl)", "window surface".
  virtual std::string name() const = 0;
};

// The presenter for `window` as `renderer` asks (auto: the GPU's renderer
// where SDL's would run on a GPU, else the window surface); vsync where
// asked for and offered. Null with SDL's error when nothing can draw.
std::unique_ptr<PicturePresenter> OpenPresenter(SDL_Window* window, Options::Renderer renderer,
                                                bool vsync);

// Whether a renderer runs on a GPU: not SDL's software renderer, not an
// OpenGL whose renderer string names a software rasteriser (Mesa's
// llvmpipe, softpipe, swrast). `glRenderer` that string, or empty for a
// renderer that is not OpenGL.
bool RunsOnGpu(const char* rendererName, bool softwareFlag, const std::string& glRenderer);

}  // namespace host
