// The run time's start-up check, program end, run-time errors, exit
// procedures, the pending I/O error and the command line.
#include "pc/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/stop.h"

namespace pc {
namespace {

// Runs `body`, which must end the program; gives the exit status.
template <typename F>
int ExitStatusOf(F&& body) {
  // Only ProgramExit counts as an end. If the body returns, the failure is recorded without
  // aborting the test, and -1 matches none of the statuses the callers expect.
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.status();
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}

// Reads one 80-column row back from colour text memory. A cell takes two bytes with the character
// first, so row 2 starts at offset 320 and the attribute bytes in between are skipped.
std::string ScreenRow(Machine& m, int row) {
  std::string s;
  for (int x = 0; x < 80; ++x) {
    s.push_back(static_cast<char>(
        m.mem().Read8(seg::kColourText, static_cast<std::uint16_t>((row * 80 + x) * 2))));
  }
  return s;
}

TEST(RunTime, WithoutACoProcessorStartUpWritesItsLineAndEndsWith255) {
  Settings s;
  s.fpu = false;
  Machine m(s);
  m.mem().Write16(seg::kBiosData, 0x50, 0x0200);  // the boot screen left the cursor on row 2
  EXPECT_EQ(ExitStatusOf([&] { m.rt().StartUp(); }), 255);
  EXPECT_EQ(m.rt().console().transcriptText(), "Numeric co-processor required\r\n");
  // The message has 29 characters. The thirtieth cell must still be blank, which shows that the CR
  // was not drawn as a character.
  EXPECT_EQ(ScreenRow(m, 2).substr(0, 30), "Numeric co-processor required ");
  // The high byte is the row and the low byte the column, both from zero: the CR LF moved the
  // cursor from row 2 to row 3, column 0.
  EXPECT_EQ(m.mem().Read16(seg::kBiosData, 0x50), 0x0300);
}

TEST(RunTime, WithACoProcessorStartUpWritesNothingAndTakesTheBiosCursor) {
  Machine m;
  // Row 2, column 7 counted from zero; WhereX and WhereY count from one and so give 8 and 3.
  m.mem().Write16(seg::kBiosData, 0x50, 0x0207);
  m.rt().StartUp();
  EXPECT_EQ(m.rt().console().transcriptText(), "");
  EXPECT_EQ(m.rt().console().WhereX(), 8);
  EXPECT_EQ(m.rt().console().WhereY(), 3);
}

TEST(RunTime, RunErrorLineHasTheCodeInDecimalAndThePlaceInHex) {
  struct Case {
    int code;
    FarPtr site;
    const char* line;
  };
  // The second number of each site is printed first, and both are padded to four hex digits:
  // {0x000A, 0xBEEF} becomes BEEF:000A.
  for (const Case& c : {Case{203, {0x01A3, 0x0154}, "Runtime error 203 at 0154:01A3.\r\n"},
                        Case{2, {0x000A, 0xBEEF}, "Runtime error 2 at BEEF:000A.\r\n"},
                        Case{104, {0, 0}, "Runtime error 104 at 0000:0000.\r\n"}}) {
    Machine m;
    EXPECT_EQ(ExitStatusOf([&] { m.rt().RunError(c.code, c.site); }), c.code);
    EXPECT_EQ(m.rt().console().transcriptText(), c.line);
  }
}

TEST(RunTime, CheckIoEndsOnlyWithAnErrorPending) {
  Machine m;
  RunTime& rt = m.rt();
  rt.CheckIo(FarPtr{0x0010, 0x0020});  // nothing pending: returns
  EXPECT_EQ(rt.console().transcriptText(), "");
  rt.SetInOutRes(30);
  EXPECT_EQ(ExitStatusOf([&] { rt.CheckIo(FarPtr{0x01A3, 0x0154}); }), 30);
  EXPECT_EQ(rt.console().transcriptText(), "Runtime error 30 at 0154:01A3.\r\n");
}

TEST(RunTime, IoResultFetchesAndClears) {
  Machine m;
  m.rt().SetInOutRes(104);
  EXPECT_EQ(m.rt().inOutRes(), 104);
  // inOutRes leaves the error pending, while IoResult hands it over and resets it, so the second
  // call gives 0.
  EXPECT_EQ(m.rt().IoResult(), 104);
  EXPECT_EQ(m.rt().IoResult(), 0);
}

TEST(RunTime, ExitProceduresRunLastInstalledFirstAndOnce) {
  Machine m;
  RunTime& rt = m.rt();
  std::vector<int> order;
  // The number is captured by value because the procedures run after the loop variable is gone.
  for (int i = 1; i <= 4; ++i) rt.PushExitProc([&order, i] { order.push_back(i); });
  rt.PopExitProc();  // 4 is taken off again
  EXPECT_EQ(ExitStatusOf([&] { rt.Halt(3); }), 3);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  // A second end finds no procedures left, so the order stays as it was.
  EXPECT_EQ(ExitStatusOf([&] { rt.Halt(0); }), 0);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(RunTime, ExitProceduresRunBeforeTheErrorLine) {
  Machine m;
  RunTime& rt = m.rt();
  // The procedure writes to the same transcript as the error line, so the text itself shows which
  // came first.
  rt.PushExitProc([&] { rt.console().Write("restored;"); });
  EXPECT_EQ(ExitStatusOf([&] { rt.RunError(203, FarPtr{0x01A3, 0x0154}); }), 203);
  EXPECT_EQ(rt.console().transcriptText(), "restored;Runtime error 203 at 0154:01A3.\r\n");
}

TEST(RunTime, AnExitProcedureThatEndsTheProgramLetsTheOthersRun) {
  Machine m;
  RunTime& rt = m.rt();
  std::vector<int> order;
  rt.PushExitProc([&] { order.push_back(1); });
  rt.PushExitProc([&] {
    order.push_back(2);
    // This Halt interrupts the one already under way: procedure 3 has run, 1 still follows, and
    // status 7 replaces the 0 given first.
    rt.Halt(7);
  });
  rt.PushExitProc([&] { order.push_back(3); });
  EXPECT_EQ(ExitStatusOf([&] { rt.Halt(0); }), 7);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(RunTime, HaltEndsThroughDos) {
  // The end goes through INT 21h AH=4Ch, so the files DOS holds are closed
  // and the status is the low byte of the code.
  Machine m;
  std::vector<std::uint16_t> calls;
  // The DOS handler has to be fetched before the vector is replaced, or the spy would call itself.
  const FarPtr dos = m.GetVector(0x21);
  const FarPtr spy{0x0300, 0x2000};
  m.PlaceRoutine(spy, [&](Regs& r) {
    // AX is noted before the call is passed on, since the DOS handler ends the program and does
    // not come back here.
    calls.push_back(r.ax);
    m.CallRoutine(dos, r);
  });
  m.SetVector(0x21, spy);
  EXPECT_EQ(ExitStatusOf([&] { m.rt().Halt(0x1FF); }), 0xFF);
  EXPECT_EQ(calls, (std::vector<std::uint16_t>{0x4CFF}));
}

TEST(RunTime, ParamStrCountsFromOne) {
  Settings s;
  s.args = {"/x", "/#"};
  Machine m(s);
  EXPECT_EQ(m.rt().ParamCount(), 2);
  EXPECT_EQ(m.rt().ParamStr(1), "/x");
  EXPECT_EQ(m.rt().ParamStr(2), "/#");
  // An index past the last argument or below zero gives an empty string and not an error.
  EXPECT_EQ(m.rt().ParamStr(3), "");
  EXPECT_EQ(m.rt().ParamStr(-1), "");
  Machine none;
  EXPECT_EQ(none.rt().ParamCount(), 0);
  EXPECT_EQ(none.rt().ParamStr(1), "");
}

}  // namespace
}  // namespace pc
