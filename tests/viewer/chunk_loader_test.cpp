// The NFO chunk loader on the emulated PC: line ends, cleaning and padding,
// the end of the text, chunks and their overlap, the position query and the
// seek over the run time's text files, and read errors.
#include "viewer/chunk_loader.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/text_file.h"
#include "program/program.h"

namespace viewer {
namespace {

using namespace std::string_literals;

// A fresh directory that is the current one while the test runs.
using testing_support::TempDir;

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines "Line 0001" ... each ended by CR LF; line n starts at offset (n - 1) * 11.
std::string NumberedLines(int count) {
  std::string s;
  char buf[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buf, sizeof buf, "Line %04d\r\n", i);
    s += buf;
  }
  return s;
}

std::string Padded(const std::string& text) {
  std::string s = text.substr(0, 80);
  s.resize(80, ' ');
  return s;
}

// The NFO file in the current directory, the text buffer and the chunk state,
// set up as the viewer sets them up before its first load.
class Loader {
 public:
  explicit Loader(const std::string& bytes, pc::Settings settings = {}) {
    WriteFile("vellumar.nfo", bytes);
    m = std::make_unique<pc::Machine>(settings);
    p = std::make_unique<Program>(*m);
    m->rt().console().SetMirror(nullptr, false);
    ChunkLoader& l = p->loader;
    l.textBuffer = m->rt().heap().GetMem(kTextBufferBytes, {0x0001, 0x0001});
    m->mem().Fill(l.textBuffer.segment, l.textBuffer.offset, kTextBufferBytes, kBufferFill);
    m->rt().files().Assign(l.nfoFile, "vellumar.nfo");
    m->rt().files().Reset(l.nfoFile);
    openError = m->rt().IoResult();
    l.chunkIndex = 1;
  }

  void Load(std::uint8_t chunk, std::int32_t from) {
    p->loader.chunkIndex = chunk;
    LoadNfoChunk(*p, from);
  }
  std::string Chars(int line) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(Cell(line, c)[0]));
    return s;
  }
  std::string Attrs(int line) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(Cell(line, c)[1]));
    return s;
  }
  std::vector<std::uint8_t> Buffer() const {
    const std::uint8_t* b = m->mem().At(p->loader.textBuffer);
    return std::vector<std::uint8_t>(b, b + kTextBufferBytes);
  }
  ChunkLoader& state() { return p->loader; }

  TempDir dir;
  std::unique_ptr<pc::Machine> m;
  std::unique_ptr<Program> p;
  std::uint16_t openError = 0;

 private:
  const std::uint8_t* Cell(int line, int col) const {
    const pc::FarPtr b = p->loader.textBuffer;
    return m->mem().At(b.segment, static_cast<std::uint16_t>(b.offset + line * 160 + col * 2));
  }
};

const std::string kFillLine(80, '\x23');
const std::string kTextAttrs(80, '\x0F');

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // as cleaned, before padding to 80
  bool atFileEnd;
};

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

std::string HighBytes(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s.push_back(static_cast<char>(b));
  return s;
}

std::string LfOnlyText() {
  std::string s;
  for (int i = 0; i < 80; ++i) s += "lf" + std::to_string(i) + "\n";
  return s;
}
// What a text of LF-ended lines shows: one line of its first 255 bytes, the
// LFs taken out.
std::string LfOnlyShown() {
  std::string s;
  for (char c : LfOnlyText().substr(0, 255))
    if (c != '\n') s.push_back(c);
  return s;
}

