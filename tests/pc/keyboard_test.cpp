// The keyboard: scan codes through port 60h and IRQ 1 to a program's own
// handler, one byte at a time at the serial line's pace; typematic repeat in
// virtual time; the BIOS handler, its buffer and INT 16h.
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios_keyboard.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr FarPtr kHandler{0x0200, 0x1000};

ScanKey Key(const std::string& name) {
  const auto k = KeyByName(name);
  EXPECT_TRUE(k.has_value()) << name;
  return k.value_or(ScanKey{});
}

// A machine whose INT 09h is the program's own handler, as a DOS program
// installs it: read port 60h, acknowledge through port 61h, EOI. It logs
// every byte with the time it was read.
class KeyboardTest : public ::testing::Test {
 protected:
  struct Got {
    Time at;
    std::uint8_t byte;
  };

  explicit KeyboardTest(std::uint64_t handlerCycles = 0) {
    m.PlaceRoutine(kHandler, [this, handlerCycles](Regs&) {
      if (handlerCycles != 0) m.Spend(handlerCycles);
      const std::uint8_t b = m.In(port::kKeyboardData);
      got.push_back(Got{m.Now(), b});
      const std::uint8_t control = m.In(port::kKeyboardControl);
      m.Out(port::kKeyboardControl, static_cast<std::uint8_t>(control | 0x80));
      m.Out(port::kKeyboardControl, control);
      m.Out(port::kPicCommand, Pic::kEoi);
    });
    m.SetVector(0x09, kHandler);
  }

  std::vector<int> Bytes() const {
    std::vector<int> v;
    for (const Got& g : got) v.push_back(g.byte);
    return v;
  }
  int Count(std::uint8_t byte) const {
    int n = 0;
    for (const Got& g : got) n += g.byte == byte;
    return n;
  }

  Machine m;
  std::vector<Got> got;
};

TEST_F(KeyboardTest, PressAndReleaseReachTheProgramsHandlerAsMakeAndBreak) {
  struct Case {
    const char* name;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {"a", {0x1E, 0x9E}},
      {"q", {0x10, 0x90}},
      {"m", {0x32, 0xB2}},
      {"1", {0x02, 0x82}},
      {"0", {0x0B, 0x8B}},
      {"esc", {0x01, 0x81}},
      {"enter", {0x1C, 0x9C}},
      {"lshift", {0x2A, 0xAA}},
      {"f12", {0x58, 0xD8}},
      {"kp8", {0x48, 0xC8}},  // the keypad's cursor keys: no prefix
      {"kpdel", {0x53, 0xD3}},
      {"up", {0xE0, 0x48, 0xE0, 0xC8}},  // the grey ones: E0h before make and break
      {"pgdn", {0xE0, 0x51, 0xE0, 0xD1}},
      {"del", {0xE0, 0x53, 0xE0, 0xD3}},
  };
  for (const Case& c : cases) {
    got.clear();
    m.keyboard().Press(Key(c.name));
    m.Wait(Millis(100));
    m.keyboard().Release(Key(c.name));
    m.Wait(Millis(100));
    EXPECT_EQ(Bytes(), c.bytes) << c.name;
  }
  EXPECT_FALSE(KeyByName("shift").has_value());
  EXPECT_FALSE(KeyByName("").has_value());
}

TEST_F(KeyboardTest, BytesComeOneAtATimeAtTheSerialLinesPace) {
  m.keyboard().Press(Key("up"));
  m.keyboard().Release(Key("up"));
  m.Wait(Millis(50));
  ASSERT_EQ(Bytes(), (std::vector<int>{0xE0, 0x48, 0xE0, 0xC8}));
  for (std::size_t i = 1; i < got.size(); ++i) {
    EXPECT_EQ(got[i].at - got[i - 1].at, Keyboard::kByteInterval) << i;
  }
  // Reading port 60h again gives the same byte; port 61h keeps what was written.
  EXPECT_EQ(m.In(port::kKeyboardData), 0xC8);
  m.Out(port::kKeyboardControl, 0x4C);
  EXPECT_EQ(m.In(port::kKeyboardControl), 0x4C);
}

class SlowHandler : public KeyboardTest {
 protected:
  SlowHandler() : KeyboardTest(3'000'000) {}  // 10 ms of work before it reads port 60h
};

