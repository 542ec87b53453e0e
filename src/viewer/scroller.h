// The NFO viewer: text mode scrolled by single scan lines through the CRT
// controller's start address and preset row scan, with inertia, under its own
// keyboard interrupt handler, switching chunks without a visible jump.
#pragma once

#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace viewer {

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
void KeyboardHandler(Program& p);
void SetTypematicRate(Program& p, std::uint8_t delayCode, std::uint8_t rateCode);
void SetScrollPosition(Program& p, std::int16_t pos);
void CopyScreenful(Program& p, std::uint16_t screenIndex, std::uint16_t bufferIndex);

}  // namespace viewer
