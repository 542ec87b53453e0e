// What COMMAND.COM does when the program it started has ended: it writes a
// line end and its prompt through DOS's console output, which reaches the
// screen through the video BIOS's teletype at the BIOS cursor, and then
// waits for the next command, the cursor blinking after the prompt.
#pragma once

namespace pc {

class Machine;

// Writes CR LF and the prompt (the one the boot screen shows: the program was
// started from that directory, and the shell is back in it). Goes to the
// screen only, never to the program's console or its mirror: the shell's
// output is not the program's. In mode 13h the teletype draws it in colour 7.
void ShowPromptOnReturn(Machine& machine);

}  // namespace pc
