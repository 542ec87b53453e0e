// Text files over DOS handles: the line rules, end of text, the record's
// buffer as a program uses it for positions and seeks, and the errors.
#include "pc/text_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/stop.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh directory that is the current one for the life of the object.
using testing_support::TempDir;

class TextFileTest : public ::testing::Test {
 protected:
  explicit TextFileTest(Settings s = {}) : m(std::move(s)), rt(m.rt()), files(rt.files()) {}

  // The DOS file pointer of the record's handle (INT 21h AX=4201h, CX:DX=0).
  std::int64_t DosPosition(const TextRec& f) {
    Regs r;
    r.ax = 0x4201;
    r.bx = f.handle;
    m.Int(0x21, r);
    EXPECT_FALSE(r.carry);
    return (std::int64_t{r.dx} << 16) | r.ax;
  }
  // Where the next byte read from f lies: what a program computes from the
  // handle's position and the record's buffer.
  std::int64_t NextByte(const TextRec& f) { return DosPosition(f) - f.bufEnd + f.bufPos; }
  // A seek as a program builds it: move the handle, drop the buffered bytes.
  void SeekTo(TextRec& f, std::int32_t pos) {
    Regs r;
    r.ax = 0x4200;
    r.bx = f.handle;
    r.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pos) >> 16);
    r.dx = static_cast<std::uint16_t>(pos);
    m.Int(0x21, r);
    ASSERT_FALSE(r.carry);
    f.bufPos = f.bufEnd;
  }
  void Open(TextRec& f, const std::string& content, const std::string& name = "t.nfo") {
    TempDir::Put(name, content);
    files.Assign(f, name);
    files.Reset(f);
    ASSERT_EQ(rt.inOutRes(), 0);
  }

  TempDir dir;
  Machine m;
  RunTime& rt;
  TextFiles& files;
};

struct LineCase {
  const char* what;
  std::string content;
  std::vector<std::string> lines;
};

class LineRules : public TextFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRules, ReadsTheLinesUntilTheEndOfText) {
  const LineCase& c = GetParam();
  TextRec f;
  Open(f, c.content);
  std::vector<std::string> lines;
  while (!files.Eof(f) && lines.size() <= c.lines.size()) {
    lines.push_back(files.ReadLn(f));
    ASSERT_EQ(rt.inOutRes(), 0);
  }
  EXPECT_EQ(lines, c.lines) << c.what;
  // The end of text stays where it is: 1Ah is never consumed.
  const std::size_t end = std::min(c.content.find('\x1a'), c.content.size());
  EXPECT_EQ(NextByte(f), static_cast<std::int64_t>(end)) << c.what;
  EXPECT_EQ(files.ReadLn(f), "") << c.what;
  EXPECT_TRUE(files.Eof(f)) << c.what;
  EXPECT_EQ(NextByte(f), static_cast<std::int64_t>(end)) << c.what;
  EXPECT_EQ(rt.inOutRes(), 0);
  files.Close(f);
  EXPECT_EQ(rt.inOutRes(), 0);
}

std::string AllBytesButCrAndEof() {
  std::string s;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x0D && b != 0x1A) s.push_back(static_cast<char>(b));
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineRules,
    ::testing::Values(
        LineCase{"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        LineCase{"LF only is one line", "one\ntwo\n", {"one\ntwo\n"}},
        LineCase{"CR only", "one\rtwo\r", {"one", "two"}},
        LineCase{"empty lines with CR LF", "a\r\n\r\nb", {"a", "", "b"}},
        LineCase{"empty lines with CR", "a\r\rb", {"a", "", "b"}},
        LineCase{"a lone CR", "\r", {""}},
        LineCase{"LF before CR is a character", "a\n\r\nb", {"a\n", "b"}},
        LineCase{"one LF only belongs to the line end", "a\r\n\nb", {"a", "\nb"}},
        LineCase{"no final CR", "a\r\nlast", {"a", "last"}}, LineCase{"empty file", "", {}},
        LineCase{"only 1Ah", "\x1a", {}},
        LineCase{"1Ah mid-line",
                 "ab\x1a"
                 "cd\r\nef",
                 {"ab"}},
        LineCase{"1Ah at a line start", "a\r\n\x1a\r\nb", {"a"}},
        LineCase{"1Ah where the LF would be", "a\r\x1a\n", {"a"}},
        LineCase{
            "300-byte line", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
        LineCase{
            "long line ended by 1Ah", std::string(280, 'y') + "\x1a\r\nz", {std::string(255, 'y')}},
        LineCase{"CR LF split by a refill",
                 std::string(127, 'a') + "\r\nb",
                 {std::string(127, 'a'), "b"}},
        LineCase{
            "1Ah first in a refill", std::string(128, 'a') + "\x1azz", {std::string(128, 'a')}},
        LineCase{"CR last before a refill, 1Ah after",
                 std::string(127, 'a') + "\r\x1a",
                 {std::string(127, 'a')}},
        LineCase{"every byte value",
                 AllBytesButCrAndEof() + "\r\n" + AllBytesButCrAndEof(),
                 {AllBytesButCrAndEof(), AllBytesButCrAndEof()}}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) {
          name.push_back(*p);
        }
      }
      return name;
    });

