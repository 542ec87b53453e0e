// Hostile and odd NFO files through the whole program: the intro is cut short
// with a key, the viewer opens the file, one PgDn carries the view to the end
// of the text (or of the last chunk the viewer keeps), Esc leaves. Every run
// must end by itself with the credits and exit status 0; what the viewer
// holds at the end must be what the line rules make of the file: each line
// cut at 255 bytes, control bytes dropped, a TAB as 8 spaces, 80 columns,
// CR with an optional LF ending a line, 1Ah ending the text, 100 chunks at
// most.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/cli/options.h"
#include "host/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "program/program.h"
#include "support/temp_dir.h"
#include "viewer/chunk_loader.h"
#include "viewer/scroller.h"

namespace host {
namespace {

using Bytes = std::string;

constexpr const char* kCredits =
    "Piece of shit code by Morwick/1999 for V.D.T.\n"
    "Thanks to Halvard/Quenyx for releasing that cool tutorials...\n"
    "and to HSC for the great FM player and music !\n";

constexpr pc::ScanKey kPgDn{0x51, true};
constexpr pc::ScanKey kEsc{0x01, false};

// --- What the rules make of a file ------------------------------------------------

// The lines of the text as the viewer shows them, 80 characters each.
std::vector<std::string> ShownLines(const Bytes& file) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  const std::size_t n = file.size();
  while (pos < n && file[pos] != '\x1a') {
    std::string raw;
    while (pos < n && file[pos] != '\r' && file[pos] != '\x1a') {
      if (raw.size() < 255) raw += file[pos];
      ++pos;
    }
    if (pos < n && file[pos] == '\r') {
      ++pos;
      if (pos < n && file[pos] == '\n') ++pos;
    }
    std::string clean;
    for (const char c : raw) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b > 31) {
        clean += c;
      } else if (b == 9) {
        clean += std::string(8, ' ');
      }
    }
    clean.resize(std::min<std::size_t>(clean.size(), 255));
    clean.resize(80, ' ');
    lines.push_back(clean);
  }
  return lines;
}

// Where one PgDn leaves the view: the chunk that reaches the end of the text
// (chunk k holds lines 175(k - 1) ... 175(k - 1) + 199), at most chunk 100.
struct End {
  int chunk;
  int firstLine, lineCount;
  bool atFileEnd;
  int scrollPos;
};
End ExpectedEnd(int total) {
  int k = total <= 200 ? 1 : (total - 200 + 174) / 175 + 1;
  const bool cut = k > 100;
  k = std::min(k, 100);
  End e;
  e.chunk = k;
  e.firstLine = (k - 1) * 175;
  e.lineCount = std::min(200, total - e.firstLine);
  e.atFileEnd = !cut;
  e.scrollPos = cut ? 2800 : std::max(0, e.lineCount * 16 - 400);
  return e;
}

// --- The run ------------------------------------------------------------------------

// Drives the viewer like a reader in a hurry: PgDn as soon as the viewer
// owns the keyboard, Esc once the view has stood still for a second.
class Reader {
 public:
  explicit Reader(Session& s) : s_(s) { Next(); }

  std::vector<std::uint8_t> screen;  // text-memory screenfuls 0..7 before Esc
  std::uint16_t startAddress = 0;
  std::uint8_t presetRowScan = 0;