TEST_F(SlowHandler, NoByteIsLostWhenTheHandlerIsSlowOrInterruptsAreOff) {
  m.keyboard().Press(Key("up"));
  m.keyboard().Press(Key("a"));
  m.keyboard().Release(Key("up"));
  m.keyboard().Release(Key("a"));
  m.Wait(Millis(200));
  EXPECT_EQ(Bytes(), (std::vector<int>{0xE0, 0x48, 0x1E, 0xE0, 0xC8, 0x9E}));
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].at - got[i - 1].at, Millis(10));

  got.clear();
  m.Cli();
  m.keyboard().Press(Key("b"));
  m.keyboard().Release(Key("b"));
  m.keyboard().Press(Key("kp2"));
  m.keyboard().Release(Key("kp2"));
  m.Wait(Millis(300));
  EXPECT_TRUE(got.empty());
  m.Sti();
  m.Wait(Millis(200));
  EXPECT_EQ(Bytes(), (std::vector<int>{0x30, 0xB0, 0x50, 0xD0}));
}

TEST_F(KeyboardTest, AHeldKeyDoesNotPileUpBytesWhileInterruptsAreOff) {
  // Three seconds of a held key with no one reading: the press and the
  // release arrive, and at most a repeat between them, not thirty.
  m.Cli();
  m.keyboard().Press(Key("a"));
  m.Wait(Seconds(3.0));
  EXPECT_LE(m.keyboard().queued(), 1u);
  m.keyboard().Release(Key("a"));
  m.Sti();
  m.Wait(Millis(100));
  ASSERT_GE(got.size(), 2u);
  EXPECT_LE(got.size(), 3u);
  EXPECT_EQ(got.front().byte, 0x1E);
  EXPECT_EQ(got.back().byte, 0x9E);
}

