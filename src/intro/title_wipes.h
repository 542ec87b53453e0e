// The title that opens from the middle like a curtain, the plasma that closes
// in over it, and the closing wipe that shrinks the picture to the middle.
#pragma once

struct Program;

namespace intro {

void ShowTitle(Program& p);
void CloseCurtain(Program& p);

}  // namespace intro
