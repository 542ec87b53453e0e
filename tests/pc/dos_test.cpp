// DOS file services over the host's current directory, through INT 21h as a
// program calls them: open (names, case, errors), read (with injected
// faults), move the file pointer, close, the handle table, program end.
#include "pc/dos.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/stop.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// A fresh directory that is the current one for the life of the object.
using testing_support::TempDir;

// Guest addresses for the name and the read buffer. They lie 0x0F00 = 3840 bytes apart, well
// beyond the longest read here, 1000 bytes, so a read cannot overwrite the name.
constexpr std::uint16_t kDataSeg = 0x3000;
constexpr std::uint16_t kNameOff = 0x0100;
constexpr std::uint16_t kBufOff = 0x1000;

class DosTest : public ::testing::Test {
 protected:
  // Settings go in through the constructor so that a derived fixture can build the same machine
  // with a read fault.
  explicit DosTest(Settings s = {}) : m(std::move(s)) {}

  // The registers are taken by value and the changed copy is returned, so a test can compare the
  // results of several calls.
  Regs Call(Regs r) {
    r.carry = true;  // CF comes in set: a call that succeeds must clear it
    m.Int(0x21, r);
    return r;
  }
  Regs Open(const std::string& name, std::uint8_t mode = 0) {
    // The extra byte copies the terminating zero. DOS finds the end of the name by it, and without
    // it the tail of a longer earlier name would be read too.
    std::memcpy(m.mem().At(kDataSeg, kNameOff), name.c_str(), name.size() + 1);
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
    r.ds = kDataSeg;
    r.dx = kNameOff;
    return Call(r);
  }
  // On success AX is the number of bytes delivered, which may be less than count; with CF set it
  // is an error code instead.
  Regs Read(std::uint16_t handle, std::uint16_t count) {
    Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.ds = kDataSeg;
    r.dx = kBufOff;
    return Call(r);
  }
  // Copies n bytes of whatever the buffer holds. After a short or failed read, older bytes are
  // still there, so the tests ask for no more than AX reported.
  std::string Buffer(std::size_t n) {
    return std::string(reinterpret_cast<const char*>(m.mem().At(kDataSeg, kBufOff)), n);
  }
  Regs Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x4200 | origin);
    r.bx = handle;
    // The signed offset travels as two unsigned halves: -3 is 0xFFFFFFFD, so CX = 0xFFFF and DX =
    // 0xFFFD.
    const auto u = static_cast<std::uint32_t>(offset);
    r.cx = static_cast<std::uint16_t>(u >> 16);
    r.dx = static_cast<std::uint16_t>(u);
    return Call(r);
  }
  // DX is the high word: position 0x12345 comes back as DX = 1, AX = 0x2345. Only meaningful when
  // CF is clear, since AX is the error code otherwise.
  static std::int64_t Position(const Regs& r) { return (std::int64_t{r.dx} << 16) | r.ax; }
  Regs Close(std::uint16_t handle) {
    Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    return Call(r);
  }

  // Must stay declared before m. The temporary directory is then current before the machine is
  // built, and it outlives the machine.
  TempDir dir;
  Machine m;
};

TEST_F(DosTest, OpensWithoutRegardToCaseAndReadsIntoMemory) {
  TempDir::Put("vellumar.nfo", "Hello\r\nDOS");
  const Regs o = Open("VELLUMAR.NFO");
  ASSERT_FALSE(o.carry) << "error " << o.ax;
  EXPECT_EQ(o.ax, Dos::kFirstFileHandle);
  Regs r = Read(o.ax, 7);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 7);
  EXPECT_EQ(Buffer(7), "Hello\r\n");
  r = Read(o.ax, 100);  // a short read at the end
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(Buffer(3), "DOS");
  // Reading at the end of the file is a success with a count of 0, not an error. Programs detect
  // the end this way.
  r = Read(o.ax, 100);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
  EXPECT_FALSE(Close(o.ax).carry);
  // Mixed case on both sides, and an exact name that differs in case from a
  // second file is taken as it is.
  TempDir::Put("MiXeD.TxT", "x");
  TempDir::Put("mixed.txt", "y");
  const Regs o2 = Open("mixed.txt");
  ASSERT_FALSE(o2.carry);
  Read(o2.ax, 1);
  EXPECT_EQ(Buffer(1), "y");
  // Neither file has exactly this name, so both match. "MiXeD.TxT" wins because 'M' (4Dh) sorts
  // before 'm' (6Dh).
  const Regs o3 = Open("MIXED.TXT");
  ASSERT_FALSE(o3.carry);
  Read(o3.ax, 1);
  EXPECT_EQ(Buffer(1), "x");  // of the two matches, the first in byte order
}