std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases = {
      {"CrLf", "first\r\nsecond\r\n", {"first", "second"}, true},
      {"LfOnlyIsOneLine", LfOnlyText(), {LfOnlyShown()}, true},
      {"CrOnly", "a\rb\rc\r", {"a", "b", "c"}, true},
      {"NoFinalCr", "x\r\ny", {"x", "y"}, true},
      {"FinalCrLfAddsNoLine", "x\r\n", {"x"}, true},
      {"EmptyLineInside", "a\r\n\r\nb\r\n", {"a", "", "b"}, true},
      {"CrLfCrLfOnly", "\r\n\r\n", {"", ""}, true},
      {"TabIsEightSpacesWherever",
       "A\tB\r\n\tX\t\r\n1234567\tZ\r\n",
       {"A        B", "        X        ", "1234567        Z"},
       true},
      {"EscAndControlBytesDropped",
       "\x1B[1;33mHi\x1B[0m\r\na\x01\x07\x1F\x00z\r\n"s,
       {"[1;33mHi[0m", "az"},
       true},
      {"HighBytesUnchanged",
       HighBytes(0x80, 0xBF) + "\r\n" + HighBytes(0xC0, 0xFF) + "\x7F\r\n",
       {HighBytes(0x80, 0xBF), HighBytes(0xC0, 0xFF) + "\x7F"},
       true},
      {"HundredCharsShowEighty",
       Repeat('w', 79) + "XY" + Repeat('v', 19) + "\r\n",
       {Repeat('w', 79) + "XY"},
       true},
      // 250 dropped bytes: of the 255 read, only "VISIB" is left; the rest
      // of the line is skipped up to its CR.
      {"OnlyFirst255BytesCount",
       Repeat('\x01', 250) + "VISIBLE" + Repeat('q', 300) + "\r\nnext",
       {"VISIB", "next"},
       true},
      {"OverlongLineEndedBy1Ah", Repeat('k', 300) + "\x1A" + "gone\r\n", {Repeat('k', 255)}, true},
      {"EmptyFile", "", {}, true},
      {"SubAtStart",
       "\x1A"
       "hidden\r\n",
       {},
       true},
  };
  // 1Ah in the tenth line: that line ends before it, nothing after is read.
  std::string sub;
  std::vector<std::string> subLines;
  for (int i = 1; i <= 9; ++i) {
    sub += "row" + std::to_string(i) + "\r\n";
    subLines.push_back("row" + std::to_string(i));
  }
  sub +=
      "tenth\x1A"
      "eleventh\r\ntwelfth\r\n";
  subLines.push_back("tenth");
  cases.push_back({"SubInTenthLine", sub, subLines, true});
  return cases;
}

class LineShapes : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineShapes, CellsHoldTheCleanedLinesAndTheFillAfterThem) {
  const LineCase& c = GetParam();
  Loader t(c.bytes);
  ASSERT_EQ(t.openError, 0);
  t.Load(1, 0);
  const int n = static_cast<int>(c.lines.size());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(t.Chars(i), Padded(c.lines[static_cast<std::size_t>(i)])) << "line " << i;
    EXPECT_EQ(t.Attrs(i), kTextAttrs) << "line " << i;
  }
  for (int i = n; i < 225; ++i) {
    ASSERT_EQ(t.Chars(i), kFillLine) << "line " << i;
    ASSERT_EQ(t.Attrs(i), kFillLine) << "line " << i;
  }
  EXPECT_EQ(t.state().atFileEnd, c.atFileEnd);
  EXPECT_EQ(t.state().maxScrollPos, static_cast<std::int16_t>(n * 16 - 400));
  EXPECT_EQ(t.state().chunkStart[1], 0);
  EXPECT_EQ(t.state().nextChunkStart, 0);  // fewer than 175 lines leave it alone
  EXPECT_EQ(t.m->rt().inOutRes(), 0);
  // The file's bytes go to the buffer only, never to the console.
  EXPECT_TRUE(t.m->rt().console().transcript().empty());
}

