// The program's entry and control flow: start-up, the sound check, the
// scenes, the endless line loop, the greetings, the shutdown and the credits.
#pragma once

#include <cstdint>

struct Program;

namespace intro {

struct Driver {
  std::uint16_t lineIndex = 8;  // the next entry of the text lines
  std::int16_t rowCounter = 0;  // the text row of the next line, 0..6
  std::uint16_t stepCounter = 0;
};

void RunIntro(Program& p);
void CheckSoundCard(Program& p);

}  // namespace intro