// The last case fixes an order of checks: a missing file opened for writing reports that it is
// missing, not that access is denied. Wildcards are not expanded, and a name with a path or drive
// is refused even when the file exists.
TEST_F(DosTest, OpenFailuresGiveTheirDosCodes) {
  TempDir::Put("here.txt", "x");
  fs::create_directory("sub");
  TempDir::Put("sub/inner.txt", "x");
  struct Case {
    std::string name;
    std::uint8_t mode;
    std::uint16_t error;
  };
  const std::vector<Case> cases = {
      {"missing.nfo", 0, dos_error::kFileNotFound},
      {"", 0, dos_error::kFileNotFound},
      {"here.t*", 0, dos_error::kFileNotFound},
      {"SUB", 0, dos_error::kAccessDenied},  // a directory
      {".", 0, dos_error::kAccessDenied},
      {"sub/inner.txt", 0, dos_error::kPathNotFound},
      {"SUB\\INNER.TXT", 0, dos_error::kPathNotFound},
      {"..", 0, dos_error::kPathNotFound},
      {"..\\here.txt", 0, dos_error::kPathNotFound},
      {"C:HERE.TXT", 0, dos_error::kPathNotFound},
      {"/etc/passwd", 0, dos_error::kPathNotFound},
      {"here.txt", 1, dos_error::kAccessDenied},  // write: the host's files are never written
      {"here.txt", 2, dos_error::kAccessDenied},
      {"here.txt", 3, dos_error::kInvalidAccess},
      {"missing.nfo", 2, dos_error::kFileNotFound},
  };
  for (const Case& c : cases) {
    const Regs r = Open(c.name, c.mode);
    EXPECT_TRUE(r.carry) << c.name << " mode " << int{c.mode};
    EXPECT_EQ(r.ax, c.error) << c.name << " mode " << int{c.mode};
  }
  // No failed open may leave a handle taken, or a program that probes for files would run out of
  // them.
  EXPECT_EQ(m.dos().openFiles(), 0);
  // The access mode is in the low bits, here 0 for reading; 0x40 sets only a sharing bit above
  // them.
  const Regs ok = Open("HERE.TXT", 0x40);  // sharing bits do not matter
  EXPECT_FALSE(ok.carry);
}

TEST_F(DosTest, AFileThatCannotBeReadIsAccessDenied) {
  // File permissions do not stop root, so the open would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir::Put("locked.nfo", "secret");
  fs::permissions("locked.nfo", fs::perms::none);
  const Regs r = Open("LOCKED.NFO");
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kAccessDenied);
}

// A plain host open of a FIFO for reading waits until a writer appears. With no writer here, an
// implementation that did so would hang the test rather than fail it.
TEST_F(DosTest, AFifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo("pipe.nfo", 0600), 0);
  const Regs r = Open("pipe.nfo");
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kAccessDenied);
}

TEST_F(DosTest, FifteenHandlesAtMostAndClosedOnesAreReused) {
  TempDir::Put("f.txt", "x");
  // Handles 0 to 4 are the standard devices in DOS, so files get 5 to 19, which makes fifteen.
  for (std::uint16_t h = 5; h < 20; ++h) {
    const Regs r = Open("f.txt");
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.ax, h);
  }
  Regs r = Open("f.txt");
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kTooManyOpenFiles);
  EXPECT_FALSE(Close(9).carry);
  r = Open("f.txt");
  EXPECT_FALSE(r.carry);
  // With the other fourteen still open, 9 is the only free slot, and the open must find it.
  EXPECT_EQ(r.ax, 9);
}

