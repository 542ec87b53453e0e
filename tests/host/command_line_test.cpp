// The command line through the binary: what it refuses before the run
// (exit status 2 and a message that names the option), and that what it
// accepts means what it says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/binary_run.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::BinaryArgs;
using testing_support::BinaryResult;
using testing_support::RunBinary;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vellumar-cmdline-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::copy_file(fs::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo", dir_ / "vellumar.nfo");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  BinaryResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--headless");
    return RunBinary(BinaryArgs{dir_, args});
  }
  fs::path dir_;
};

// Times the clock cannot hold, and text that is not a plain decimal number,
// are refused with the option and the largest value named. (9223373 s and
// 1e308 wrapped to a negative time and ended the run at once; 0x10 was 16 s,
// 1e-320 was "not a number".)
TEST_F(CommandLine, TimesAreDecimalSecondsWithinTheClocksRange) {
  const struct {
    std::vector<std::string> args;
    const char* names;  // the option, as the message names it
  } cases[] = {
      {{"--time-limit", "9223373"}, "--time-limit"},
      {{"--time-limit", "4500000.000001"}, "--time-limit"},
      {{"--time-limit", "1e308"}, "--time-limit"},
      {{"--time-limit", "0x10"}, "--time-limit"},
      {{"--time-limit", "1e1"}, "--time-limit"},
      {{"--time-limit", "+5"}, "--time-limit"},
      {{"--time-limit", " 5"}, "--time-limit"},
      {{"--time-limit", "inf"}, "--time-limit"},
      {{"--time-limit", "."}, "--time-limit"},
      {{"--time-limit", "0"}, "--time-limit"},
      {{"--time-limit", "99999999999999999999999"}, "--time-limit"},
      {{"--keys", "9300000:space"}, "--keys"},
      {{"--keys", "1e-320:space"}, "--keys"},
      {{"--keys", "0x10:space"}, "--keys"},
      {{"--keys", "1:space/4500001"}, "--keys"},
      {{"--keys", "1:space/1e3"}, "--keys"},
  };
  for (const auto& c : cases) {
    const BinaryResult r = Run(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4500000"), std::string::npos) << "the largest value is named: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  const BinaryResult help = Run({"--help"});
  EXPECT_NE(help.out.find("decimal numbers of seconds"), std::string::npos) << help.out;
}

// The largest times are taken as given: a limit of 4500000 s does not end a
// run that ends by itself, and a fraction is exact.
TEST_F(CommandLine, TheLargestTimesAndFractionsAreTakenAsGiven) {
  BinaryResult r = Run({"--no-fm", "--time-limit", "4500000", "--keys", "4500000:space/4500000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("No Sound Card"), std::string::npos) << r.out;
  r = Run({"--time-limit", "0.25"});
  EXPECT_EQ(r.status, 124) << r.err;
  EXPECT_NE(r.err.find("time limit of 0.25 s"), std::string::npos) << r.err;
  r = Run({"--time-limit", ".5", "--keys", "0.1:space/.05,3.:esc"});
  EXPECT_EQ(r.status, 124) << r.err;
}

}  // namespace
}  // namespace host