TEST_F(TextFileTest, ResetOpensForReadingWithAnEmptyBuffer) {
  TextRec f;
  Open(f, "first\r\nsecond\r\n", "vellumar.nfo");
  EXPECT_EQ(f.mode, TextRec::kInput);
  EXPECT_EQ(f.handle, Dos::kFirstFileHandle);
  EXPECT_EQ(f.bufSize, 128);
  EXPECT_EQ(f.bufPos, 0);
  EXPECT_EQ(f.bufEnd, 0);
  EXPECT_FALSE(files.Eof(f));  // fills the buffer, takes nothing
  EXPECT_EQ(f.bufEnd, 15);
  EXPECT_EQ(f.bufPos, 0);
  EXPECT_EQ(files.ReadLn(f), "first");
  // Reset of an open file starts it again on the same handle.
  files.Reset(f);
  EXPECT_EQ(rt.inOutRes(), 0);
  EXPECT_EQ(m.dos().openFiles(), 1);
  EXPECT_EQ(files.ReadLn(f), "first");
  files.Close(f);
  EXPECT_EQ(f.mode, TextRec::kClosed);
  EXPECT_EQ(m.dos().openFiles(), 0);
}

TEST_F(TextFileTest, AFailedResetLeavesTheFileClosedAndTheErrorPending) {
  fs::create_directory("adir");
  struct Case {
    std::string name;
    std::uint16_t error;
  };
  for (const Case& c : {Case{"VELLUMAR.NFO", 2}, Case{"adir", 5}, Case{"..\\x", 3}}) {
    TextRec f;
    files.Assign(f, c.name);
    files.Reset(f);
    EXPECT_EQ(f.mode, TextRec::kClosed) << c.name;
    EXPECT_EQ(rt.IoResult(), c.error) << c.name;
    EXPECT_EQ(rt.IoResult(), 0) << c.name;
  }
  EXPECT_EQ(m.dos().openFiles(), 0);
}

TEST_F(TextFileTest, OperationsOnAFileNotOpenForInputSetTheirErrors) {
  TempDir::Put("t.nfo", "text\r\n");
  TextRec f;
  files.Assign(f, "t.nfo");
  EXPECT_EQ(files.ReadLn(f), "");
  EXPECT_EQ(rt.IoResult(), io_error::kNotOpenForInput);
  EXPECT_TRUE(files.Eof(f));
  EXPECT_EQ(rt.IoResult(), io_error::kNotOpenForInput);
  files.Close(f);
  EXPECT_EQ(rt.IoResult(), io_error::kFileNotOpen);
  f.mode = TextRec::kOutput;
  EXPECT_EQ(files.ReadLn(f), "");
  EXPECT_EQ(rt.IoResult(), io_error::kNotOpenForInput);
  // Closed after use: the same again, and nothing is read.
  f = TextRec{};
  Open(f, "text\r\n");
  files.Close(f);
  EXPECT_EQ(files.ReadLn(f), "");
  EXPECT_EQ(rt.IoResult(), io_error::kNotOpenForInput);
}

