// The command line: host options, the program's own arguments, key scripts.
#include "host/options.h"

#include <gtest/gtest.h>

#include "host/key_script.h"

namespace host {
namespace {

std::optional<Options> Parse(std::vector<std::string> args, std::string* error = nullptr) {
  std::string e;
  auto o = ParseOptions(args, e);
  if (error != nullptr) *error = e;
  return o;
}

TEST(Options, HostOptionsAndProgramArgumentsSeparate) {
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
  const auto n =
      Parse({"--no-fm", "--no-vga", "--no-fpu", "--frame-range", "10:20", "--time-limit", "2.5"});
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->machine.fmChip);
  EXPECT_FALSE(n->machine.vga);
  EXPECT_FALSE(n->machine.fpu);
  EXPECT_EQ(n->firstFrame, 10);
  EXPECT_EQ(n->lastFrame, 20);
  EXPECT_DOUBLE_EQ(n->timeLimit, 2.5);
}

TEST(Options, BadOptionsAreRejectedWithAMessage) {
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
    EXPECT_NE(error.find(c.entry), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