 private:
  void Next() {
    pc::Machine& m = s_.machine();
    m.clock().Schedule(m.Now() + pc::Millis(14), [this] { Look(); });
  }
  void Tap(pc::ScanKey key) {
    pc::Machine& m = s_.machine();
    m.keyboard().Press(key);
    m.clock().Schedule(m.Now() + pc::Millis(50), [&m, key] { m.keyboard().Release(key); });
  }
  void Look() {
    const Program& p = s_.program();
    if (s_.machine().GetVector(9) != viewer::kKeyboardHandlerAddress) {
      if (!pressed_) Next();  // still in the intro
      return;                 // the viewer has ended
    }
    if (!pressed_) {
      Tap(kPgDn);
      pressed_ = true;
    } else if (p.scroller.scrollPos == lastPos_ && p.loader.chunkIndex == lastChunk_) {
      if (++still_ == 70) {
        // What the screen shows as the reader leaves: text memory and the
        // CRTC's start address and preset row scan.
        pc::Machine& m = s_.machine();
        const std::uint8_t* text = m.mem().At(pc::seg::kColourText, 0);
        screen.assign(text, text + 8 * 4000);
        startAddress = static_cast<std::uint16_t>((m.vga().crtc(0x0C) << 8) | m.vga().crtc(0x0D));
        presetRowScan = m.vga().crtc(0x08);
        Tap(kEsc);
      }
    } else {
      still_ = 0;
    }
    lastPos_ = p.scroller.scrollPos;
    lastChunk_ = p.loader.chunkIndex;
    Next();
  }

  Session& s_;
  bool pressed_ = false;
  int still_ = 0;
  std::int16_t lastPos_ = -1;
  int lastChunk_ = -1;
};

struct ViewerEnd {
  int status = -1;
  std::string console;
  int chunk = 0;
  bool atFileEnd = false;
  int scrollPos = -1;
  bool keyboardBack = false;
  std::vector<std::uint8_t> buffer;  // the text buffer as the program left it
  std::vector<std::uint8_t> screen;  // text memory when Esc was pressed
  std::uint16_t startAddress = 0;
  std::uint8_t presetRowScan = 0;
};

ViewerEnd RunWithNfo(const Bytes& nfo) {
  testing_support::TempDir dir;  // the program finds its file in the current directory
  testing_support::TempDir::Put("vellumar.nfo", nfo);
  Options o;
  o.keys = "1:space";
  o.timeLimit = 1500;  // a hang shows as exit status 124
  Session session(o);
  std::FILE* mirror = std::tmpfile();
  session.machine().rt().console().SetMirror(mirror, false);
  Reader reader(session);
  ViewerEnd e;
  e.status = session.Run();
  session.machine().rt().console().SetMirror(nullptr, false);
  std::rewind(mirror);
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, mirror)) > 0) e.console.append(buf, n);
  std::fclose(mirror);
  const Program& p = session.program();
  e.chunk = p.loader.chunkIndex;
  e.atFileEnd = p.loader.atFileEnd;
  e.scrollPos = p.scroller.scrollPos;
  e.keyboardBack = session.machine().GetVector(9) == pc::code::kBiosKeyboard;
  e.screen = reader.screen;
  e.startAddress = reader.startAddress;
  e.presetRowScan = reader.presetRowScan;
  if (p.loader.textBuffer.segment != 0) {
    const std::uint8_t* b = session.machine().mem().At(p.loader.textBuffer);
    e.buffer.assign(b, b + viewer::kTextBufferBytes);
  }
  return e;
}

std::string BufferLine(const ViewerEnd& e, int line) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(e.buffer[line * 160 + c * 2]);
  return s;
}

bool BufferLineAttrs(const ViewerEnd& e, int line, std::uint8_t attr) {
  for (int c = 0; c < 80; ++c)
    if (e.buffer[line * 160 + c * 2 + 1] != attr) return false;
  return true;
}

