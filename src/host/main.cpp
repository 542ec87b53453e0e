// vellumar: the intro on an emulated PC, in a window or headless.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host/cli/config_file.h"
#include "host/cli/key_script.h"
#include "host/cli/options.h"
#include "host/cli/output_paths.h"
#include "host/headless/headless.h"
#include "host/window/window.h"

namespace {

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where one was
// closed at start: else the first file the run opens would become standard
// output or error, and the console copy or the messages would be written
// into the WAV, the hash file or the video.
bool OpenStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    if (null != fd) {
      // Lower descriptors are open by now, so this does not happen; kept
      // exact anyway.
      if (dup2(null, fd) < 0) return false;
      close(null);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenStandardStreams()) return 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = host::ParseOptions(args, error);
  if (options && !options->help && !options->version) {
    // The config file's settings come first, so that the command line wins.
    const bool named = !options->configFile.empty();
    const std::string config = named ? options->configFile : host::DefaultConfigPath();
    std::vector<std::string> all;
    if (!config.empty() && !host::ReadConfigFile(config, named, all, error)) {
      options.reset();
    } else {
      all.insert(all.end(), args.begin(), args.end());
      options = host::ParseOptions(all, error);
      if (options) options->configFile = config;
    }
  }
  if (options && !host::ReadEnvironment(*options, error)) options.reset();
  if (!options) {
    std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    return 2;
  }
  if (options->printConfig || options->saveConfig) {
    if (options->saveConfig) {
      if (options->configFile.empty()) {
        std::fprintf(stderr, "vellumar: --save-config: no config file (HOME is not set)\n");
        return 2;
      }
      if (!host::WriteConfigFile(options->configFile, *options, error)) {
        std::fprintf(stderr, "vellumar: %s\n", error.c_str());
        return 1;
      }
      std::fprintf(stderr, "vellumar: settings written to %s\n", options->configFile.c_str());
    }
    if (options->printConfig) std::fputs(host::ConfigText(*options).c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      std::fprintf(stderr, "vellumar: error writing standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (options->help || options->version) {
    if (options->help) {
      std::fputs(host::HelpText().c_str(), stdout);
    } else {
      std::printf("vellumar %s\n", VELLUMAR_VERSION);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      std::fprintf(stderr, "vellumar: error writing standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (!host::ParseKeyScript(options->keys, error)) {
    std::fprintf(stderr, "vellumar: --keys: %s\n", error.c_str());
    return 2;
  }
  if (!host::CheckOutputPaths(*options, error)) {
    std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    return 2;
  }
  std::string notice;
  if (!host::CheckNfo(*options, error, notice)) {
    std::fprintf(stderr, "vellumar: %s\n", error.c_str());
    return 2;
  }
  if (!notice.empty()) std::fprintf(stderr, "vellumar: %s\n", notice.c_str());
  try {
    if (!options->headless && host::DisplayAvailable(*options)) {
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
