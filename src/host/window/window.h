// The window front end: the picture in an SDL window at the 4:3 shape of a
// real monitor, the sound through the audio device, the keyboard into the
// emulated keyboard, and the PC's clock held to the wall clock.
#pragma once

#include "host/cli/options.h"

namespace host {

// Whether a display is there to open a window on (as the environment said).
bool DisplayAvailable(const Options& options);

// Runs the program in a window; returns the exit status. Returns -1 without
// running anything when no window can be opened (the caller then runs
// headless).
int RunWindow(const Options& options);

}  // namespace host
