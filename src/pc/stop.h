// How a run ends: exceptions that unwind from inside a PC call to the host.
#pragma once

#include <stdexcept>
#include <string>

namespace pc {

// Base of everything that ends a run. `status` is the process exit status
// the host should end with.
class Stop : public std::runtime_error {
 public:
  Stop(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The program ended itself (Halt, a run-time error, the co-processor check).
class ProgramExit : public Stop {
 public:
  explicit ProgramExit(int code) : Stop(code, "program exit " + std::to_string(code)) {}
};

// The host ended the run: a time limit, a closed window, a signal.
class HostStop : public Stop {
 public:
  HostStop(int status, const std::string& why) : Stop(status, why) {}
};

}  // namespace pc
