// vellumar: the intro on an emulated PC, in a window or headless.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/key_script.h"
#include "host/options.h"
#include "host/window.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = host::ParseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(host::HelpText().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("vellumar %s\n", VELLUMAR_VERSION);
    return 0;
  }
  if (!host::ParseKeyScript(options->keys, error)) {
    std::fprintf(stderr, "vellumar: --keys: %s\n", error.c_str());
    return 2;
  }
  try {
    if (!options->headless && host::DisplayAvailable()) {
      const int status = host::RunWindow(*options);
      if (status >= 0) return status;
    }
    return host::RunHeadless(*options);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "vellumar: %s\n", e.what());
    return 1;
  }
}