INSTANTIATE_TEST_SUITE_P(Loader, LineShapes, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Chunks, A201LineFileMakesTwoChunksThatOverlapBy25Lines) {
  Loader t(NumberedLines(201));
  ASSERT_EQ(t.openError, 0);
  t.Load(1, 0);
  ChunkLoader& l = t.state();
  EXPECT_FALSE(l.atFileEnd);
  EXPECT_EQ(l.maxScrollPos, 3200);
  EXPECT_EQ(l.nextChunkStart, 175 * 11);  // first byte of line 176
  EXPECT_EQ(t.Chars(0), Padded("Line 0001"));
  EXPECT_EQ(t.Chars(199), Padded("Line 0200"));
  EXPECT_EQ(t.Chars(200), kFillLine);

  t.Load(2, l.nextChunkStart);
  EXPECT_EQ(l.chunkStart[1], 0);
  EXPECT_EQ(l.chunkStart[2], 175 * 11);
  EXPECT_TRUE(l.atFileEnd);
  EXPECT_EQ(l.maxScrollPos, 16);
  EXPECT_EQ(l.nextChunkStart, 175 * 11);  // 26 lines: not moved
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(t.Chars(i), Padded("Line 0" + std::to_string(176 + i))) << i;
  }
  // Lines past the chunk keep what the first chunk put there.
  char buf[32];
  for (int i = 26; i < 200; ++i) {
    std::snprintf(buf, sizeof buf, "Line %04d", i + 1);
    ASSERT_EQ(t.Chars(i), Padded(buf)) << i;
  }
  EXPECT_EQ(t.Chars(200), kFillLine);
}

struct EndCase {
  int lines;
  bool finalLineEnd;
  bool atFileEnd;
  std::int16_t maxScrollPos;
};

class ChunkEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChunkEnds, EndOfFileAndScrollLimit) {
  const EndCase& c = GetParam();
  std::string text = NumberedLines(c.lines);
  if (!c.finalLineEnd) text.resize(text.size() - 2);
  Loader t(text);
  ASSERT_EQ(t.openError, 0);
  t.Load(1, 0);
  EXPECT_EQ(t.state().atFileEnd, c.atFileEnd);
  EXPECT_EQ(t.state().maxScrollPos, c.maxScrollPos);
  const int stored = std::min(c.lines, 200);
  char buf[32];
  std::snprintf(buf, sizeof buf, "Line %04d", stored);
  EXPECT_EQ(t.Chars(stored - 1), Padded(buf));
  if (c.lines >= 175) {
    // Where line 176 starts: the end of the file when there is none.
    EXPECT_EQ(t.state().nextChunkStart,
              std::min<std::int32_t>(175 * 11, static_cast<std::int32_t>(text.size())));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ChunkEnds,
    ::testing::Values(EndCase{175, true, true, 2400}, EndCase{175, false, true, 2400},
                      EndCase{176, true, true, 2416}, EndCase{199, true, true, 2784},
                      EndCase{200, true, true, 2800}, EndCase{200, false, true, 2800},
                      EndCase{201, true, false, 3200}, EndCase{24, true, true, -16},
                      EndCase{25, true, true, 0}));

// Lines of many lengths and all three kinds of line end, so that line ends
// fall on every place of the reader's buffer.
std::string MixedText(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, wrongly) about
    // the overlap check inside "m" + std::string.
    s += 'm';
    s += std::to_string(i);
    s += Repeat(static_cast<char>('a' + i % 26), (i * 37) % 97);
    if (i % 7 == 3) s += '\t';
    s += (i % 5 == 0) ? "\r" : (i % 11 == 0 ? "\n\r\n" : "\r\n");
  }
  return s;
}

