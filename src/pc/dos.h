// DOS services of INT 21h: interrupt vectors (25h, 35h), files by handle
// (3Dh open, 3Eh close, 3Fh read, 42h move the file pointer) and program end
// (4Ch), over the files of the host's current directory, found without regard
// to case as DOS does.
//
// Files are for reading only: the program never writes one, and the host's
// files are never changed. Only plain names in the current directory resolve:
// a name with a drive, a path separator or ".." is "path not found".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pc/cpu.h"

namespace pc {

class Machine;

// DOS error codes.
namespace dos_error {
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidAccess = 12;
// A move of the file pointer to before the start of the file (or past the
// 32-bit range of a DOS file position); the pointer stays where it was.
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kReadFault = 30;
}  // namespace dos_error

class Dos {
 public:
  // Handles 0..4 belong to the standard devices; files get 5..19.
  static constexpr std::uint16_t kFirstFileHandle = 5;
  static constexpr std::uint16_t kHandleCount = 20;
  // Longest ASCIIZ name taken from memory by function 3Dh (DOS's path limit).
  static constexpr int kMaxNameLength = 128;
  // CPU work charged for a read: this much per call, plus a cycle per byte
  // asked for (the copy out of DOS's sector buffer).
  static constexpr std::uint64_t kCyclesPerCall = 200;

  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // The file services as the run time's own code calls them, without going
  // through registers and memory. Each returns -1 (and sets `error` to the DOS
  // code) on failure, as INT 21h would set CF.
  //
  // Opens `name` with access mode `mode` (bits 0..2: 0 read; 1 write and 2
  // read/write are refused with "access denied"; sharing bits are ignored).
  // Returns the handle.
  int Open(const std::string& name, std::uint8_t mode, std::uint16_t& error);
  // The host file a DOS name stands for: a plain name in the current
  // directory, matched exactly or else without regard to case; never a
  // directory, and a symbolic link only to a file in the same directory
  // (the name of that file is given). Nullopt with the DOS code otherwise:
  // 3 for a drive, a path or "..", 2 when nothing matches, 5 when only
  // directories or links that lead elsewhere do.
  static std::optional<std::filesystem::path> HostPath(const std::string& name,
                                                       std::uint16_t& error);
  // Whether two file names are the same name to DOS: equal but for the case
  // of the letters A..Z.
  static bool SameName(const std::string& a, const std::string& b);
  int Close(std::uint16_t handle, std::uint16_t& error);
  // Reads up to `count` bytes at the handle's position into `dst`; returns the
  // number read (0 at or past the end of the file).
  int Read(std::uint16_t handle, std::uint8_t* dst, std::uint16_t count, std::uint16_t& error);
  // Function 42h: moves the pointer by `offset` from the start (origin 0),
  // the current position (1) or the end (2); returns the new position.
  std::int64_t Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset,
                    std::uint16_t& error);
  // What DOS does at program end: every file handle is closed.
  void CloseAll();
  int openFiles() const;

 private:
  struct OpenFile {
    int fd = -1;            // host file descriptor; -1: the handle is free
    std::uint32_t pos = 0;  // the DOS file pointer
  };
  void Service(Regs& regs);
  OpenFile* Lookup(std::uint16_t handle, std::uint16_t& error);

  Machine& machine_;
  std::array<OpenFile, kHandleCount> files_{};
};

}  // namespace pc
