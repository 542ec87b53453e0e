// DOS services of INT 21h: interrupt vectors (25h, 35h) and files by handle
// (3Dh open, 3Eh close, 3Fh read, 42h move the file pointer), over the files
// of the host's current directory, found without regard to case as DOS does.
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace pc {

class Machine;

// DOS error codes.
namespace dos_error {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kReadFault = 30;
}  // namespace dos_error

class Dos {
 public:
  explicit Dos(Machine& machine);
  ~Dos();

 private:
  void Service(Regs& regs);
  Machine& machine_;
};

}  // namespace pc
