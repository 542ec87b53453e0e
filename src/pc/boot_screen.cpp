#include "pc/boot_screen.h"

#include <algorithm>
#include <string>

#include "pc/machine.h"
#include "pc/vga.h"

namespace pc {

void ShowBootScreen(Machine& machine) {
  constexpr int kColumns = 80;
  constexpr int kRows = 25;
  constexpr std::uint16_t kBlank = 0x0720;
  constexpr std::uint8_t kAttr = 0x07;
  const Settings& s = machine.settings();
  std::string line = s.prompt + s.programName;
  for (const std::string& arg : s.args) line += " " + arg;
  // The command echoed as typed, then Enter: the cursor goes to the start of
  // the row after the last character. Keep that row on the screen.
  const std::size_t length = std::min<std::size_t>(line.size(), kColumns * (kRows - 1) - 1);

  Memory& mem = machine.mem();
  for (int cell = 0; cell < kColumns * kRows; ++cell) {
    mem.Write16(seg::kColourText, static_cast<std::uint16_t>(cell * 2), kBlank);
  }
  for (std::size_t i = 0; i < length; ++i) {
    mem.Write16(seg::kColourText, static_cast<std::uint16_t>(i * 2),
                static_cast<std::uint16_t>(static_cast<std::uint8_t>(line[i]) | (kAttr << 8)));
  }
  const auto row = static_cast<std::uint8_t>(length / kColumns + 1);
  mem.Write16(seg::kBiosData, bios_data::kCursorPage0,
              static_cast<std::uint16_t>(row << 8));  // column 0
  const auto cursor = static_cast<std::uint16_t>(row * kColumns);
  machine.vga().set_crtc(0x0E, static_cast<std::uint8_t>(cursor >> 8));
  machine.vga().set_crtc(0x0F, static_cast<std::uint8_t>(cursor));
}

}  // namespace pc
