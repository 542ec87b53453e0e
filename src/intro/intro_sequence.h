// The program's entry and control flow: start-up, the sound check, the
// scenes, the endless line loop, the greetings, the shutdown and the credits.
#pragma once

#include <cstdint>

#include "pc/memory.h"

struct Program;

namespace intro {

struct Driver {
  std::uint16_t lineIndex = 8;  // the next entry of the text lines
  std::int16_t rowCounter = 0;  // the text row of the next line, 0..6
  std::uint16_t stepCounter = 0;
};

// Failing place reported by the heap when the text page is given back.
inline constexpr pc::FarPtr kTextPageFreeSite{0x04C6, 0x0C5D};

// Geometry of the line loop: a line's character i (1-based) is spawned with
// x base 17 (i - 1) + 7 and y base 17 * rowCounter.
inline constexpr std::int16_t kCellPitch = 17;
inline constexpr std::int16_t kLineXBase = 7;
inline constexpr std::int16_t kLastRow = 6;
inline constexpr std::uint16_t kFirstLine = 8;

void RunIntro(Program& p);
void CheckSoundCard(Program& p);

// The parts of RunIntro, in the order it runs them after the start-up.
// RunLineLoop: LinePass until a keystroke waits after a pass (the key is
// left waiting).
void RunLineLoop(Program& p);
// One pass of the line loop: line lineIndex on row rowCounter, the landing
// pass and clearing after row 6, the greetings page after line 15.
void LinePass(Program& p);
// 64 x StepParticles(64, 6), a bar frame after every even one.
void LandingPass(Program& p);
// The landing pass of line 15, the six greeting lines between runs of bar
// frames, the clearing of the text page and rowCounter := 0.
void ShowGreetings(Program& p);
// From the line loop to the text console: fade, closing wipe, pages given
// back, music stopped, text mode, the viewer.
void ShutDown(Program& p);
// The three credit lines on the console.
void WriteCredits(Program& p);

}  // namespace intro