TEST_F(DosTest, BadHandlesAreInvalidHandle) {
  TempDir::Put("f.txt", "x");
  const std::uint16_t h = Open("f.txt").ax;
  ASSERT_FALSE(Close(h).carry);
  // In turn: a handle already closed, two standard ones, the first number past the table and the
  // largest possible value. Close, read and seek must each refuse all of them.
  for (const std::uint16_t bad :
       {h, std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{20}, std::uint16_t{0xFFFF}}) {
    for (const Regs& r : {Close(bad), Read(bad, 1), Seek(bad, 0, 0)}) {
      EXPECT_TRUE(r.carry) << bad;
      EXPECT_EQ(r.ax, dos_error::kInvalidHandle) << bad;
    }
  }
}

TEST_F(DosTest, MoveFilePointerReportsThePositionInDxAx) {
  TempDir::Put("data.bin", std::string(100, 'a') + "XYZ");  // 103 bytes
  const std::uint16_t h = Open("data.bin").ax;
  struct Case {
    std::uint8_t origin;
    std::int32_t offset;
    std::int64_t pos;  // -1: seek error, the pointer stays
  };
  // The cases build on each other, so their order matters. From 100, a move of -101 would reach -1
  // and fails, while 0x12345 is far past the 103 bytes and is allowed. The next case comes back
  // from there to 7.
  const std::vector<Case> cases = {
      {0, 10, 10},          {1, 5, 15},    {1, 0, 15},      {2, 0, 103},
      {2, -3, 100},         {1, -101, -1}, {0, -1, -1},     {0, 0x12345, 0x12345},
      {1, -0x12345 + 7, 7}, {2, -104, -1}, {2, 1000, 1103},
  };
  // The last position that was reached. A failed seek does not change it, and the query after each
  // case checks that the real pointer did not move either.
  std::int64_t now = 0;
  for (const Case& c : cases) {
    const Regs r = Seek(h, c.origin, c.offset);
    if (c.pos < 0) {
      EXPECT_TRUE(r.carry) << int{c.origin} << " " << c.offset;
      EXPECT_EQ(r.ax, dos_error::kSeekError);
    } else {
      EXPECT_FALSE(r.carry) << int{c.origin} << " " << c.offset;
      EXPECT_EQ(Position(r), c.pos) << int{c.origin} << " " << c.offset;
      now = c.pos;
    }
    // A move by 0 from the current position changes nothing and serves as a query.
    EXPECT_EQ(Position(Seek(h, 1, 0)), now) << "after " << int{c.origin} << " " << c.offset;
  }
  // Past the end a read gives nothing; back inside, the bytes are there.
  Regs r = Read(h, 10);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
  Seek(h, 2, -3);
  r = Read(h, 10);
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(Buffer(3), "XYZ");
  EXPECT_EQ(Position(Seek(h, 1, 0)), 103);
  // Origins are 0, 1 and 2 for start, current position and end. Any other is reported as a bad
  // function, not as a seek error.
  r = Seek(h, 3, 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kInvalidFunction);
}

class DosFaultTest : public DosTest {
 protected:
  // Static because it runs to make the argument for the base class, before any part of the object
  // exists.
  static Settings Faulty() {
    Settings s;
    s.readFaultOffset = 130;
    // The DOS code for a read fault; the tests see it come back in AX as kReadFault.
    s.readFaultCode = 30;
    return s;
  }
  DosFaultTest() : DosTest(Faulty()) {}
};