TEST(Chunks, ReloadingAChunkGivesTheSameCellsAndPositions) {
  Loader t(MixedText(900));
  ASSERT_EQ(t.openError, 0);
  ChunkLoader& l = t.state();
  std::vector<std::vector<std::uint8_t>> cells;
  std::vector<std::int32_t> next;
  std::uint8_t k = 1;
  t.Load(k, 0);
  while (true) {
    cells.push_back(t.Buffer());
    next.push_back(l.nextChunkStart);
    if (l.atFileEnd) break;
    ++k;
    t.Load(k, l.nextChunkStart);
  }
  ASSERT_GE(k, 4);
  const std::vector<std::int32_t> starts(l.chunkStart.begin() + 1, l.chunkStart.begin() + k + 1);
  // Back to the first chunk one by one, then forward again.
  for (int i = k - 1; i >= 1; --i) {
    t.Load(static_cast<std::uint8_t>(i), l.chunkStart[static_cast<std::size_t>(i)]);
    // Lines after a short last chunk keep older text, so compare what a load writes.
    const std::vector<std::uint8_t> now = t.Buffer();
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + 32000,
                           cells[static_cast<std::size_t>(i - 1)].begin()))
        << "chunk " << i;
    EXPECT_EQ(l.nextChunkStart, next[static_cast<std::size_t>(i - 1)]) << "chunk " << i;
    EXPECT_FALSE(l.atFileEnd);
  }
  for (int i = 2; i <= k; ++i) {
    t.Load(static_cast<std::uint8_t>(i), l.nextChunkStart);
    EXPECT_EQ(l.chunkStart[static_cast<std::size_t>(i)], starts[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(l.nextChunkStart, next[static_cast<std::size_t>(i - 1)]);
  }
  EXPECT_TRUE(l.atFileEnd);
}

TEST(Chunks, NextChunkStartsAtLine176WhereverTheBufferBoundaryFalls) {
  // Line 175's length moves its line end across every place of the reader's
  // buffer, including CR and LF on either side of a refill.
  for (int pad = 0; pad < 140; ++pad) {
    std::string text = NumberedLines(174);
    text += "Line 0175" + Repeat('p', pad) + "\r\n";
    const auto line176 = static_cast<std::int32_t>(text.size());
    text += "Line 0176\r\nLine 0177\r\n";
    for (int i = 0; i < 30; ++i) text += "tail\r\n";
    Loader t(text);
    ASSERT_EQ(t.openError, 0);
    t.Load(1, 0);
    ASSERT_EQ(t.state().nextChunkStart, line176) << "pad " << pad;
    t.Load(2, t.state().nextChunkStart);
    ASSERT_EQ(t.Chars(0), Padded("Line 0176")) << "pad " << pad;
    ASSERT_EQ(t.Chars(1), Padded("Line 0177")) << "pad " << pad;
  }
}

TEST(FilePosition, PosAndSeekAgreeWithTheBytesRead) {
  Loader t("alpha\r\nbeta\r\ngamma\r\n");
  ASSERT_EQ(t.openError, 0);
  pc::TextRec& f = t.state().nfoFile;
  pc::TextFiles& files = t.m->rt().files();
  EXPECT_EQ(TextFilePos(*t.p, f), 0);
  EXPECT_EQ(files.ReadLn(f), "alpha");
  EXPECT_EQ(TextFilePos(*t.p, f), 7);
  TextFileSeek(*t.p, f, 13);
  EXPECT_EQ(TextFilePos(*t.p, f), 13);
  EXPECT_EQ(files.ReadLn(f), "gamma");
  TextFileSeek(*t.p, f, 2);  // into the middle of a line, behind what is buffered
  EXPECT_EQ(files.ReadLn(f), "pha");
  EXPECT_EQ(files.ReadLn(f), "beta");
  EXPECT_EQ(t.m->rt().inOutRes(), 0);
}

TEST(FilePosition, OperationsOnAFileNotOpenForInputSetError104) {
  Loader t("text\r\n");
  pc::TextRec closed;
  closed.bufPos = 3;
  closed.bufEnd = 9;
  EXPECT_FALSE(CheckOpenForInput(*t.p, closed));
  EXPECT_EQ(t.m->rt().IoResult(), 104);
  EXPECT_EQ(TextFilePos(*t.p, closed), 0);
  EXPECT_EQ(t.m->rt().IoResult(), 104);
  TextFileSeek(*t.p, closed, 0);
  EXPECT_EQ(t.m->rt().IoResult(), 104);
  EXPECT_EQ(closed.bufPos, 3);  // nothing dropped
  EXPECT_TRUE(CheckOpenForInput(*t.p, t.state().nfoFile));
  EXPECT_EQ(t.m->rt().inOutRes(), 0);
}

TEST(FilePosition, AFailedSeekKeepsTheBufferAndSetsTheDosError) {
  Loader t("text\r\nmore\r\n");
  ASSERT_EQ(t.openError, 0);
  pc::TextRec& f = t.state().nfoFile;
  EXPECT_EQ(t.m->rt().files().ReadLn(f), "text");
  const std::uint16_t pos = f.bufPos;
  const std::uint16_t handle = f.handle;
  f.handle = 0xFF;  // no such handle
  TextFileSeek(*t.p, f, 0);
  EXPECT_EQ(t.m->rt().IoResult(), pc::dos_error::kInvalidHandle);
  EXPECT_EQ(f.bufPos, pos);
  f.handle = handle;
}

std::string Transcript(const Loader& t) {
  return t.m->rt().console().transcriptText();
}

TEST(LoadErrors, ALoadAfterAFailedSeekEndsAtTheEndOfTextCheck) {
  Loader t(NumberedLines(10));
  ASSERT_EQ(t.openError, 0);
  t.state().nfoFile.handle = 0xFF;
  try {
    t.Load(1, 0);
    FAIL() << "the load went on";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status(), pc::dos_error::kInvalidHandle);
  }
  EXPECT_EQ(Transcript(t), "Runtime error 6 at 0E52:00A4.\r\n");
  EXPECT_EQ(t.Chars(0), kFillLine);
}

