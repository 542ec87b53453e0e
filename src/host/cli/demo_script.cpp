#include "host/cli/demo_script.h"

namespace host {

// Timeline of the show, measured in a headless run (virtual time):
//   0.0 .. 5.5   the text screen fades, mode 13h, the title, the plasma, the first bars
//   5.5 .. 18.7  lines 8 to 15
//  18.7 .. 24.6  the greetings page (its landing pass, 352 bar frames)
//  24.6 .. 45.1  lines 1 to 15: every line has now been shown
//  45.1 .. 51.1  the greetings page again
// A key pressed during a greetings page ends the line loop cleanly when the
// page is done (the loop tests for a key only after a line and what it
// triggered; a key during a line would cut that line short). Space comes in
// the middle of the second page, three seconds from either end. The fade and
// the closing wipe take until 52.5; the viewer then scrolls at up to five
// scan lines a pass and keeps its speed while PgDn comes every second: the
// end of the sample NFO (254 lines) is reached by about 66.5 and the top
// again by about 81 with PgUp. Then Esc, and the credits.
const char kDemoKeys[] =
    "48:space,"
    "54:pgdn,55:pgdn,56:pgdn,57:pgdn,58:pgdn,59:pgdn,60:pgdn,61:pgdn,62:pgdn,63:pgdn,"
    "64:pgdn,65:pgdn,66:pgdn,"
    "68:pgup,69:pgup,70:pgup,71:pgup,72:pgup,73:pgup,74:pgup,75:pgup,76:pgup,77:pgup,"
    "78:pgup,79:pgup,80:pgup,"
    "84:esc";

}  // namespace host
