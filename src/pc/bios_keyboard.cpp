#include "pc/bios_keyboard.h"

#include "pc/machine.h"

namespace pc {

BiosKeyboard::BiosKeyboard(Machine& machine) : machine_(machine) {}
int BiosKeyboard::waiting() const { return 0; }

}  // namespace pc
