/*
 * Starts a program's services and ends the program in a fixed order. Halt and RunError both empty
 * the list of exit procedures and then leave through Exit, which asks DOS to terminate and does
 * not return. The pending I/O code is a single slot that text file operations set and that
 * IoResult or CheckIo empties.
 */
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
    // The floating-point start-up runs before the console's, but its message
    // still goes to the screen at the cursor the BIOS holds.
    console_->StartUp();
    console_->WriteLn("Numeric co-processor required");
    Halt(255);
  }
  console_->StartUp();
}

void RunTime::RunExitProcs() {
  while (!exitProcs_.empty()) {
    // Moved out of the list first, as the procedure may push another or call Halt, and both change
    // the vector.
    auto proc = std::move(exitProcs_.back());
    exitProcs_.pop_back();
    proc();
  }
}

void RunTime::Exit(int code) {
  Regs r;
  // AH=4Ch with the low byte of the code in AL: 255 gives 4CFFh, 256 gives 4C00h.
  r.ax = static_cast<std::uint16_t>(0x4C00 | static_cast<std::uint8_t>(code));
  machine_.Int(0x21, r);
  throw ProgramExit(
      static_cast<std::uint8_t>(code));  // DOS always ends it; this only satisfies noreturn
}

void RunTime::Halt(int code) {
  RunExitProcs();
  Exit(code);
}

void RunTime::RunError(int code, FarPtr site) {
  RunExitProcs();
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.", code, site.segment,
                site.offset);
  console_->WriteLn(line);
  Exit(code);
}

void RunTime::PushExitProc(std::function<void()> proc) {
  exitProcs_.push_back(std::move(proc));
}
void RunTime::PopExitProc() {
  if (!exitProcs_.empty()) exitProcs_.pop_back();
}

int RunTime::ParamCount() const {
  return static_cast<int>(machine_.settings().args.size());
}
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
    // Cleared before the exit procedures run, because Reset and ReadLn do nothing while an error
    // is pending.
    inOutRes_ = 0;
    RunError(code, site);
  }
}

}  // namespace pc
