// The run time's heap: one region of conventional memory below the video
// memory, handed out in 8-byte units. The first block begins on a paragraph,
// so a block whose size is a multiple of 16 leaves the next one on a
// paragraph too. Pointers are normalised: offset 0 or 8.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "pc/memory.h"

namespace pc {

class Machine;

class Heap {
 public:
  static constexpr std::uint32_t kGranule = 8;
  // The heap ends where video memory begins and grows down from there as the
  // machine leaves more memory free.
  static constexpr std::uint32_t kEnd = 0xA0000;
  static constexpr std::uint32_t kLowest = 0x10000;  // the program and DOS lie below
  static constexpr std::uint32_t kMaxKB = (kEnd - kLowest) / 1024;

  Heap(Machine& machine, std::uint32_t sizeBytes);

  // A block of `size` bytes, or run-time error 203 at `site` when no free
  // block is large enough.
  FarPtr GetMem(std::uint32_t size, FarPtr site);
  std::optional<FarPtr> TryGetMem(std::uint32_t size);
  // Gives a block back; its size must be the one it was taken with. A block
  // that was not taken ends the program with run-time error 204.
  void FreeMem(FarPtr block, std::uint32_t size, FarPtr site);

  std::uint32_t MaxAvail() const;  // the largest free block
  std::uint32_t MemAvail() const;  // all free bytes
  FarPtr org() const { return ToPtr(org_); }
  std::uint32_t size() const { return end_ - org_; }

 private:
  static FarPtr ToPtr(std::uint32_t linear) {
    return FarPtr{static_cast<std::uint16_t>(linear & 0xF),
                  static_cast<std::uint16_t>(linear >> 4)};
  }
  static std::uint32_t Round(std::uint32_t size) { return (size + kGranule - 1) & ~(kGranule - 1); }

  Machine& machine_;
  std::uint32_t org_, end_;
  std::map<std::uint32_t, std::uint32_t> free_;  // start -> size, address order
};

}  // namespace pc
