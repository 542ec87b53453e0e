// The BIOS side of the keyboard: the INT 09h handler that turns scan codes
// into keystrokes in the 16-entry buffer of the BIOS data area, and the
// keyboard service INT 16h (read, test, typematic rate).
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace pc {

class Machine;

class BiosKeyboard {
 public:
  explicit BiosKeyboard(Machine& machine);

  // Keystrokes waiting in the buffer (scan code in the high byte, ASCII low).
  int waiting() const;

 private:
  Machine& machine_;
};

}  // namespace pc
