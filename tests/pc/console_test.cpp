// The run time's console: cells in text memory, the cursor kept by the BIOS,
// wrap and scroll, the transcript, the mirror to the host, delay and keystroke
// test.
#include "pc/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/timer.h"
#include "pc/vga.h"

namespace pc {
namespace {

using namespace std::string_literals;

constexpr std::uint16_t kSentinel = 0xA55A;  // a word just past the 4000 bytes of the screen

// Every test gets a fresh Machine, so neither screen memory nor cursor carries over. The checks
// read text memory, the BIOS data area and the CRTC registers directly, because the console's own
// getters could agree with each other and still be wrong.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : con(m.rt().console()) {}

  // The cell at 1-based column x, row y: character low, attribute high.
  std::uint16_t Cell(int x, int y) {
    // Two bytes a cell, 80 cells a row: column 10 of row 4 is (3 * 80 + 9) * 2 = offset 498.
    return m.mem().Read16(seg::kColourText, static_cast<std::uint16_t>(((y - 1) * 80 + x - 1) * 2));
  }
  static std::uint16_t Word(char ch, std::uint8_t attr) {
    // The character goes through uint8_t first. Where char is signed, '\xb3' would otherwise widen
    // to a negative int and its sign bits would fill the attribute byte.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(ch) | (attr << 8));
  }
  // Row in the high byte and column in the low byte, both 0-based: 0x030B is column 12 of row 4 as
  // WhereX and WhereY count.
  std::uint16_t BiosCursor() { return m.mem().Read16(seg::kBiosData, 0x50); }
  // Registers 0Eh and 0Fh hold the high and low byte of a cell index, not a byte offset, so no
  // factor of 2 appears in the expected values.
  int CrtcCursor() { return (m.vga().crtc(0x0E) << 8) | m.vga().crtc(0x0F); }
  // The last cell is at offsets 3998 and 3999. A scroll or clear that runs one word too far
  // changes this one.
  void PutSentinel() { m.mem().Write16(seg::kColourText, 4000, kSentinel); }
  std::uint16_t Sentinel() { return m.mem().Read16(seg::kColourText, 4000); }
  // Row 1 is filled with 'A' and row 25 with 'Y'. After a scroll by one line, row y therefore
  // holds 'A' + y, which shows how far each row moved.
  void FillScreenWithRowLetters() {
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        m.mem().Write16(seg::kColourText, static_cast<std::uint16_t>(((y - 1) * 80 + x - 1) * 2),
                        Word(static_cast<char>('A' + y - 1), 0x07));
      }
    }
  }

  // Must stay declared before con: members are built in this order, and con is bound to a console
  // reached through m.
  Machine m;
  Console& con;
};

// The cursor is planted before StartUp, so the text has to begin at column 10 of row 4 and not at
// home. Two characters later the column is 12, which is cell 3 * 80 + 11 = 251 for the CRTC.
TEST_F(ConsoleTest, StartUpTakesTheBiosCursorAndTheCursorFollowsEveryWrite) {
  m.mem().Write16(seg::kBiosData, 0x50, 0x0309);  // row 3, column 9 (0-based)
  con.StartUp();
  EXPECT_EQ(con.textAttr(), 0x07);
  con.Write("Hi");
  EXPECT_EQ(Cell(10, 4), Word('H', 0x07));
  EXPECT_EQ(Cell(11, 4), Word('i', 0x07));
  EXPECT_EQ(con.WhereX(), 12);
  EXPECT_EQ(con.WhereY(), 4);
  EXPECT_EQ(BiosCursor(), 0x030B);
  EXPECT_EQ(CrtcCursor(), 3 * 80 + 11);
}

// The cursor is moved behind the console's back between writes. A console that kept its own copy
// of the position would put 'B' next to 'A'.
TEST_F(ConsoleTest, FollowsACursorMovedOrResetThroughTheBios) {
  con.ClrScr();
  con.Write("A");
  Regs r;
  r.ax = 0x0200;
  r.dx = 0x0A04;  // row 10, column 4
  m.Int(0x10, r);
  con.Write("B");
  EXPECT_EQ(Cell(5, 11), Word('B', 0x07));
  r.ax = 0x0003;  // mode 3: a clear screen, the cursor home
  m.Int(0x10, r);
  con.Write("C");
  EXPECT_EQ(Cell(1, 1), Word('C', 0x07));
  EXPECT_EQ(con.WhereX(), 2);
}

TEST_F(ConsoleTest, TextColorSetsTheForegroundOnly) {
  con.TextColor(12);
  EXPECT_EQ(con.textAttr(), 0x0C);
  // Only the low four bits, 9, reach the attribute.
  con.TextColor(0xF9);  // the upper bits are not a background
  EXPECT_EQ(con.textAttr(), 0x09);
  con.ClrScr();
  con.Write("x");
  EXPECT_EQ(Cell(1, 1), Word('x', 0x09));
}