TEST(LoadErrors, LoadingAFileThatIsNotOpenIsError104) {
  Loader t(NumberedLines(10));
  ASSERT_EQ(t.openError, 0);
  t.m->rt().files().Close(t.state().nfoFile);
  try {
    t.Load(1, 0);
    FAIL() << "the load went on";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status(), 104);
  }
  EXPECT_EQ(Transcript(t), "Runtime error 104 at 0E52:00A4.\r\n");
}

TEST(LoadErrors, AReadFaultEndsTheProgramWithItsCode) {
  // The fault lies in line 120: the lines before it are in the buffer.
  pc::Settings s;
  s.readFaultOffset = 119 * 11 + 4;
  s.readFaultCode = 30;
  Loader t(NumberedLines(300), s);
  ASSERT_EQ(t.openError, 0);
  try {
    t.Load(1, 0);
    FAIL() << "the load went on";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status(), 30);
  }
  const std::string out = Transcript(t);
  EXPECT_TRUE(out == "Runtime error 30 at 0E52:00A4.\r\n" ||
              out == "Runtime error 30 at 0E52:00C9.\r\n")
      << out;
  EXPECT_EQ(t.Chars(0), Padded("Line 0001"));
  EXPECT_EQ(t.Chars(150), kFillLine);
}

TEST(Strings, LeftPartReplicateAndPad) {
  const data::PString abc("abc");
  EXPECT_EQ(LeftPart(abc, 0), data::PString(""));
  EXPECT_EQ(LeftPart(abc, 2), data::PString("ab"));
  EXPECT_EQ(LeftPart(abc, 3), abc);
  EXPECT_EQ(LeftPart(abc, 300), abc);
  EXPECT_EQ(ReplicateChar('x', 0), data::PString(""));
  EXPECT_EQ(ReplicateChar('x', 255).view(), std::string(255, 'x'));
  EXPECT_EQ(PadToWidth(abc, 6, '.'), data::PString("abc..."));
  EXPECT_EQ(PadToWidth(data::PString("abcdef"), 4, '.'), data::PString("abcd"));
  EXPECT_EQ(PadToWidth(abc, 3, '.'), abc);
  EXPECT_EQ(PadToWidth(data::PString(""), 0, '.'), data::PString(""));
  EXPECT_EQ(PadToWidth(data::PString(""), 255, ' ').view(), std::string(255, ' '));
}

}  // namespace
}  // namespace viewer
