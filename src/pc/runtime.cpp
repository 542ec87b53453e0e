#include "pc/runtime.h"

#include <cstdio>

#include "pc/console.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/stop.h"
#include "pc/text_file.h"

namespace pc {

RunTime::RunTime(Machine& machine)
    : machine_(machine),
      heap_(std::make_unique<Heap>(machine, machine.settings().memoryKB * 1024)),
      console_(std::make_unique<Console>(machine)),
      files_(std::make_unique<TextFiles>(machine)) {}

RunTime::~RunTime() = default;

void RunTime::StartUp() {
  if (!machine_.settings().fpu) {
    console_->WriteLn("Numeric co-processor required");
    throw ProgramExit(255);
  }
  console_->StartUp();
}

void RunTime::Halt(int code) {
  if (!halting_) {
    halting_ = true;
    while (!exitProcs_.empty()) {
      auto proc = std::move(exitProcs_.back());
      exitProcs_.pop_back();
      proc();
    }
  }
  throw ProgramExit(code);
}

void RunTime::RunError(int code, FarPtr site) {
  if (!halting_) {
    halting_ = true;
    while (!exitProcs_.empty()) {
      auto proc = std::move(exitProcs_.back());
      exitProcs_.pop_back();
      proc();
    }
  }
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.", code, site.segment, site.offset);
  console_->WriteLn(line);
  throw ProgramExit(code);
}

void RunTime::PushExitProc(std::function<void()> proc) { exitProcs_.push_back(std::move(proc)); }
void RunTime::PopExitProc() {
  if (!exitProcs_.empty()) exitProcs_.pop_back();
}

int RunTime::ParamCount() const { return static_cast<int>(machine_.settings().args.size()); }
std::string RunTime::ParamStr(int i) const {
  if (i < 1 || i > ParamCount()) return {};
  return machine_.settings().args[static_cast<std::size_t>(i - 1)];
}

std::uint16_t RunTime::IoResult() {
  const std::uint16_t r = inOutRes_;
  inOutRes_ = 0;
  return r;
}

void RunTime::CheckIo(FarPtr site) {
  if (inOutRes_ != 0) {
    const int code = inOutRes_;
    inOutRes_ = 0;
    RunError(code, site);
  }
}

}  // namespace pc
