// The screen after the program, in virtual time: when the program has ended
// (after the credits, or early with an error code) the display runs on with
// what the program left and DOS's prompt below it, for kEndScreenSeconds or
// until a key. The console and the exit status stay the program's. Each case
// runs twice on fresh machines, once without the end screen (which gives the
// moment the program ended) and once with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/key_script.h"
#include "host/cli/options.h"
#include "host/session.h"
#include "pc/console.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/vga.h"
#include "support/temp_dir.h"

namespace host {
namespace {

constexpr const char* kSampleNfo = VELLUMAR_SOURCE_DIR "/assets/vellumar.nfo";

// Every frame's number, time and kind, and the last one whole.
struct FrameLog : pc::FrameSink {
  struct Seen {
    std::uint64_t number;
    pc::Time time;
    pc::Frame::Kind kind;
    bool cursorLit;  // text: the dots of the cursor's scan lines at the cursor cell
  };
  std::vector<Seen> seen;
  pc::Frame last;
  pc::Vga* vga = nullptr;

  void OnFrame(const pc::Frame& f) override {
    bool cursorLit = false;
    if (f.kind == pc::Frame::Kind::kText) {
      const int cell = (vga->crtc(0x0E) << 8) | vga->crtc(0x0F);
      const int x = cell % 80 * 9, y = cell / 80 * 16 + vga->crtc(0x0A);
      cursorLit = f.indexed[static_cast<std::size_t>(y * f.width + x)] != 0;
    }
    seen.push_back({f.number, f.time, f.kind, cursorLit});
    last = f;
  }
};

struct Ended {
  int status = -1;
  std::string console;  // the mirror of the program's console
  pc::Time end = 0;     // the machine's time when the run was over
  FrameLog frames;
  std::vector<std::string> rows;  // the text screen at the end
  int cursorColumn = 0, cursorRow = 0;
};

Ended RunCase(Options o, EndScreen how) {
  testing_support::TempDir dir;
  std::FILE* nfo = std::fopen(kSampleNfo, "rb");
  std::string bytes;
  if (nfo != nullptr) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, nfo)) > 0) bytes.append(buf, n);
    std::fclose(nfo);
  }
  testing_support::TempDir::Put("vellumar.nfo", bytes);
  Session session(o);
  pc::Machine& m = session.machine();
  std::FILE* mirror = std::tmpfile();
  m.rt().console().SetMirror(mirror, false);
  Ended e;
  e.frames.vga = &m.vga();
  m.vga().SetFrameSink(&e.frames);
  e.status = session.Run(how);
  m.vga().SetFrameSink(nullptr);
  m.rt().console().SetMirror(nullptr, false);
  std::rewind(mirror);
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, mirror)) > 0) e.console.append(buf, n);
  std::fclose(mirror);
  e.end = m.Now();
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int col = 0; col < 80; ++col)
      text += static_cast<char>(
          *m.mem().At(pc::seg::kColourText, static_cast<std::uint16_t>((row * 80 + col) * 2)));
    text.erase(text.find_last_not_of(' ') + 1);
    e.rows.push_back(text);
  }
  const std::uint16_t cursor = m.mem().Read16(pc::seg::kBiosData, pc::bios_data::kCursorPage0);
  e.cursorColumn = cursor & 0xFF;
  e.cursorRow = cursor >> 8;
  return e;
}

// The frames shown after `t`.
std::vector<FrameLog::Seen> After(const Ended& e, pc::Time t) {
  std::vector<FrameLog::Seen> after;
  for (const auto& s : e.frames.seen)
    if (s.time > t) after.push_back(s);
  return after;
}

constexpr const char* kCredits =
    "Piece of shit code by Morwick/1999 for V.D.T.\n"
    "Thanks to Halvard/Quenyx for releasing that cool tutorials...\n"
    "and to HSC for the great FM player and music !\n";

// 2 s of refreshes at 70.086 Hz.
constexpr std::size_t kFewestEndFrames = 140, kMostEndFrames = 141;