TEST(Typematic, DelayAndPeriodFromTheCodes) {
  struct Case {
    std::uint8_t delay, rate;
    Time delayTime, period;
  };
  for (const Case c : {Case{0, 0x00, Millis(250), Micros(33'360)},   // 30 a second
                       Case{1, 0x0B, Millis(500), Micros(91'740)},   // the BIOS default
                       Case{2, 0x14, Millis(750), Micros(200'160)},  // (8 + 4) * 4 * 4.17
                       Case{3, 0x1F, Millis(1000), Micros(500'400)}}) {
    Machine m;
    Regs r;
    r.ax = 0x0305;
    r.set_bh(c.delay);
    r.set_bl(c.rate);
    m.Int(0x16, r);
    EXPECT_EQ(m.keyboard().typematicDelay(), c.delayTime) << int{c.rate};
    EXPECT_EQ(m.keyboard().typematicPeriod(), c.period) << int{c.rate};
  }
  Machine m;
  EXPECT_EQ(m.keyboard().typematicDelay(), Millis(500));  // power-on default
  EXPECT_EQ(m.keyboard().typematicPeriod(), Micros(91'740));
  Regs r;
  r.ax = 0x0305;
  r.bx = 0x0400;  // delay code 4 does not exist: nothing changes
  m.Int(0x16, r);
  EXPECT_EQ(m.keyboard().typematicDelay(), Millis(500));
}

TEST_F(KeyboardTest, AHeldKeyRepeatsAtTheProgrammedRate) {
  struct Case {
    bool programmed;  // INT 16h AX=0305h BX=0000h first
    Time delay, period;
    int makesInASecond;  // the press and the repeats up to delay + k * period <= 1 s
  };
  for (const Case c : {Case{false, Millis(500), Micros(91'740), 1 + 6},
                       Case{true, Millis(250), Micros(33'360), 1 + 23}}) {
    if (c.programmed) {
      Regs r;
      r.ax = 0x0305;
      r.bx = 0x0000;
      m.Int(0x16, r);
    }
    got.clear();
    const Time t0 = m.Now();
    m.keyboard().Press(Key("a"));
    m.RunUntil(t0 + Seconds(1.0));
    EXPECT_EQ(Count(0x1E), c.makesInASecond);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1].at - got[0].at, c.delay);
    for (std::size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i].at - got[i - 1].at, c.period);
    m.keyboard().Release(Key("a"));
    m.Wait(Millis(10));
    EXPECT_EQ(got.back().byte, 0x9E);
  }
}

TEST_F(KeyboardTest, GreyKeysRepeatWithTheirPrefix) {
  m.keyboard().Press(Key("down"));
  m.Wait(Millis(650));  // the make and two repeats, at 500 and 591.74 ms
  m.keyboard().Release(Key("down"));
  m.Wait(Millis(10));
  EXPECT_EQ(Bytes(), (std::vector<int>{0xE0, 0x50, 0xE0, 0x50, 0xE0, 0x50, 0xE0, 0xD0}));
}

TEST_F(KeyboardTest, RepeatStopsAtReleaseAndOnlyTheLastKeyPressedRepeats) {
  m.keyboard().Press(Key("a"));
  m.Wait(Millis(100));
  m.keyboard().Press(Key("b"));  // a is still held; from now on only b repeats
  m.Wait(Seconds(2.0));
  EXPECT_EQ(Count(0x1E), 1);
  EXPECT_EQ(Count(0x30), 1 + 17);  // 500 ms, then every 91.74 ms up to 2 s
  m.keyboard().Release(Key("b"));
  m.Wait(Seconds(2.0));  // a is held, but it was not the last pressed
  EXPECT_EQ(Count(0x1E), 1);
  EXPECT_EQ(Count(0x30), 18);
  m.keyboard().Release(Key("a"));
  m.Wait(Seconds(2.0));
  EXPECT_EQ(Bytes().back(), 0x9E);
  const std::size_t n = got.size();
  m.Wait(Seconds(2.0));
  EXPECT_EQ(got.size(), n);  // nothing after the release
  // A second press of a held key (a host repeat) and a release of a key
  // not down make nothing.
  m.keyboard().Press(Key("c"));
  m.keyboard().Press(Key("c"));
  m.keyboard().Release(Key("d"));
  m.Wait(Millis(100));
  EXPECT_EQ(got.size(), n + 1);
}

// The BIOS keyboard: its own INT 09h fills the buffer, INT 16h reads it.
struct BiosRig {
  void Down(const std::string& k) {
    m.keyboard().Press(Key(k));
    m.Wait(Millis(20));
  }
  void Up(const std::string& k) {
    m.keyboard().Release(Key(k));
    m.Wait(Millis(20));
  }
  void Tap(const std::string& k) {
    Down(k);
    Up(k);
  }
  // "+k" presses k, "-k" releases it, "k" does both.
  void Type(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      if (k[0] == '+') {
        Down(k.substr(1));
      } else if (k[0] == '-') {
        Up(k.substr(1));
      } else {
        Tap(k);
      }
    }
  }
  // INT 16h function ah: AX returned, ZF in `zero`.
  std::uint16_t Service(std::uint8_t ah, bool* zero = nullptr) {
    Regs r;
    r.set_ah(ah);
    r.zero = true;
    m.Int(0x16, r);
    if (zero != nullptr) *zero = r.zero;
    return r.ax;
  }
  std::uint16_t Head() { return m.mem().Read16(seg::kBiosData, BiosKeyboard::kHead); }
  std::uint16_t Tail() { return m.mem().Read16(seg::kBiosData, BiosKeyboard::kTail); }
  std::uint8_t ShiftFlags() { return m.mem().Read8(seg::kBiosData, BiosKeyboard::kShiftFlags); }

  Machine m;
};

TEST(BiosKeyboard, TestingSeesAKeyWithoutRemovingItReadingRemovesIt) {
  BiosRig k;
  bool zero = false;
  k.Service(0x01, &zero);
  EXPECT_TRUE(zero);
  k.Tap("a");
  k.Tap("b");
  EXPECT_EQ(k.m.biosKeyboard().waiting(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(k.Service(0x01, &zero), 0x1E61);
    EXPECT_FALSE(zero);
  }
  EXPECT_EQ(k.m.biosKeyboard().waiting(), 2);
  EXPECT_EQ(k.Service(0x00), 0x1E61);
  EXPECT_EQ(k.Service(0x00), 0x3062);
  EXPECT_EQ(k.m.biosKeyboard().waiting(), 0);
  k.Service(0x01, &zero);
  EXPECT_TRUE(zero);
  EXPECT_EQ(k.Head(), k.Tail());
}

TEST(BiosKeyboard, KeystrokesFollowTheShiftState) {
  struct Case {
    std::vector<std::string> keys;
    std::uint16_t enhanced;    // as INT 16h 10h/11h give it
    std::uint16_t compatible;  // as 00h/01h give it; 0: none
  };
  const Case cases[] = {
      {{"a"}, 0x1E61, 0x1E61},
      {{"+lshift", "a", "-lshift"}, 0x1E41, 0x1E41},
      {{"+rshift", "z", "-rshift"}, 0x2C5A, 0x2C5A},
      {{"capslock", "a"}, 0x1E41, 0x1E41},
      {{"capslock", "+lshift", "a"}, 0x1E61, 0x1E61},
      {{"+lctrl", "a"}, 0x1E01, 0x1E01},
      {{"+rctrl", "a"}, 0x1E01, 0x1E01},
      {{"+lalt", "a"}, 0x1E00, 0x1E00},
      {{"1"}, 0x0231, 0x0231},
      {{"+lshift", "1"}, 0x0221, 0x0221},
      {{"0"}, 0x0B30, 0x0B30},
      {{"space"}, 0x3920, 0x3920},
      {{"enter"}, 0x1C0D, 0x1C0D},
      {{"esc"}, 0x011B, 0x011B},
      {{"backspace"}, 0x0E08, 0x0E08},
      {{"tab"}, 0x0F09, 0x0F09},
      {{"f1"}, 0x3B00, 0x3B00},
      {{"f11"}, 0x8500, 0},  // only the enhanced functions know F11
      {{"up"}, 0x48E0, 0x4800},
      {{"pgdn"}, 0x51E0, 0x5100},
      {{"home"}, 0x47E0, 0x4700},
      {{"kp8"}, 0x4800, 0x4800},
      {{"numlock", "kp8"}, 0x4838, 0x4838},
      {{"numlock", "up"}, 0x48E0, 0x4800},  // the grey keys ignore Num Lock
      {{"kpenter"}, 0xE00D, 0x1C0D},
      {{"lshift", "lctrl", "lalt", "numlock"}, 0, 0},  // no keystroke of their own
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& key : c.keys) name += key + " ";
    SCOPED_TRACE(name);
    BiosRig k;
    k.Type(c.keys);
    bool zero = false;
    const std::uint16_t enhanced = k.Service(0x11, &zero);
    EXPECT_EQ(zero ? 0 : enhanced, c.enhanced);
    const std::uint16_t compatible = k.Service(0x01, &zero);
    EXPECT_EQ(zero ? 0 : compatible, c.compatible);
    EXPECT_EQ(k.m.biosKeyboard().waiting(), c.compatible != 0 ? 1 : 0);
  }
}

TEST(BiosKeyboard, ShiftStateInTheDataArea) {
  BiosRig k;
  k.Down("lshift");
  k.Down("lctrl");
  EXPECT_EQ(k.ShiftFlags(), BiosKeyboard::kLeftShift | BiosKeyboard::kCtrl);
  EXPECT_EQ(k.Service(0x02) & 0xFF, BiosKeyboard::kLeftShift | BiosKeyboard::kCtrl);
  k.Up("lshift");
  k.Down("ralt");
  EXPECT_EQ(k.ShiftFlags(), BiosKeyboard::kCtrl | BiosKeyboard::kAlt);
  k.Up("lctrl");
  k.Up("ralt");
  EXPECT_EQ(k.ShiftFlags(), 0);
  // A toggle flips once per press, however long its repeats go on.
  k.m.keyboard().Press(Key("numlock"));
  k.m.Wait(Seconds(2.0));
  k.m.keyboard().Release(Key("numlock"));
  k.m.Wait(Millis(20));
  EXPECT_EQ(k.ShiftFlags(), BiosKeyboard::kNumLock);
  k.Tap("numlock");
  EXPECT_EQ(k.ShiftFlags(), 0);
}

TEST(BiosKeyboard, AFullBufferDropsTheKeyAndThePointersStayInside) {
  BiosRig k;
  const std::string letters = "qwertyuiopasdfghjklz";
  for (const char c : letters) {
    k.Tap(std::string(1, c));
    for (const std::uint16_t p : {k.Head(), k.Tail()}) {
      ASSERT_GE(p, 0x1E);
      ASSERT_LE(p, 0x3C);
    }
  }
  EXPECT_EQ(k.m.biosKeyboard().waiting(), 15);  // 16 slots, one kept free
  std::string read;
  while (k.m.biosKeyboard().waiting() > 0) read.push_back(static_cast<char>(k.Service(0x00)));
  EXPECT_EQ(read, letters.substr(0, 15));
  // The ring goes on across its end.
  k.Tap("x");
  EXPECT_EQ(k.Service(0x00), 0x2D78);

  // Pointers a program spoiled: the buffer is emptied, nothing is written
  // outside it.
  k.m.mem().Write16(seg::kBiosData, BiosKeyboard::kTail, 0x1234);
  k.m.mem().Write16(seg::kBiosData, 0x1234, 0xBEEF);
  k.Tap("c");
  EXPECT_EQ(k.m.mem().Read16(seg::kBiosData, 0x1234), 0xBEEF);
  EXPECT_EQ(k.m.biosKeyboard().waiting(), 1);
  EXPECT_EQ(k.Service(0x00), 0x2E63);
}

TEST(BiosKeyboard, ReadingWaitsForAKeyWithInterruptsServed) {
  for (const bool interruptsOff : {false, true}) {
    BiosRig k;
    k.m.clock().Schedule(Millis(500), [&k] { k.m.keyboard().Press(Key("enter")); });
    if (interruptsOff) k.m.Cli();
    EXPECT_EQ(k.Service(0x00), 0x1C0D);
    EXPECT_GE(k.m.Now(), Millis(500));
    EXPECT_LT(k.m.Now(), Millis(501));
    EXPECT_EQ(k.m.InterruptsEnabled(), !interruptsOff);  // as the caller had it
  }
}

}  // namespace
}  // namespace pc
