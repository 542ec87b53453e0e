/*
 * Sends a line end and the prompt through INT 10h, one AH=0Eh call per character, so the BIOS
 * interprets CR and LF itself.
 */
#include "pc/command_prompt.h"

#include <string>

#include "pc/cpu.h"
#include "pc/machine.h"

namespace pc {

void ShowPromptOnReturn(Machine& machine) {
  constexpr std::uint8_t kPromptColour = 0x07;  // light grey, for a graphics screen
  const std::string text = "\r\n" + machine.settings().prompt;
  for (const char ch : text) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(ch));
    r.bx = kPromptColour;  // page 0
    machine.Int(0x10, r);
  }
}

}  // namespace pc
