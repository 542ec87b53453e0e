/*
 * Runs the whole program from start-up to credits: RunIntro checks for sound, sets up graphics,
 * title and music, then repeats LinePass until a key waits, and ShutDown undoes the set-up. The
 * position in the text lives in p.driver and carries over from one pass to the next. Its
 * stepCounter serves as loop counter in both LinePass and LandingPass, so LandingPass may be
 * called only once the character loop is over.
 */
#include "intro/intro_sequence.h"

#include "data/intro_lines.h"
#include "data/intro_song.h"
#include "data/pstring.h"
#include "gfx/level_bars.h"
#include "gfx/particles.h"
#include "gfx/text_drawing.h"
#include "gfx/vga_layer.h"
#include "intro/graphics_startup.h"
#include "intro/title_wipes.h"
#include "music/music_player.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "program/program.h"
#include "viewer/scroller.h"

namespace intro {

namespace {

constexpr std::uint64_t kCallCycles = 20;
constexpr std::uint64_t kCharCycles = 30;  // base arithmetic, the flag, the loop step

constexpr std::int16_t kStartFrames = 50;
constexpr std::int16_t kGreetingFrames = 50;
constexpr std::uint16_t kLandingSteps = 64;
constexpr std::uint8_t kLandingDelayMs = 6;
// Both the line that brings on the greetings and the last one before lineIndex goes back to 1.
constexpr std::uint16_t kGreetingsLine = 15;
constexpr std::uint8_t kGreetingColourBase = 0;

constexpr std::uint8_t kMessageColour = 12;  // light red
constexpr std::uint8_t kCreditColour1 = 8;   // dark grey
constexpr std::uint8_t kCreditColour2 = 9;   // light blue
constexpr std::uint8_t kCreditColour3 = 7;   // light grey

constexpr data::PString kNoSound1 = "Ops... No Sound Card detected -> NO INTRO !!!";
constexpr data::PString kNoSound3 =
    "PS: If you have a Sound Card and are getting this message, check";
constexpr data::PString kNoSound4 = "    your BLASTER variable.";

constexpr data::PString kCredits1 = "Piece of shit code ";
constexpr data::PString kCredits2 = "by Morwick/1999 for V.D.T.";
constexpr data::PString kCredits3 = "Thanks to Halvard/Quenyx for releasing that cool tutorials...";
constexpr data::PString kCredits4 = "and to HSC for the great FM player and music !";

struct GreetingLine {
  std::int16_t y;
  data::PString text;
  bool frameAfter;  // one bar frame right after the line is drawn
};
constexpr GreetingLine kGreetings[] = {
    {20, "ALL VDT MEMBERS", false},    {40, "ORRERY   PALE OWL", true},
    {60, "LOWTIDES  MERIDIA", true},   {80, "OAK         GLINT", false},
    {100, "MOONWHEEL    HUSK", false}, {130, " ...AND YOU.", false},
};

// The start-up of the string helpers the viewer uses: they keep no state.
void StartStringHelpers(Program&) {}

void ClearTextPage(Program& p) {
  gfx::FillPage(p, p.graphics.textPage, 0);
}

}  // namespace

void CheckSoundCard(Program& p) {
  // Port 0 makes MusicDetect try its list of ports and keep the one that answers, which MusicStart
  // later plays through. The check comes before StartGraphics, while the text console can still
  // show the message. RunIntro carries straight on after this call, so Halt must not return.
  if (music::MusicDetect(p, 0) != music::kNoChip) return;
  pc::Console& con = p.pc.rt().console();
  con.ClrScr();
  con.TextColor(kMessageColour);
  con.WriteLn(kNoSound1.view());
  con.WriteLn();
  con.WriteLn(kNoSound3.view());
  con.WriteLn(kNoSound4.view());
  p.pc.rt().Halt(0);
}

void LandingPass(Program& p) {
  Driver& d = p.driver;
  // Bar frames fall on steps 2, 4 and so on to 64, which makes 32 of them; the counter is left at
  // 65.
  for (d.stepCounter = 1; d.stepCounter <= kLandingSteps; ++d.stepCounter) {
    gfx::StepParticles(p, static_cast<std::int16_t>(gfx::kRingSlots), kLandingDelayMs);
    if (d.stepCounter % 2 == 0) gfx::DrawBarFrame(p);
  }
  p.pc.Spend(kCallCycles);
}

void ShowGreetings(Program& p) {
  LandingPass(p);
  for (const GreetingLine& g : kGreetings) {
    // The wait comes before each line, so whatever was drawn last stays up for 50 frames. The
    // final line gets its own wait after the loop, before the page is cleared.
    gfx::RunBarFrames(p, kGreetingFrames);
    gfx::DrawTextLine(p, g.y, g.text, kGreetingColourBase, p.graphics.textPage);
    if (g.frameAfter) gfx::DrawBarFrame(p);
  }
  gfx::RunBarFrames(p, kGreetingFrames);
  ClearTextPage(p);
  // LinePass has already moved on to row 1 when it calls this; the page is empty again, so the
  // next line must start at row 0.
  p.driver.rowCounter = 0;
  p.pc.Spend(kCallCycles);
}

void LinePass(Program& p) {
  Driver& d = p.driver;
  const data::PString& s = data::IntroLine(d.lineIndex);
  const auto yBase = static_cast<std::int16_t>(kCellPitch * d.rowCounter);
  for (d.stepCounter = 1; d.stepCounter <= s.length(); ++d.stepCounter) {
    const auto xBase = static_cast<std::int16_t>(kCellPitch * (d.stepCounter - 1) + kLineXBase);
    gfx::SpawnGlyphParticles(p, static_cast<std::uint8_t>(s.at1(d.stepCounter)), yBase, xBase);
    // The flag flips with each character and is not reset between lines, so a line of odd length
    // makes the next one begin with the other value.
    p.particles.spawnAngleUp = !p.particles.spawnAngleUp;
    p.pc.Spend(kCharCycles);
  }
  if (d.rowCounter == kLastRow) {
    LandingPass(p);
    ClearTextPage(p);
    d.rowCounter = -1;
  }
  ++d.lineIndex;
  ++d.rowCounter;
  if (d.lineIndex == kGreetingsLine + 1) ShowGreetings(p);
  if (d.lineIndex > kGreetingsLine) d.lineIndex = 1;
  p.pc.Spend(kCallCycles);
}

void RunLineLoop(Program& p) {
  do {
    LinePass(p);
  } while (!p.pc.rt().console().KeyPressed());
}

void ShutDown(Program& p) {
  // This only sets a flag; the music tick deepens the fade while CloseCurtain runs, so MusicStop
  // has to wait until after the wipe. The wipe also reads the work page, which therefore can be
  // freed only afterwards.
  music::MusicFadeOut(p);
  CloseCurtain(p);
  gfx::FreeWorkPage(p);
  p.pc.rt().heap().FreeMem(p.graphics.textPagePtr, gfx::kPageBytes, kTextPageFreeSite);
  music::MusicStop(p);
  gfx::SetTextMode(p);
  viewer::RunViewer(p);
}

void WriteCredits(Program& p) {
  pc::Console& con = p.pc.rt().console();
  con.TextColor(kCreditColour1);
  // Write leaves the cursor on the line, so the second credit follows in another colour.
  con.Write(kCredits1.view());
  con.TextColor(kCreditColour2);
  con.WriteLn(kCredits2.view());
  con.TextColor(kCreditColour3);
  con.WriteLn(kCredits3.view());
  con.WriteLn(kCredits4.view());
}

void RunIntro(Program& p) {
  pc::RunTime& rt = p.pc.rt();
  rt.StartUp();  // the co-processor check, then the console
  gfx::InitVgaLayer(p);
  music::MusicStartUp(p);
  StartStringHelpers(p);
  CheckSoundCard(p);
  StartGraphics(p);
  ShowTitle(p);
  // A song that cannot be played makes this return without starting anything, and the intro goes
  // on silently.
  music::MusicStart(p, data::introSong);
  gfx::RunBarFrames(p, kStartFrames);
  RunLineLoop(p);
  ShutDown(p);
  WriteCredits(p);
  rt.Halt(0);
}

}  // namespace intro