// The fault belongs to one byte of the file, not to a number of calls. A read fails as a whole if
// its range includes offset 130, and reads on either side of it succeed.
TEST_F(DosFaultTest, AReadThatWouldDeliverTheFaultyByteFails) {
  std::string content(300, '.');
  content[130] = '!';
  TempDir::Put("data.bin", content);
  const std::uint16_t h = Open("data.bin").ax;
  Regs r = Read(h, 128);  // bytes 0..127
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 128);
  r = Read(h, 128);  // 128..255 holds 130
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kReadFault);
  EXPECT_EQ(Position(Seek(h, 1, 0)), 128);  // nothing delivered, the pointer stays
  r = Read(h, 2);                           // 128..129 stops short of it
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 2);
  r = Read(h, 1);  // exactly the byte
  EXPECT_TRUE(r.carry);
  Seek(h, 0, 131);  // past it everything reads
  r = Read(h, 1000);
  EXPECT_FALSE(r.carry);
  // 300 bytes less the 131 before the pointer leaves 169.
  EXPECT_EQ(r.ax, 169);
}

TEST_F(DosFaultTest, AFaultOffsetBeyondTheFileNeverFires) {
  // The bytes have offsets 0 to 129. Asking for 1000 spans offset 130, but only bytes that exist
  // count, so neither read fails.
  TempDir::Put("short.bin", std::string(130, 'x'));  // ends just before offset 130
  const std::uint16_t h = Open("short.bin").ax;
  Regs r = Read(h, 1000);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 130);
  r = Read(h, 1000);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
}

// The direct calls and INT 21h use one handle table and one file pointer. The helper reads bytes 0
// to 3, the interrupt goes on with "45", and the helper then finds the pointer at 6.
TEST_F(DosTest, HelperCallsShareTheHandlesOfInt21h) {
  TempDir::Put("both.txt", "0123456789");
  std::uint16_t error = 0;
  const int h = m.dos().Open("BOTH.TXT", 0, error);
  ASSERT_EQ(h, 5);
  std::uint8_t bytes[4];
  EXPECT_EQ(m.dos().Read(5, bytes, 4, error), 4);
  EXPECT_EQ(Position(Seek(5, 1, 0)), 4);  // the position the helper left
  Read(5, 2);
  EXPECT_EQ(Buffer(2), "45");
  EXPECT_EQ(m.dos().Seek(5, 1, 0, error), 6);
  // The helper reports failure by returning -1 and puts the DOS code in its last argument.
  EXPECT_EQ(m.dos().Open("nope", 0, error), -1);
  EXPECT_EQ(error, dos_error::kFileNotFound);
}

TEST_F(DosTest, ProgramEndGivesTheExitCodeAndClosesEveryFile) {
  TempDir::Put("f.txt", "x");
  Open("f.txt");
  Open("f.txt");
  ASSERT_EQ(m.dos().openFiles(), 2);
  Regs r;
  // AH = 4Ch ends the program and AL = 0xCB is its exit code.
  r.ax = 0x4CCB;
  try {
    // Control leaves this call by an exception, as a finished program has nowhere to return to.
    // The files must be closed by then, because no later call would do it.
    m.Int(0x21, r);
    FAIL() << "INT 21h AH=4Ch returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status(), 0xCB);
  }
  EXPECT_EQ(m.dos().openFiles(), 0);
}

TEST_F(DosTest, VectorsAreSetAndReadBack) {
  Regs r;
  r.ax = 0x2509;
  r.ds = 0x1234;
  r.dx = 0x5678;
  m.Int(0x21, r);
  // Cleared so that the address checked below can only come from the call and not from the
  // registers that set it. Function 25h takes the vector in DS:DX, but 35h returns it in ES:BX.
  r = Regs{};
  r.ax = 0x3509;
  m.Int(0x21, r);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx, 0x5678);
}

// An unsupported function comes back to the caller with CF set and a code in AX, so the program
// can carry on.
TEST_F(DosTest, AnUnknownFunctionFails) {
  Regs r;
  r.ax = 0x7F00;
  m.Int(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kInvalidFunction);
}

}  // namespace
}  // namespace pc