TEST(EndScreen, TheScreenTheProgramLeftAndThePromptStandTwoSeconds) {
  const struct {
    const char* what;
    std::string keys;
    bool fpu, fm;
    int status;
    std::string console;
    // The text screen at the end from `firstRow` on; the prompt's row.
    int firstRow;
    std::vector<std::string> rows;
    int promptRow;
  } cases[] = {
      // The viewer leaves the cursor on the last row: the credits scroll up.
      {"the whole show",
       "1:space,12:esc",
       true,
       true,
       0,
       kCredits,
       20,
       {"Piece of shit code by Morwick/1999 for V.D.T.",
        "Thanks to Halvard/Quenyx for releasing that cool tutorials...",
        "and to HSC for the great FM player and music !", "", "C:\\VDT>"},
       24},
      {"no co-processor",
       "",
       false,
       true,
       255,
       "Numeric co-processor required\n",
       0,
       {"C:\\VDT>VELLUMAR", "Numeric co-processor required", "", "C:\\VDT>", ""},
       3},
      {"no FM chip",
       "",
       true,
       false,
       0,
       "Ops... No Sound Card detected -> NO INTRO !!!\n\n"
       "PS: If you have a Sound Card and are getting this message, check\n"
       "    your BLASTER variable.\n",
       0,
       {"Ops... No Sound Card detected -> NO INTRO !!!", "",
        "PS: If you have a Sound Card and are getting this message, check",
        "    your BLASTER variable.", "", "C:\\VDT>", ""},
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Options o;
    o.keys = c.keys;
    o.machine.fpu = c.fpu;
    o.machine.fmChip = c.fm;
    o.timeLimit = 60;  // a hang shows as status 124
    const Ended alone = RunCase(o, EndScreen::kNone);
    const Ended shown = RunCase(o, EndScreen::kTimed);
    EXPECT_EQ(alone.status, c.status);
    EXPECT_EQ(shown.status, c.status);
    // Only the program's own output reaches the console: the prompt is DOS's.
    EXPECT_EQ(alone.console, c.console);
    EXPECT_EQ(shown.console, c.console);
    EXPECT_EQ(shown.end, alone.end + pc::Seconds(kEndScreenSeconds));
    EXPECT_TRUE(After(alone, alone.end).empty());
    const auto end = After(shown, alone.end);
    EXPECT_GE(end.size(), kFewestEndFrames);
    EXPECT_LE(end.size(), kMostEndFrames);
    // The prompt with the cursor blinking after it: on for 16 frames, off
    // for 16, in every stretch of 32.
    std::size_t lit = 0;
    for (const auto& f : end) {
      EXPECT_EQ(f.kind, pc::Frame::Kind::kText) << "frame " << f.number;
      lit += f.cursorLit ? 1 : 0;
    }
    EXPECT_GE(lit, end.size() / 32 * 16);
    EXPECT_LE(lit, (end.size() + 31) / 32 * 16);
    const std::vector<std::string> rows(
        shown.rows.begin() + c.firstRow,
        shown.rows.begin() + c.firstRow + static_cast<std::ptrdiff_t>(c.rows.size()));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(shown.cursorRow, c.promptRow);
    EXPECT_EQ(shown.cursorColumn, 7);  // after "C:\VDT>"
  }
}

// Out of memory the program ends in mode 13h: the prompt is drawn on the
// graphics screen (in 8x8 cells, a line below the run-time error line, which
// went to text memory and is not seen); the exit status stays 203.
TEST(EndScreen, AProgramThatEndsInGraphicsGetsThePromptDrawnThere) {
  Options o;
  o.machine.memoryKB = 150;  // enough for both pages, not for the particle pool
  o.timeLimit = 60;
  const Ended alone = RunCase(o, EndScreen::kNone);
  const Ended shown = RunCase(o, EndScreen::kTimed);
  EXPECT_EQ(shown.status, 203);
  EXPECT_EQ(shown.console, alone.console);
  EXPECT_EQ(shown.console.rfind("Runtime error 203 at ", 0), 0u) << shown.console;
  EXPECT_EQ(shown.end, alone.end + pc::Seconds(kEndScreenSeconds));
  const pc::Frame& f = shown.frames.last;
  ASSERT_EQ(f.kind, pc::Frame::Kind::kGraphics);
  // Lit pixels only in the prompt's seven cells of row 2, in colour 7.
  int lit = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t p = f.indexed[static_cast<std::size_t>(y * 320 + x)];
      if (p == 0) continue;
      ++lit;
      EXPECT_TRUE(y >= 16 && y < 24 && x < 7 * 8 && p == 7) << x << "," << y;
    }
  }
  EXPECT_GT(lit, 7 * 6);  // every character has some dots
}