// Positions are 1-based, as GotoXY takes them. The cursor starts at x0, y0 and the text is written
// in a single call.
struct WriteCase {
  const char* what;
  int x0, y0;
  std::string text;
  int x, y;  // where the cursor ends
  struct Put {
    int x, y;
    char ch;
  };
  std::vector<Put> cells;  // every cell that is no longer blank
};

class ConsoleWrite : public ConsoleTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ConsoleWrite, StoresCellsAndMovesTheCursor) {
  const WriteCase& c = GetParam();
  con.TextColor(14);
  // Comes after TextColor so that the blanks carry 0x0E as well. The count below compares every
  // cell with exactly that blank.
  con.ClrScr();
  con.GotoXY(c.x0, c.y0);
  con.Write(c.text);
  EXPECT_EQ(con.WhereX(), c.x) << c.what;
  EXPECT_EQ(con.WhereY(), c.y) << c.what;
  EXPECT_EQ(BiosCursor(), ((c.y - 1) << 8) | (c.x - 1)) << c.what;
  EXPECT_EQ(CrtcCursor(), (c.y - 1) * 80 + c.x - 1) << c.what;
  for (const auto& p : c.cells) {
    EXPECT_EQ(Cell(p.x, p.y), Word(p.ch, 0x0E)) << c.what << " at " << p.x << "," << p.y;
  }
  // Counting changed cells over the whole screen catches stray writes that the list of expected
  // cells would miss. A case may therefore not list a cell holding a plain space, as that would
  // not be counted.
  int written = 0;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) written += Cell(x, y) != Word(' ', 0x0E) ? 1 : 0;
  }
  EXPECT_EQ(written, static_cast<int>(c.cells.size())) << c.what;
}

// The text with a zero byte needs the s suffix, since a plain literal would end at the zero. In
// the wrap case X and Y fill columns 79 and 80, the cursor moves to column 1 of row 6, and Z lands
// there.
INSTANTIATE_TEST_SUITE_P(
    ControlBytesAndWrap, ConsoleWrite,
    ::testing::Values(
        WriteCase{
            "CR goes to column 1", 10, 5, "ab\rc", 2, 5, {{1, 5, 'c'}, {10, 5, 'a'}, {11, 5, 'b'}}},
        WriteCase{"LF keeps the column", 10, 5, "a\nb", 12, 6, {{10, 5, 'a'}, {11, 6, 'b'}}},
        WriteCase{"CR LF starts the next line", 10, 5, "a\r\nb", 2, 6, {{10, 5, 'a'}, {1, 6, 'b'}}},
        WriteCase{
            "BS steps back over a character", 10, 5, "ab\bc", 12, 5, {{10, 5, 'a'}, {11, 5, 'c'}}},
        WriteCase{"BS stops at column 1", 1, 5, "\b\bx", 2, 5, {{1, 5, 'x'}}},
        WriteCase{"BEL is ignored", 10, 5, "a\ab", 12, 5, {{10, 5, 'a'}, {11, 5, 'b'}}},
        WriteCase{"other control bytes are characters",
                  10,
                  5,
                  "\t\x1b\0"s,
                  13,
                  5,
                  {{10, 5, '\t'}, {11, 5, '\x1b'}, {12, 5, '\0'}}},
        WriteCase{"bytes from 80h up are characters",
                  1,
                  1,
                  "\xb3\xdb\xff",
                  4,
                  1,
                  {{1, 1, '\xb3'}, {2, 1, '\xdb'}, {3, 1, '\xff'}}},
        WriteCase{"column 80 wraps", 79, 5, "XYZ", 2, 6, {{79, 5, 'X'}, {80, 5, 'Y'}, {1, 6, 'Z'}}},
        WriteCase{"the last column moves the cursor on at once", 80, 5, "X", 1, 6, {{80, 5, 'X'}}},
        WriteCase{"nothing written, cursor placed", 40, 12, "", 40, 12, {}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
      // Test names may hold no spaces or punctuation, so only letters and digits are kept: "CR LF
      // starts the next line" becomes "CRLFstartsthenextline". The descriptions must still differ
      // once stripped, because names within a suite have to be unique.
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) {
          name.push_back(*p);
        }
      }
      return name;
    });

