// The text screen the machine shows when it is switched on: the DOS prompt
// with the command that started the program on row 0, the cursor at the
// start of the next row, where the program's console output begins.
#pragma once

namespace pc {

class Machine;

// Writes the screen into text memory (page 0, light grey on black) and puts
// the cursor after it, in the BIOS data area and the CRTC. Takes no virtual
// time: it is the state the program finds, not something it does. A command
// line too long for one row wraps, as DOS echoes it; one that would push the
// cursor off the screen is cut.
void ShowBootScreen(Machine& machine);

}  // namespace pc
