// The keys the window takes: each command once per press, and neither the
// press nor the release of a taken key reaches the emulated keyboard, even
// when its modifier is let go first; everything else passes, modifiers and
// the same keys without their modifier included.
#include "host/window/hot_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

// One key event and the answer expected for it. A true taken with an empty command is a valid
// pair: it stands for a repeat or the release of a key whose press already gave its command.
struct Step {
  SDL_Scancode key;
  // The modifier state as of this event: the press of Ctrl itself carries KMOD_LCTRL, its release
  // KMOD_NONE.
  Uint16 mod;
  bool down, repeat;
  bool taken;
  std::optional<HotKey> command;
};

// Feeds all steps to one HotKeys, so what a press leaves behind decides the answers to later
// steps; their order matters.
void Play(const char* what, const std::vector<Step>& steps) {
  SCOPED_TRACE(what);
  HotKeys keys;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    const HotKeys::Result r = keys.OnKey(s.key, s.mod, s.down, s.repeat);
    EXPECT_EQ(r.taken, s.taken);
    EXPECT_EQ(r.command, s.command);
  }
}

TEST(HotKeys, EachCommandAndItsModifier) {
  const struct {
    SDL_Scancode key;
    Uint16 mod;
    std::optional<HotKey> command;
  } cases[] = {
      {SDL_SCANCODE_RETURN, KMOD_LALT, HotKey::kFullscreen},
      {SDL_SCANCODE_RETURN, KMOD_NONE, std::nullopt},
      {SDL_SCANCODE_F12, KMOD_NONE, HotKey::kScreenshot},
      {SDL_SCANCODE_F12, KMOD_RCTRL, HotKey::kRecord},
      {SDL_SCANCODE_PAUSE, KMOD_RALT, HotKey::kPause},
      {SDL_SCANCODE_PAUSE, KMOD_NONE, std::nullopt},
      {SDL_SCANCODE_F8, KMOD_LCTRL, HotKey::kMute},
      {SDL_SCANCODE_F8, KMOD_NONE, std::nullopt},
      {SDL_SCANCODE_F10, KMOD_LCTRL, HotKey::kScaling},
      {SDL_SCANCODE_F11, KMOD_LCTRL, HotKey::kAspect},
      {SDL_SCANCODE_F11, KMOD_LALT, std::nullopt},
      {SDL_SCANCODE_SPACE, KMOD_LCTRL, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new object for each row: the rows send no releases, so with a shared one F12 would still
    // be down from its plain row when the Ctrl row presses it.
    HotKeys keys;
    const HotKeys::Result r = keys.OnKey(c.key, c.mod, true, false);
    EXPECT_EQ(r.command, c.command) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
    // On a first press, taken and command go together; the steps given to Play cover the events
    // where they part.
    EXPECT_EQ(r.taken, c.command.has_value()) << SDL_GetScancodeName(c.key);
  }
}

TEST(HotKeys, ATakenKeyStaysTheWindowsUntilReleased) {
  const auto F8 = SDL_SCANCODE_F8;
  const auto Ctrl = SDL_SCANCODE_LCTRL;
  Play("the modifier itself passes, the key is taken, its repeats too",
       {{Ctrl, KMOD_LCTRL, true, false, false, std::nullopt},
        {F8, KMOD_LCTRL, true, false, true, HotKey::kMute},
        {F8, KMOD_LCTRL, true, true, true, std::nullopt},
        {F8, KMOD_LCTRL, false, false, true, std::nullopt},
        {Ctrl, KMOD_NONE, false, false, false, std::nullopt}});
  // The release arrives with KMOD_NONE, so the modifier alone can't settle it; the earlier press
  // must be remembered. The last two steps check that the release ends that memory.
  Play("Ctrl let go before F8: the release of F8 is still taken",
       {{F8, KMOD_LCTRL, true, false, true, HotKey::kMute},
        {Ctrl, KMOD_NONE, false, false, false, std::nullopt},
        {F8, KMOD_NONE, false, false, true, std::nullopt},
        // Pressed again alone: the program's.
        {F8, KMOD_NONE, true, false, false, std::nullopt},
        {F8, KMOD_NONE, false, false, false, std::nullopt}});
  // The reverse case: the repeat and the release now carry KMOD_LCTRL, yet pass, because the press
  // passed. Taking the release would leave the program with a key that never comes up.
  Play("F8 held for the program, then Ctrl: its repeats stay the program's",
       {{F8, KMOD_NONE, true, false, false, std::nullopt},
        {F8, KMOD_LCTRL, true, true, false, std::nullopt},
        {F8, KMOD_LCTRL, false, false, false, std::nullopt}});
  // The second press has repeat false and follows a release, so it commands again.
  Play("two presses, two commands",
       {{SDL_SCANCODE_PAUSE, KMOD_LALT, true, false, true, HotKey::kPause},
        {SDL_SCANCODE_PAUSE, KMOD_LALT, false, false, true, std::nullopt},
        {SDL_SCANCODE_PAUSE, KMOD_LALT, true, false, true, HotKey::kPause},
        {SDL_SCANCODE_PAUSE, KMOD_NONE, false, false, true, std::nullopt}});
}

}  // namespace
}  // namespace host