TEST_F(TextFileTest, WhileAnErrorIsPendingNothingIsRead) {
  TextRec f;
  Open(f, "line\r\n");
  rt.SetInOutRes(25);  // say a seek failed
  EXPECT_TRUE(files.Eof(f));
  EXPECT_EQ(f.bufEnd, 0);  // answered without reading
  EXPECT_EQ(files.ReadLn(f), "");
  EXPECT_EQ(DosPosition(f), 0);
  files.Reset(f);  // ignored too, and the first error is the one kept
  EXPECT_EQ(rt.IoResult(), 25);
  EXPECT_FALSE(files.Eof(f));
  EXPECT_EQ(files.ReadLn(f), "line");
}

TEST_F(TextFileTest, PositionAndSeekBuiltOnTheRecordAndInt21h) {
  std::string content;
  for (int i = 0; i < 100; ++i) {
    char line[8];
    std::snprintf(line, sizeof line, "L%03d\r\n", i);  // 6 bytes a line
    content += line;
  }
  TextRec f;
  Open(f, content);
  EXPECT_EQ(NextByte(f), 0);
  for (int i = 0; i < 30; ++i) files.ReadLn(f);
  EXPECT_EQ(NextByte(f), 180);
  SeekTo(f, 300);
  EXPECT_EQ(NextByte(f), 300);
  EXPECT_EQ(files.ReadLn(f), "L050");
  EXPECT_EQ(NextByte(f), 306);
  SeekTo(f, 6);  // back, into what the buffer held before
  EXPECT_EQ(files.ReadLn(f), "L001");
  SeekTo(f, 599);  // the last LF: a line of its own
  EXPECT_FALSE(files.Eof(f));
  EXPECT_EQ(files.ReadLn(f), "\n");
  EXPECT_TRUE(files.Eof(f));
  SeekTo(f, 5000);  // past the end: end of text
  EXPECT_TRUE(files.Eof(f));
  EXPECT_EQ(NextByte(f), 5000);
  EXPECT_EQ(rt.inOutRes(), 0);
}

TEST_F(TextFileTest, OpeningAndClosingAgainAndAgainKeepsNoHandle) {
  TempDir::Put("t.nfo", "x\r\n");
  for (int i = 0; i < 40; ++i) {
    TextRec f;
    files.Assign(f, "T.NFO");
    files.Reset(f);
    ASSERT_EQ(rt.inOutRes(), 0) << "round " << i;
    EXPECT_EQ(files.ReadLn(f), "x");
    files.Close(f);
  }
  EXPECT_EQ(m.dos().openFiles(), 0);
}

class TextFileFaultTest : public TextFileTest {
 protected:
  static Settings Faulty() {
    Settings s;
    s.readFaultOffset = 200;
    s.readFaultCode = 30;
    return s;
  }
  TextFileFaultTest() : TextFileTest(Faulty()) {}
};

TEST_F(TextFileFaultTest, AReadErrorIsPendingAndCheckIoEndsTheProgramWithIt) {
  std::string content;
  for (int i = 0; i < 30; ++i) content += "123456789\r";  // 10 bytes a line
  TextRec f;
  Open(f, content);
  // The first buffer holds bytes 0..127: twelve whole lines.
  for (int i = 0; i < 12; ++i) {
    EXPECT_FALSE(files.Eof(f));
    EXPECT_EQ(files.ReadLn(f), "123456789");
    rt.CheckIo(FarPtr{0x0042, 0x0123});
  }
  // Line 13 runs into the second buffer, 128..255, which holds the fault.
  files.ReadLn(f);
  EXPECT_EQ(rt.inOutRes(), 30);
  EXPECT_TRUE(files.Eof(f));
  try {
    rt.CheckIo(FarPtr{0x0042, 0x0123});
    FAIL() << "CheckIo returned with an error pending";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status(), 30);
  }
  EXPECT_EQ(rt.console().transcriptText(), "Runtime error 30 at 0123:0042.\r\n");
}

TEST_F(TextFileFaultTest, AnEndOfTextTestThatRefillsOntoTheFaultReportsIt) {
  TextRec f;
  Open(f, std::string(128, 'a') + "\r" + std::string(200, 'b'));
  EXPECT_EQ(files.ReadLn(f).size(), 128u);  // the CR is byte 128: the refill fails
  EXPECT_EQ(rt.IoResult(), 30);
  SeekTo(f, 128);
  EXPECT_TRUE(files.Eof(f));
  EXPECT_EQ(rt.IoResult(), 30);
}

}  // namespace
}  // namespace pc
