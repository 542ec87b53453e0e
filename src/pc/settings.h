// Machine settings: the hardware a PC of 1999 may or may not have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// A file the host hands a program under a DOS name of its choosing, in
// place of the file of that name in the current folder.
struct HostFile {
  std::string dosName;  // matched without regard to case
  std::string path;     // the host's file, as the user named it
};

struct Settings {
  bool fmChip = true;               // an AdLib-compatible FM chip at 388h
  bool vga = true;                  // a VGA with a colour analog display
  bool fpu = true;                  // a numeric co-processor
  std::uint32_t memoryKB = 512;     // conventional memory left to the program's heap
  double cpuMHz = 300.0;            // speed of the emulated CPU for the program's work
  std::vector<std::string> args;    // the program's own command line
  std::string prompt = "C:\\VDT>";  // what the text screen shows before the program starts
  std::string programName = "VELLUMAR";
  std::vector<HostFile> hostFiles;  // DOS names the host maps to files of its own
  // Read faults injected at the DOS file layer: a read that reaches this file
  // offset fails with `readFaultCode` (negative: none).
  std::int64_t readFaultOffset = -1;
  std::uint16_t readFaultCode = 30;  // DOS "read fault"
};

}  // namespace pc
