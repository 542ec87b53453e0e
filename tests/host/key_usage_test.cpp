// Host keys to PC keys: the window (SDL scancodes) and the web page (USB HID
// usages, from KeyboardEvent.code) go through one table and must agree.
#include "host/cli/key_usage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>

#include "host/window/scan_codes.h"

namespace host {
namespace {

// Each row gives one physical key as a USB usage and as an SDL scancode, with the PC scan code
// expected from both. The two lookups are checked against that expected value, not only against
// each other, so a mistake they share still fails. An empty expectation means both must return
// nothing.
TEST(KeyUsage, TheWindowAndThePageMapKeysAlike) {
  struct Case {
    const char* name;
    std::uint16_t usage;
    SDL_Scancode sdl;
    std::optional<pc::ScanKey> pc;
  };
  const Case cases[] = {
      {"letter", 0x04, SDL_SCANCODE_A, pc::ScanKey{0x1E, false}},
      {"escape", 0x29, SDL_SCANCODE_ESCAPE, pc::ScanKey{0x01, false}},
      {"main enter", 0x28, SDL_SCANCODE_RETURN, pc::ScanKey{0x1C, false}},
      {"keypad enter: the E0h prefix", 0x58, SDL_SCANCODE_KP_ENTER, pc::ScanKey{0x1C, true}},
      {"grey cursor up: the E0h prefix", 0x52, SDL_SCANCODE_UP, pc::ScanKey{0x48, true}},
      {"keypad 8: no prefix", 0x60, SDL_SCANCODE_KP_8, pc::ScanKey{0x48, false}},
      {"grey page down", 0x4E, SDL_SCANCODE_PAGEDOWN, pc::ScanKey{0x51, true}},
      {"right alt", 0xE6, SDL_SCANCODE_RALT, pc::ScanKey{0x38, true}},
      {"F11", 0x44, SDL_SCANCODE_F11, pc::ScanKey{0x57, false}},
      {"F12 stays the host's", 0x45, SDL_SCANCODE_F12, std::nullopt},
      {"a key the PC lacks", 0x65, SDL_SCANCODE_APPLICATION, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto byUsage = PcKeyForUsage(c.usage);
    const auto bySdl = PcKeyFor(c.sdl);
    // Presence is asserted before any field is read, because dereferencing an empty optional below
    // would be undefined.
    ASSERT_EQ(byUsage.has_value(), c.pc.has_value());
    ASSERT_EQ(bySdl.has_value(), c.pc.has_value());
    if (!c.pc) continue;
    EXPECT_EQ(byUsage->code, c.pc->code);
    // The code alone is not enough: cursor up and keypad 8 both give 0x48, and only this flag
    // tells them apart.
    EXPECT_EQ(byUsage->extended, c.pc->extended);
    EXPECT_EQ(bySdl->code, c.pc->code);
    EXPECT_EQ(bySdl->extended, c.pc->extended);
  }
  EXPECT_FALSE(PcKeyForUsage(0xFFFF));
}

}  // namespace
}  // namespace host