// The 'x' at column 5 leaves the cursor at column 6, and the line feed keeps that column while the
// screen moves up. Moved rows keep attribute 0x07; just the new bottom row takes 0x09.
TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsInTheCurrentAttribute) {
  FillScreenWithRowLetters();
  PutSentinel();
  con.TextColor(9);
  con.GotoXY(5, 25);
  con.Write("x\n");
  for (int y = 1; y <= 24; ++y) {
    EXPECT_EQ(Cell(1, y), Word(static_cast<char>('A' + y), 0x07)) << "row " << y;
    EXPECT_EQ(Cell(80, y), Word(static_cast<char>('A' + y), 0x07)) << "row " << y;
  }
  EXPECT_EQ(Cell(5, 24), Word('x', 0x09));  // written before the scroll
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(Cell(x, 25), Word(' ', 0x09)) << "column " << x;
  EXPECT_EQ(con.WhereX(), 6);
  EXPECT_EQ(con.WhereY(), 25);
  EXPECT_EQ(Sentinel(), kSentinel);
}

TEST_F(ConsoleTest, WrapAtTheBottomRightScrollsOnce) {
  FillScreenWithRowLetters();
  PutSentinel();
  con.GotoXY(80, 25);
  con.Write("Q");
  // The scroll happens as soon as column 80 is filled, not at the next character, so Q is already
  // on row 24 when Write returns.
  EXPECT_EQ(Cell(80, 24), Word('Q', 0x07));
  EXPECT_EQ(Cell(1, 24), Word('Y', 0x07));
  EXPECT_EQ(Cell(1, 1), Word('B', 0x07));
  EXPECT_EQ(Cell(1, 25), Word(' ', 0x07));
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 25);
  // A long text scrolls once per line it runs over.
  con.Write(std::string(160, '#'));
  // The first 80 characters fill row 25 and scroll, and the next 80 do the same. The '#' rows end
  // on 23 and 24, and the 'Y' row moves from 24 to 22.
  EXPECT_EQ(Cell(1, 22), Word('Y', 0x07));
  EXPECT_EQ(Cell(1, 23), Word('#', 0x07));
  EXPECT_EQ(Cell(80, 24), Word('#', 0x07));
  EXPECT_EQ(Cell(1, 25), Word(' ', 0x07));
  EXPECT_EQ(Sentinel(), kSentinel);
}

TEST_F(ConsoleTest, ClrScrBlanksTheWindowInTheCurrentAttributeAndHomesTheCursor) {
  FillScreenWithRowLetters();
  PutSentinel();
  con.GotoXY(30, 10);
  con.TextColor(12);
  con.ClrScr();
  for (int y = 1; y <= 25; ++y) {
    // ASSERT ends the test at the first wrong cell, where EXPECT could report up to 2000 of them.
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(Cell(x, y), Word(' ', 0x0C)) << x << "," << y;
  }
  EXPECT_EQ(Sentinel(), kSentinel);
  EXPECT_EQ(BiosCursor(), 0);
  EXPECT_EQ(CrtcCursor(), 0);
}

TEST_F(ConsoleTest, GotoXYOutsideTheWindowIsIgnored) {
  con.GotoXY(7, 3);
  // Each pair breaks a limit of the 80 by 25 window. The cursor must stay at 7,3: a bad position
  // is dropped whole, not clamped to the nearest edge.
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 30}}) {
    con.GotoXY(x, y);
    EXPECT_EQ(con.WhereX(), 7) << x << "," << y;
    EXPECT_EQ(con.WhereY(), 3) << x << "," << y;
  }
  con.GotoXY(80, 25);
  // 0x18 is row 24 and 0x4F column 79, the 0-based form of 80,25, so the corner itself is
  // accepted.
  EXPECT_EQ(BiosCursor(), 0x184F);
}

TEST_F(ConsoleTest, TranscriptKeepsEveryByteWithItsAttribute) {
  con.TextColor(8);
  con.Write("Piece ");
  con.TextColor(9);
  con.WriteLn("by");
  con.TextColor(7);
  con.WriteLn();
  EXPECT_EQ(con.transcriptText(), "Piece by\r\n\r\n");
  const auto& t = con.transcript();
  // "Piece " gives 6 entries, "by" with its CR LF 4, and the empty WriteLn 2. An ASSERT, since the
  // loops below index up to 11 entries deep.
  ASSERT_EQ(t.size(), 12u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].attr, 0x08) << i;
  for (int i = 6; i < 10; ++i) EXPECT_EQ(t[i].attr, 0x09) << i;
  EXPECT_EQ(t[10].attr, 0x07);
  EXPECT_EQ(t[8].ch, '\r');
}

