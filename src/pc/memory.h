// The real-mode address space: 1 MiB addressed by segment and offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

// A segment:offset address as the program holds it.
struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
  constexpr std::uint32_t Linear() const { return (std::uint32_t{segment} << 4) + offset; }
  friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};

namespace seg {
inline constexpr std::uint16_t kBiosData = 0x0040;     // BIOS data area
inline constexpr std::uint16_t kVgaGraphics = 0xA000;  // mode 13h frame buffer
inline constexpr std::uint16_t kColourText = 0xB800;   // colour text memory
inline constexpr std::uint16_t kBiosCode = 0xF000;     // where the BIOS handlers live
inline constexpr std::uint16_t kVideoEnd = 0xC000;     // the video BIOS ROM, past video memory
}  // namespace seg

// What the video BIOS keeps in its data area (segment 40h).
namespace bios_data {
inline constexpr std::uint16_t kVideoMode = 0x49;      // byte: the current mode
inline constexpr std::uint16_t kScreenColumns = 0x4A;  // word: character columns
inline constexpr std::uint16_t kCursorPage0 = 0x50;    // word: page 0's cursor, column then row
}  // namespace bios_data

// Video memory, A000h..BFFFh: what the VGA reads on its own at every
// scan-out (the mode 13h frame buffer and colour text memory). A page or a
// block of text cells lies wholly inside it or wholly outside.
constexpr bool IsVideoMemory(std::uint16_t segment) {
  return segment >= seg::kVgaGraphics && segment < seg::kVideoEnd;
}

inline constexpr std::uint32_t kColourTextSize = 0x8000;  // 32 KiB window at B800h

class Memory {
 public:
  static constexpr std::uint32_t kSize = 0x100000;

  Memory() : bytes_(kSize + 0x10000, 0) {}

  // Pointer to the byte at seg:off. The block from there on may run up to
  // 64 KiB (one segment's reach) without leaving the allocation; addresses
  // above 1 MiB are real-mode's wrap-around area and alias nothing here.
  std::uint8_t* At(std::uint16_t segment, std::uint16_t offset) {
    return bytes_.data() + ((std::uint32_t{segment} << 4) + offset);
  }
  const std::uint8_t* At(std::uint16_t segment, std::uint16_t offset) const {
    return bytes_.data() + ((std::uint32_t{segment} << 4) + offset);
  }
  std::uint8_t* At(FarPtr p) { return At(p.segment, p.offset); }
  std::uint8_t* Linear(std::uint32_t address) { return bytes_.data() + address; }
  const std::uint8_t* Linear(std::uint32_t address) const { return bytes_.data() + address; }

  std::uint8_t Read8(std::uint16_t segment, std::uint16_t offset) const {
    return *At(segment, offset);
  }
  void Write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t v) {
    *At(segment, offset) = v;
  }
  std::uint16_t Read16(std::uint16_t segment, std::uint16_t offset) const {
    const std::uint8_t* p = At(segment, offset);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  void Write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t v) {
    std::uint8_t* p = At(segment, offset);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::uint32_t Read32(std::uint16_t segment, std::uint16_t offset) const {
    return Read16(segment, offset) |
           (std::uint32_t{Read16(segment, static_cast<std::uint16_t>(offset + 2))} << 16);
  }
  void Write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t v) {
    Write16(segment, offset, static_cast<std::uint16_t>(v));
    Write16(segment, static_cast<std::uint16_t>(offset + 2), static_cast<std::uint16_t>(v >> 16));
  }
  FarPtr ReadFar(std::uint16_t segment, std::uint16_t offset) const {
    return FarPtr{Read16(segment, offset), Read16(segment, static_cast<std::uint16_t>(offset + 2))};
  }
  void WriteFar(std::uint16_t segment, std::uint16_t offset, FarPtr p) {
    Write16(segment, offset, p.offset);
    Write16(segment, static_cast<std::uint16_t>(offset + 2), p.segment);
  }

  void Fill(std::uint16_t segment, std::uint16_t offset, std::uint32_t count, std::uint8_t v) {
    std::memset(At(segment, offset), v, count);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pc
