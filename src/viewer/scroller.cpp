#include "viewer/scroller.h"

#include "program/program.h"

namespace viewer {

void RunViewer(Program&) {}
bool OpenViewer(Program&) { return false; }
void KeyboardHandler(Program&) {}
void SetTypematicRate(Program&, std::uint8_t, std::uint8_t) {}
void SetScrollPosition(Program&, std::int16_t) {}
void CopyScreenful(Program&, std::uint16_t, std::uint16_t) {}

}  // namespace viewer