// A stream that was just written must be flushed or repositioned before it is read. The character
// is kept as an int so that a byte 0xFF is not taken for EOF.
std::string ReadBack(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// The console with its mirror going to a temporary file.
class MirrorTest : public ConsoleTest {
 protected:
  MirrorTest() : file_(std::tmpfile()) {}
  ~MirrorTest() override { std::fclose(file_); }
  void Mirror(bool ansi) { con.SetMirror(file_, ansi); }
  std::string Output() { return ReadBack(file_); }

 private:
  // Owned by the fixture. The host removes a tmpfile when it is closed, so nothing is left on
  // disk.
  std::FILE* file_;
};

// CR LF becomes a single LF, BEL is dropped, and a lone CR or a BS passes. Other control bytes and
// those from 7Fh up turn into '?', including 9Bh, which some terminals take as the start of an
// escape sequence.
TEST(Mirror, PlainMirrorPassesTextAndNeverAnEscapeByte) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"Hello, world !", "Hello, world !"},
      {"a\r\nb", "a\nb"},
      {"a\nb", "a\nb"},
      {"a\rb", "a\rb"},
      {"a\b\ab", "a\bb"},
      {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title"},
      {"\t\0\x7f\x80\xff\xb3\x9b"s, "???????"},
  };
  for (const Case& c : cases) {
    // A new machine for each case keeps one case's mirror state out of the next.
    Machine m;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    m.rt().console().SetMirror(f, false);
    m.rt().console().Write(c.in);
    EXPECT_EQ(ReadBack(f), c.out) << "for " << ::testing::PrintToString(c.in);
    std::fclose(f);
  }
}

// A CR at the end of a write has to be held back until the next byte shows whether it belongs to a
// line end. Once it was sent to the stream it could not be taken back.
TEST_F(MirrorTest, CrLfSplitOverTwoWritesIsOneLineEnd) {
  Mirror(false);
  con.Write("a\r");
  con.Write("\nb");
  con.Write("\r");
  con.Write("c");
  EXPECT_EQ(Output(), "a\nb\rc");
}

// The reset comes before the line feed, and the colour is set again when text follows on the next
// line. An escape byte in the text still becomes '?', so the only sequences in the output are the
// console's own.
TEST_F(MirrorTest, AnsiMirrorColoursEachRunAndResetsAtLineEndsAndAtTheEnd) {
  Mirror(true);
  con.TextColor(8);
  con.Write("Piece ");
  con.TextColor(9);
  con.WriteLn("by");
  con.TextColor(7);
  con.WriteLn("Thanks");
  con.TextColor(12);
  con.Write("a\x1b[0mb\r\nc");
  EXPECT_EQ(Output(),
            "\x1b[90mPiece \x1b[0m"
            "\x1b[94mby\x1b[0m\n"
            "Thanks\n"
            "\x1b[91ma?[0mb\x1b[0m\n\x1b[91mc\x1b[0m");
}

TEST_F(MirrorTest, AnsiMirrorMapsTheSixteenTextColours) {
  // PC order blue-green-red, ANSI order red-green-blue; light grey is the
  // terminal's own colour.
  const int sgr[16] = {30, 34, 32, 36, 31, 35, 33, -1, 90, 94, 92, 96, 91, 95, 93, 97};
  Mirror(true);
  std::string want;
  for (int c = 0; c < 16; ++c) {
    con.TextColor(static_cast<std::uint8_t>(c));
    con.Write("x");
    want += sgr[c] < 0 ? "x" : "\x1b[" + std::to_string(sgr[c]) + "mx\x1b[0m";
  }
  EXPECT_EQ(Output(), want);
}

// Time here is the machine's clock. The BIOS timer runs at about 18.2 ticks a second, so 1000 ms
// must serve 18 of them during the wait, and Delay(0) must not move the clock.
TEST_F(ConsoleTest, DelayWaitsExactlyAndServesTheTimer) {
  const Time t0 = m.Now();
  const std::uint32_t ticks0 = m.mem().Read32(seg::kBiosData, Timer::kTickCountOffset);
  con.Delay(1000);
  EXPECT_EQ(m.Now() - t0, Millis(1000));
  EXPECT_EQ(m.mem().Read32(seg::kBiosData, Timer::kTickCountOffset) - ticks0, 18u);
  con.Delay(0);
  EXPECT_EQ(m.Now() - t0, Millis(1000));
}

TEST_F(ConsoleTest, KeyPressedAsksTheBiosKeyServiceAndReadsZf) {
  bool keyWaiting = false;
  std::vector<std::uint8_t> functions;
  const FarPtr fake{0x0200, 0x2000};
  // Stands in for the BIOS key service once the vector points at it. ZF set means no key is
  // waiting; keyWaiting is captured by reference, so changing it below changes the next answer.
  m.PlaceRoutine(fake, [&](Regs& r) {
    functions.push_back(r.ah());
    r.zero = !keyWaiting;
  });
  m.SetVector(0x16, fake);
  EXPECT_FALSE(con.KeyPressed());
  keyWaiting = true;
  EXPECT_TRUE(con.KeyPressed());
  EXPECT_TRUE(con.KeyPressed());  // a test does not take the key
  // Function 01h looks at the key buffer without emptying it, whereas 00h would wait for a key and
  // remove it.
  EXPECT_EQ(functions, (std::vector<std::uint8_t>{0x01, 0x01, 0x01}));
}

}  // namespace
}  // namespace pc
