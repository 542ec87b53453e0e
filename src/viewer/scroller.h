// The NFO viewer: text mode scrolled by single scan lines through the CRT
// controller's start address and preset row scan, with inertia, under its own
// keyboard interrupt handler, switching chunks without a visible jump.
#pragma once

#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace viewer {

// Where the viewer's keyboard interrupt handler lives in the program's code.
inline constexpr pc::FarPtr kKeyboardHandlerAddress{0x0034, 0x0E9B};
// The DOS name of the file the viewer shows, in the current directory.
inline constexpr char kNfoFileName[] = "vellumar.nfo";
// Failing places of the viewer's heap and checked file calls.
inline constexpr pc::FarPtr kTextBufferAllocSite{0x0213, 0x0E9B};
inline constexpr pc::FarPtr kCloseCheckSite{0x05C8, 0x0E9B};

inline constexpr std::int16_t kSwitchPos = 2800;  // screenful 7 at the top: lines 175..199
inline constexpr std::uint16_t kScreenfulBytes = 4000;

struct Scroller {
  std::uint8_t lastScanCode = 1;  // set by the keyboard handler
  std::uint8_t currentKey = 0;
  std::uint16_t repeatCount = 0;
  std::int8_t velocity = 0;  // tenths of a scan line per pass
  std::int16_t scrollPos = 0;
  bool quitRequested = false;
  pc::FarPtr oldKeyboardVector{};
};

void RunViewer(Program& p);
bool OpenViewer(Program& p);
// One pass of the viewer loop: keys or decay, brakes, step, clamps, chunk
// switches, and the new position shown at the next vertical retrace.
void ViewerPass(Program& p);
void KeyboardHandler(Program& p);
void SetTypematicRate(Program& p, std::uint8_t delayCode, std::uint8_t rateCode);
void SetScrollPosition(Program& p, std::int16_t pos);
void CopyScreenful(Program& p, std::uint16_t screenIndex, std::uint16_t bufferIndex);

}  // namespace viewer
