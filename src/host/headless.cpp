/*
 * Opens the outputs against the session's machine and attaches them before the run; a failed open
 * returns 1 without running, and Finish settles the exit status.
 */
#include "host/headless.h"

#include <cstdio>

#include "host/outputs.h"
#include "host/session.h"

namespace host {

int RunHeadless(const Options& options) {
  Session session(options);
  Outputs outputs;
  std::string error;
  if (!outputs.Open(options, session.machine(), true, error)) {
    std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    return 1;
  }
  outputs.Attach();
  const int status = session.Run(EndScreenFor(options, false));
  return outputs.Finish(status);
}

}  // namespace host
