// Keys from the window system: a press and a release that come together
// still reach the program as a key held for a moment; longer presses pass as
// they come.
#include "host/window/window_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {
namespace {

using pc::Millis;
using pc::Time;

constexpr pc::FarPtr kHandler{0x0200, 0x1000};

struct Step {
  int atMs;
  bool press;
  const char* key;
};
struct Byte {
  int value;
  int fromMs;  // read in [fromMs, fromMs + 3 ms): the serial line's pace
};
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Byte> bytes;
};

TEST(WindowKeys, AKeyIsDownAtLeastTheShortestHold) {
  const Case cases[] = {
      {"a press and its release at one instant",
       {{100, true, "a"}, {100, false, "a"}},
       {{0x1E, 100}, {0x9E, 120}}},
      {"a release 5 ms after the press",
       {{100, true, "a"}, {105, false, "a"}},
       {{0x1E, 100}, {0x9E, 120}}},
      {"a release 50 ms after the press passes at once",
       {{100, true, "a"}, {150, false, "a"}},
       {{0x1E, 100}, {0x9E, 150}}},
      {"pressed again before the put-off release: that release first",
       {{100, true, "a"}, {101, false, "a"}, {110, true, "a"}, {200, false, "a"}},
       {{0x1E, 100}, {0x9E, 110}, {0x1E, 110}, {0x9E, 200}}},
      {"two keys tapped together, each held",
       {{100, true, "a"}, {100, false, "a"}, {100, true, "esc"}, {100, false, "esc"}},
       {{0x1E, 100}, {0x01, 100}, {0x9E, 120}, {0x81, 120}}},
      {"a grey key with its prefix",
       {{100, true, "pgdn"}, {100, false, "pgdn"}},
       {{0xE0, 100}, {0x51, 100}, {0xE0, 120}, {0xD1, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m;
    struct Got {
      Time at;
      int value;
    };
    std::vector<Got> got;
    // The program's own INT 09h, as a DOS program installs it.
    m.PlaceRoutine(kHandler, [&m, &got](pc::Regs&) {
      got.push_back({m.Now(), m.In(pc::port::kKeyboardData)});
      const std::uint8_t control = m.In(pc::port::kKeyboardControl);
      m.Out(pc::port::kKeyboardControl, static_cast<std::uint8_t>(control | 0x80));
      m.Out(pc::port::kKeyboardControl, control);
      m.Out(pc::port::kPicCommand, pc::Pic::kEoi);
    });
    m.SetVector(0x09, kHandler);
    {
      WindowKeys keys(m);
      for (const Step& s : c.steps) {
        const pc::ScanKey key = pc::KeyByName(s.key).value();
        m.clock().Schedule(Millis(s.atMs), [&keys, key, press = s.press] {
          if (press) {
            keys.Press(key);
          } else {
            keys.Release(key);
          }
        });
      }
      m.Wait(Millis(300));
    }
    ASSERT_EQ(got.size(), c.bytes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "byte " << i);
      EXPECT_EQ(got[i].value, c.bytes[i].value);
      EXPECT_GE(got[i].at, Millis(c.bytes[i].fromMs));
      EXPECT_LT(got[i].at, Millis(c.bytes[i].fromMs + 3));
    }
  }
}

TEST(WindowKeys, AReleasePutOffGoesWithTheWindow) {
  // The window closes within a tap: nothing is left to call it afterwards
  // (a use after its end shows under the address sanitizer).
  pc::Machine m;
  const pc::ScanKey a = pc::KeyByName("a").value();
  {
    WindowKeys keys(m);
    keys.Press(a);
    keys.Release(a);
  }
  m.Wait(Millis(100));
  SUCCEED();
}

}  // namespace
}  // namespace host