// A key script may end the end screen with a key, as soon as the BIOS has
// served its interrupt (a few microseconds): no refresh comes after it. The
// key left in the BIOS buffer by the intro does not end it, nor the release
// of the Esc that ended the viewer (it comes after the exit).
TEST(EndScreen, AKeyEndsItAtItsMoment) {
  Options o;
  o.keys = "1:space,12:esc,12.5:a";
  o.timeLimit = 60;
  std::string error;
  const auto keys = ParseKeyScript(o.keys, error);
  ASSERT_TRUE(keys) << error;
  const pc::Time key = keys->back().at;
  // The window's end screen waits for that key just the same.
  for (const EndScreen how : {EndScreen::kTimed, EndScreen::kUntilKey}) {
    const Ended shown = RunCase(o, how);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.console, kCredits);
    EXPECT_GE(shown.end, key);
    EXPECT_LT(shown.end, key + pc::Millis(1));
    EXPECT_TRUE(After(shown, key).empty());
    EXPECT_EQ(shown.rows[24], "C:\\VDT>");
  }
}

// The time limit ends the end screen at once; the program ended by itself,
// so its status stands (and so it does for a closed window or a signal,
// which stop the host the same way).
TEST(EndScreen, TheTimeLimitEndsItAtOnceWithTheProgramsStatus) {
  Options o;
  o.keys = "1:space,12:esc";
  o.timeLimit = 60;
  const Ended alone = RunCase(o, EndScreen::kNone);
  for (const EndScreen how : {EndScreen::kTimed, EndScreen::kUntilKey}) {
    o.timeLimit = static_cast<double>(alone.end) / static_cast<double>(pc::kPicosPerSecond) + 0.5;
    const Ended cut = RunCase(o, how);
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.console, kCredits);
    EXPECT_EQ(cut.end, pc::Seconds(o.timeLimit));
  }
}

TEST(EndScreen, WhichRunsShowItHowLong) {
  const auto with = [](auto set) {
    Options o;
    set(o);
    return o;
  };
  const struct {
    const char* what;
    Options options;
    EndScreen headless, window;
  } cases[] = {
      {"plain", Options{}, EndScreen::kTimed, EndScreen::kUntilKey},
      {"--no-end-screen", with([](Options& o) { o.endScreen = false; }), EndScreen::kNone,
       EndScreen::kNone},
      {"--keys", with([](Options& o) { o.keys = "1:space"; }), EndScreen::kTimed,
       EndScreen::kTimed},
      {"--frames", with([](Options& o) { o.framesDir = "f"; }), EndScreen::kTimed,
       EndScreen::kTimed},
      {"--record", with([](Options& o) { o.recordFile = "a.mp4"; }), EndScreen::kTimed,
       EndScreen::kTimed},
      {"--wav", with([](Options& o) { o.wavFile = "a.wav"; }), EndScreen::kTimed,
       EndScreen::kTimed},
      {"--frame-hashes", with([](Options& o) { o.frameHashesFile = "h"; }), EndScreen::kTimed,
       EndScreen::kTimed},
      {"--keys and --no-end-screen", with([](Options& o) {
         o.keys = "1:space";
         o.endScreen = false;
       }),
       EndScreen::kNone, EndScreen::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndScreenFor(c.options, false), c.headless) << c.what;
    EXPECT_EQ(EndScreenFor(c.options, true), c.window) << c.what;
  }
  std::string error;
  const auto demo = ParseOptions({"--demo"}, error);
  ASSERT_TRUE(demo) << error;
  EXPECT_EQ(EndScreenFor(*demo, true), EndScreen::kTimed);
  const auto off = ParseOptions({"--no-end-screen"}, error);
  ASSERT_TRUE(off) << error;
  EXPECT_FALSE(off->endScreen);
  EXPECT_FALSE(ParseOptions({"--no-end-screen=1"}, error));
}

}  // namespace
}  // namespace host
