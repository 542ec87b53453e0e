// One run of the program on a fresh PC: the machine, the program's state,
// and what every front end does around them (keys, time limit, the console
// on standard output).
#pragma once

#include <memory>
#include <string>

#include "host/cli/options.h"
#include "pc/machine.h"
#include "program/program.h"

namespace host {

// After the program has ended, the PC's screen stays on for a moment, as a
// real one does: what the program left on it and DOS's prompt below. A run
// that ends by itself (headless, a key script, files written) shows it for
// kEndScreenSeconds of virtual time, or until a key; the window, run by a
// person, until a key (or the window is closed).
enum class EndScreen { kNone, kTimed, kUntilKey };

// The end screen a front end shows for these options.
EndScreen EndScreenFor(const Options& options, bool window);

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
  // written, or the status the host asked for. When the program ended itself
  // (whatever its code), the end screen follows; the status stays the
  // program's. A test that runs the program alone leaves the end screen out.
  int Run(EndScreen endScreen = EndScreen::kNone);

 private:
  // DOS's prompt, then the display runs on until the end screen is over. A
  // stop of the host (time limit, signal, closed window) ends it at once.
  void ShowEndScreen(EndScreen how);
  void OnStdoutError(int error);
  int stdoutError_ = 0;
  Options options_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Program> program_;
};

}  // namespace host
