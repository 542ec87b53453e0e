// The run time's services that a compiled DOS program carries with it:
// start-up checks, program end and run-time errors, exit procedures, the
// command line, the pending I/O error, the heap, the console and text files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/memory.h"

namespace pc {

class Machine;
class Heap;
class Console;
class TextFiles;

class RunTime {
 public:
  explicit RunTime(Machine& machine);
  ~RunTime();

  Heap& heap() { return *heap_; }
  Console& console() { return *console_; }
  TextFiles& files() { return *files_; }

  // The start-up of the run time and of its floating-point support: on a
  // machine without a numeric co-processor it writes "Numeric co-processor
  // required" and ends the program with exit code 255. Then the console's
  // start-up.
  void StartUp();

  // Ends the program: runs the exit procedures (last installed first), then,
  // after a run-time error, writes its line; ends through DOS (INT 21h
  // AH=4Ch), which throws ProgramExit(code). The exit status is the low byte
  // of the code, as DOS passes it on.
  [[noreturn]] void Halt(int code);
  // "Runtime error <code> at SSSS:OOOO." and exit code `code`.
  [[noreturn]] void RunError(int code, FarPtr site);
  // An exit procedure runs once when the program ends by any of the two. It
  // is taken off the list before it runs, so one that ends the program itself
  // (Halt, RunError) lets the ones installed before it still run, once.
  void PushExitProc(std::function<void()> proc);
  void PopExitProc();

  int ParamCount() const;
  std::string ParamStr(int i) const;  // 1-based; "" outside 1..ParamCount

  // The pending I/O error of the last file operation.
  std::uint16_t inOutRes() const { return inOutRes_; }
  void SetInOutRes(std::uint16_t code) { inOutRes_ = code; }
  // Fetches and clears it.
  std::uint16_t IoResult();
  // What a checked operation does after it: a pending error ends the program
  // with its code as a run-time error at `site`.
  void CheckIo(FarPtr site);

 private:
  Machine& machine_;
  std::unique_ptr<Heap> heap_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<TextFiles> files_;
  std::vector<std::function<void()>> exitProcs_;
  std::uint16_t inOutRes_ = 0;

  void RunExitProcs();
  [[noreturn]] void Exit(int code);
};

}  // namespace pc