// The whole check of a run: a clean end, and the last chunk holding exactly
// the lines the rules give, at the position the end of the text calls for.
void ExpectViewedToTheEnd(const Bytes& nfo, const ViewerEnd& e) {
  ASSERT_EQ(e.status, 0) << "124 would be a hang";
  EXPECT_EQ(e.console, kCredits);
  EXPECT_TRUE(e.keyboardBack);
  const std::vector<std::string> lines = ShownLines(nfo);
  const End want = ExpectedEnd(static_cast<int>(lines.size()));
  EXPECT_EQ(e.chunk, want.chunk);
  EXPECT_EQ(e.atFileEnd, want.atFileEnd);
  EXPECT_EQ(e.scrollPos, want.scrollPos);
  ASSERT_EQ(e.buffer.size(), viewer::kTextBufferBytes);
  for (int i = 0; i < want.lineCount; ++i) {
    EXPECT_EQ(BufferLine(e, i), lines[static_cast<std::size_t>(want.firstLine + i)])
        << "buffer line " << i;
    EXPECT_TRUE(BufferLineAttrs(e, i, 0x0F)) << "buffer line " << i;
  }
  // The screen showed it: text memory holds the buffer's screenfuls 0..7,
  // and the CRTC puts the end position at the top.
  ASSERT_EQ(e.screen.size(), 32000u) << "Esc was never pressed";
  EXPECT_TRUE(std::equal(e.screen.begin(), e.screen.end(), e.buffer.begin()));
  EXPECT_EQ(e.startAddress, want.scrollPos / 16 * 80);
  EXPECT_EQ(e.presetRowScan, want.scrollPos % 16);
  // Lines past a one-chunk text were never written: the fill shows there.
  if (want.chunk == 1 && want.lineCount < 200) {
    EXPECT_EQ(BufferLine(e, want.lineCount), std::string(80, '#'));
    EXPECT_TRUE(BufferLineAttrs(e, want.lineCount, 0x23));
  }
}

// --- The files ----------------------------------------------------------------------

Bytes Noise(std::size_t size, bool withEndOfText) {
  std::mt19937 rng(1999);
  Bytes b(size, '\0');
  for (char& c : b) {
    c = static_cast<char>(rng() & 0xFF);
    if (!withEndOfText && c == '\x1a') c = '\0';
  }
  return b;
}

Bytes Repeat(const Bytes& unit, std::size_t times) {
  Bytes b;
  b.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) b += unit;
  return b;
}

Bytes Widths() {
  Bytes b;
  b += std::string(80, 'A') + "\r\n";
  b += std::string(80, 'B') + "C\r\n";  // 81: the C is cut
  // 255 bytes, the first 175 of them NULs: the last 80 bytes all show.
  b += std::string(175, '\0') + std::string(79, 'D') + "E\r\n";
  // 256 bytes: the 256th (F) is not read, so column 80 stays blank.
  b += std::string(176, '\0') + std::string(79, 'D') + "F\r\n";
  b += "A\tB\r\n";
  b += "after\r\n";
  return b;
}

Bytes EveryByte() {
  Bytes b;
  for (int v = 0x80; v <= 0xFF; ++v) b += static_cast<char>(v);
  b += "\r\n";
  for (int v = 0xD0; v <= 0xFF; ++v) b += static_cast<char>(v);
  b += "\r\n";
  for (int v = 0x20; v <= 0x7F; ++v) b += static_cast<char>(v);
  // The control bytes last: 0Dh ends the line, 1Ah the text.
  for (int v = 0x00; v <= 0x1F; ++v) b += static_cast<char>(v);
  return b;
}

Bytes NumberedLines(int count, const char* end) {
  Bytes b;
  char line[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "L%06d%s", i, end);
    b += line;
  }
  return b;
}

// LF alone ends no line: the whole file is one line, of which the first 255
// bytes are read and the LFs dropped: "L000000L000001..." cut to 80.
std::string LfOnlyFirstLine() {
  std::string s;
  char number[16];
  for (int i = 0; s.size() < 80; ++i) {
    std::snprintf(number, sizeof number, "L%06d", i);
    s += number;
  }
  s.resize(80);
  return s;
}

