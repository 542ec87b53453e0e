// The title that opens from the middle like a curtain, the plasma that closes
// in over it, and the closing wipe that shrinks the picture to the middle.
#pragma once

#include <cstdint>

struct Program;

namespace intro {

// Colour of the edge lines that mark the moving edges of every wipe.
inline constexpr std::uint8_t kEdgeColour = 2;
inline constexpr std::uint16_t kWipeSteps = 100;

void ShowTitle(Program& p);
void CloseCurtain(Program& p);

// One step of each wipe (k 0..99), all of it, retrace wait and rendering
// included; ShowTitle and CloseCurtain run nothing but these in their loops.
// Opening wipe, k = 99 down to 0: retrace, edge lines at k - 1 and 200 - k
// (k > 0), rows k and 199 - k copied from the work page.
void OpeningWipeStep(Program& p, std::uint16_t k);
// Plasma wipe, k = 0 to 99: a plasma frame, edge lines at k and 198 - k
// (k < 99), rows 0 .. k - 1 and 199 - k .. 198 copied.
void PlasmaWipeStep(Program& p, std::uint16_t k);
// Closing wipe, k = 0 to 99: a plasma frame on even k, retrace, then for
// k < 99 the edge line at k, rows k + 1 .. 198 - k copied and the edge line at
// 198 - k; rows 0 .. k - 1 and 200 - k .. 199 set to 0.
void ClosingWipeStep(Program& p, std::uint16_t k);

}  // namespace intro
