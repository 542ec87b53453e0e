// One run of the program on a fresh PC: the machine, the program's state,
// and what every front end does around them (keys, time limit, the console
// on standard output).
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "pc/machine.h"
#include "program/program.h"

namespace host {

class Session {
 public:
  // Builds the machine and the program's state; the key script must be valid.
  explicit Session(const Options& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pc::Machine& machine() { return *machine_; }
  Program& program() { return *program_; }

  // Runs the program until it ends (or the host stops it) and returns the
  // exit status: the program's exit code, 124 at the time limit, 128 + n
  // after signal n (SIGINT, SIGTERM, SIGHUP, SIGPIPE; a reader of standard
  // output gone counts as SIGPIPE), 1 when standard output could not be
  // written, or the status the host asked for.
  int Run();

 private:
  void OnStdoutError(int error);
  int stdoutError_ = 0;
  Options options_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
};

}  // namespace host