TEST(BadNfo, OddFilesAreShownByTheLineRules) {
  const struct {
    const char* what;
    Bytes nfo;
    // A few cells stated outright, besides the rules: (buffer line, text).
    std::vector<std::pair<int, std::string>> lines;
  } cases[] = {
      {"binary noise", Noise(64 * 1024, false), {}},
      {"binary noise with 1Ah", Noise(4096, true), {}},
      {"NUL bytes",
       Bytes("AB\0CD\r\n\0\0\0\r\n", 12) + Bytes(300, '\0') + "\r\nEND",
       {{0, "ABCD"}}},
      {"1 MiB single line",
       Repeat("0123456789", 104858) + "\r\nNEXT\r\n",
       {{0, Repeat("0123456789", 8)}, {1, "NEXT"}}},
      {"only 1Ah", Bytes(64, '\x1a'), {}},
      {"CR only", "one\rtwo\r\rfour\r", {{0, "one"}, {1, "two"}, {2, ""}, {3, "four"}}},
      {"LF only", NumberedLines(60, "\n"), {{0, LfOnlyFirstLine()}}},
      {"mixed line ends",
       "a\r\nb\nc\rd\n\re\r\rf",
       {{0, "a"}, {1, "bc"}, {2, "d"}, {3, "e"}, {4, ""}, {5, "f"}}},
      {"widths 80, 81, 255, 256",
       Widths(),
       {{0, std::string(80, 'A')},
        {1, std::string(80, 'B')},
        {2, std::string(79, 'D') + "E"},
        {3, std::string(79, 'D') + " "},
        {4, "A        B"},
        {5, "after"}}},
      {"exactly 200 lines", NumberedLines(200, "\r\n"), {}},
      {"201 lines", NumberedLines(201, "\r\n"), {{0, "L000175"}, {25, "L000200"}}},
      {"a 1Ah in line 10", NumberedLines(9, "\r\n") + "ten\x1a" + "after\r\n", {{9, "ten"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewerEnd e = RunWithNfo(c.nfo);
    ExpectViewedToTheEnd(c.nfo, e);
    for (const auto& [line, text] : c.lines) {
      std::string padded = text;
      padded.resize(80, ' ');
      EXPECT_EQ(BufferLine(e, line), padded) << "line " << line;
    }
  }
}

TEST(BadNfo, EveryByteValueOfAShownLineReachesItsCell) {
  const Bytes nfo = EveryByte();
  const ViewerEnd e = RunWithNfo(nfo);
  ExpectViewedToTheEnd(nfo, e);
  ASSERT_EQ(e.buffer.size(), viewer::kTextBufferBytes);
  // 80h..CFh, D0h..FFh, then 20h..6Fh: unchanged, as the character set shows them.
  for (int c = 0; c < 80; ++c) EXPECT_EQ(e.buffer[c * 2], 0x80 + c);
  for (int c = 0; c < 48; ++c) EXPECT_EQ(e.buffer[160 + c * 2], 0xD0 + c);
  for (int c = 0; c < 80; ++c) EXPECT_EQ(e.buffer[320 + c * 2], 0x20 + c);
  // After 7Fh the control bytes 00h..0Ch (the TAB as 8 spaces) are cut by
  // the 80 columns; the CR at 0Dh ends the line, 0Eh..19h make an empty
  // line, and the 1Ah ends the text: four lines.
  EXPECT_EQ(ShownLines(nfo).size(), 4u);
  EXPECT_EQ(BufferLine(e, 3), std::string(80, ' '));
  EXPECT_EQ(BufferLine(e, 4), std::string(80, '#'));
}

// 100,000 lines are 571 chunks, but the viewer keeps the start of 100: one
// PgDn runs through chunks 1 ... 100 and stops at the end of chunk 100, with
// its last line (file line 17,525) at the bottom of the screen.
TEST(BadNfo, AHundredThousandLinesStopAtTheEndOfChunkOneHundred) {
  const Bytes nfo = NumberedLines(100000, "\r\n");
  const ViewerEnd e = RunWithNfo(nfo);
  ExpectViewedToTheEnd(nfo, e);
  EXPECT_EQ(e.chunk, 100);
  EXPECT_FALSE(e.atFileEnd);
  EXPECT_EQ(e.scrollPos, 2800);
  EXPECT_EQ(BufferLine(e, 0).substr(0, 7), "L017325");
  EXPECT_EQ(BufferLine(e, 199).substr(0, 7), "L017524");
}

}  // namespace
}  // namespace host
