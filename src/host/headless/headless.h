// The headless front end: no window and no audio device; virtual time runs
// as fast as the host computes it. Writes frames and sound on request.
#pragma once

#include <string>

#include "host/cli/options.h"

namespace host {

// Runs the program to its end; returns the process exit status. Messages of
// the host (where output went, errors writing it) go to standard error.
int RunHeadless(const Options& options);

}  // namespace host
