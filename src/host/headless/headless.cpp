#include "host/headless/headless.h"

#include <cstdio>

#include "host/capture/outputs.h"
#include "host/session.h"

namespace host {

int RunHeadless(const Options& options) {
  // Headless, no key will come unless a script brings it: the intro would
  // wait for ever at full speed. Said at once, not after an hour.
  if (options.keys.empty() && options.timeLimit <= 0 && options.machine.fmChip &&
      options.machine.fpu)
    std::fprintf(stderr,
                 "vellumar: this headless run waits for a key that will not come; give "
                 "--time-limit, --keys or --demo, or press Ctrl+C\n");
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
