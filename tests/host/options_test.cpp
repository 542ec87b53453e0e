// The command line: host options, the program's own arguments, key scripts.
#include "host/cli/options.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "host/cli/decimal_seconds.h"
#include "host/cli/key_script.h"

namespace host {
namespace {

// Runs the command-line, key-script and time parsers on literal input and compares the results
// with exact values. The parsers under test report failure by an empty optional, the first two
// with a message as well, while pc::Seconds throws. This helper supplies the message string
// ParseOptions needs and passes it on only when the caller asks for it.
std::optional<Options> Parse(std::vector<std::string> args, std::string* error = nullptr) {
  std::string e;
  auto o = ParseOptions(args, e);
  if (error != nullptr) *error = e;
  return o;
}

TEST(Options, HostOptionsAndProgramArgumentsSeparate) {
  // Values come both as a separate argument and after "=". The bare "--" is consumed, and what
  // follows goes to the program even though it begins with dashes.
  const auto o =
      Parse({"/x", "--headless", "--memory", "300", "--wav=a.wav", "/#", "--", "--not-ours"});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->machine.memoryKB, 300u);
  EXPECT_EQ(o->wavFile, "a.wav");
  EXPECT_EQ(o->machine.args, (std::vector<std::string>{"/x", "/#", "--not-ours"}));
}

TEST(Options, MachineSettingsDefaultToA1999Pc) {
  const auto o = Parse({});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->machine.fmChip);
  EXPECT_TRUE(o->machine.vga);
  EXPECT_TRUE(o->machine.fpu);
  EXPECT_EQ(o->machine.memoryKB, 512u);
  const auto n = Parse({"--no-fm", "--no-vga", "--no-fpu", "--frames", "f", "--frame-range",
                        "10:20", "--time-limit", "2.5"});
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->machine.fmChip);
  EXPECT_FALSE(n->machine.vga);
  EXPECT_FALSE(n->machine.fpu);
  EXPECT_EQ(n->firstFrame, 10);
  EXPECT_EQ(n->lastFrame, 20);
  EXPECT_DOUBLE_EQ(n->timeLimit, 2.5);
}

TEST(Options, BadOptionsAreRejectedWithAMessage) {
  // "9999" is a number but is refused for its size, and "9:3" has the right form but runs
  // backwards.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--memory"}, "--memory needs a value"},
      {{"--memory", "lots"}, "--memory wants"},
      {{"--memory", "9999"}, "--memory wants"},
      {{"--frame-range", "5"}, "--frame-range wants"},
      {{"--frame-range", "9:3"}, "--frame-range wants"},
      {{"--time-limit", "-1"}, "--time-limit wants"},
      {{"--time-limit", "nan"}, "--time-limit wants"},
      {{"--headless=yes"}, "takes no value"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.args, &error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(KeyScript, ParsesTimesKeysAndHolds) {
  std::string error;
  // Spaces around an entry and capitals in a key name are accepted. "/2" holds the key for 2
  // seconds, and without it the hold is 50 ms.
  const auto keys = ParseKeyScript(" 1.5:space , 3:PgDn/2, 4:up", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[0].at, pc::Millis(1500));
  EXPECT_EQ((*keys)[0].hold, pc::Millis(50));
  EXPECT_EQ((*keys)[0].key, (pc::ScanKey{0x39, false}));
  EXPECT_EQ((*keys)[1].key, (pc::ScanKey{0x51, true}));
  EXPECT_EQ((*keys)[1].hold, pc::Millis(2000));
  EXPECT_EQ((*keys)[2].key, (pc::ScanKey{0x48, true}));
  EXPECT_TRUE(ParseKeyScript("", error)->empty());
}

TEST(KeyScript, ABadEntryIsNamed) {
  const struct {
    const char* script;
    const char* entry;
  } cases[] = {
      {"1:space,2:warp", "\"2:warp\""}, {"space", "\"space\""},   {"x:esc", "\"x:esc\""},
      {"1:esc/0", "\"1:esc/0\""},       {"1:esc,,2:esc", "\"\""}, {"-1:esc", "\"-1:esc\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseKeyScript(c.script, error)) << c.script;
    // The quotes are part of the search: a message quoting the whole script "1:space,2:warp" would
    // not contain "2:warp" with a quote on both sides.
    EXPECT_NE(error.find(c.entry), std::string::npos) << error;
  }
}

// Decimal seconds are read exactly to the picosecond; anything else is not
// a time, and neither is more than the host accepts.
TEST(DecimalSeconds, ExactPicosecondsAndNothingElse) {
  // Digits past the twelfth decimal are cut, not rounded, and the limit applies after the cut:
  // 4500000.0000000000009 becomes exactly the limit and passes, while 4500000.000000000001 is one
  // picosecond over and is refused.
  const struct {
    const char* text;
    std::optional<pc::Time> picos;
  } cases[] = {
      {"0", 0},
      {"12", 12 * pc::kPicosPerSecond},
      {"0.1", pc::Millis(100)},
      {".5", pc::Millis(500)},
      {"3.", 3 * pc::kPicosPerSecond},
      {"007.250", pc::Millis(7250)},
      {"12.000000000001", 12 * pc::kPicosPerSecond + 1},
      {"0.0000000000009", 0},
      {"4500000", pc::kMaxHostSeconds * pc::kPicosPerSecond},
      {"4500000.0000000000009", pc::kMaxHostSeconds * pc::kPicosPerSecond},
      {"4500000.000000000001", std::nullopt},
      {"9223373", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 1", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalSeconds(c.text), c.picos) << c.text;
}

TEST(DecimalSeconds, TheConversionFromADoubleRefusesToWrap) {
  EXPECT_EQ(pc::Seconds(2.5), pc::Millis(2500));
  // Negative values convert here, although the text parser above refuses "-1".
  EXPECT_EQ(pc::Seconds(-1.0), -pc::kPicosPerSecond);
  // 9223373 s is 9.223373e18 picoseconds, just above the largest signed 64-bit value, about
  // 9.223372e18.
  EXPECT_THROW(pc::Seconds(9223373.0), std::range_error);
  EXPECT_THROW(pc::Seconds(-9223373.0), std::range_error);
  EXPECT_THROW(pc::Seconds(1e308), std::range_error);
  // NaN compares false with every bound, so a check that only asks whether the value is too large
  // or too small would let it through.
  EXPECT_THROW(pc::Seconds(std::numeric_limits<double>::quiet_NaN()), std::range_error);
}

}  // namespace
}  // namespace host
