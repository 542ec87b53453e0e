// The golden run: the whole show, headless, with a fixed key script (the
// title, lines, a key, the closing wipe, the viewer with a PgDn, Esc, the
// credits and the end screen with DOS's prompt), reduced to one hash per displayed frame plus the
// hashes of the sound and the console output and the exit status, and compared with
// tests/golden/expected.txt.
//
// To accept a change of the picture or the sound on purpose, regenerate the
// expected file with scripts/refresh-golden.sh (it runs this test with
// VELLUMAR_REFRESH_GOLDEN=1, which writes the file instead of comparing).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "host/capture/frame_hash.h"
#include "pc/frame.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// About 23 s of virtual time: space during line 12, the viewer from 13.6 s,
// PgDn at 18 s, Esc at 21 s, then the 2 s of the end screen; the time limit
// only guards against a hang.
constexpr const char* kGoldenArgs = "--keys 12:space,18:pgdn,21:esc --time-limit 40";

const fs::path kExpectedFile = fs::path(VELLUMAR_SOURCE_DIR) / "tests" / "golden" / "expected.txt";

// --- The comparison --------------------------------------------------------------

// What a golden run comes to.
struct GoldenRun {
  std::map<std::int64_t, std::string> frames;  // frame number -> hash
  std::string wav, console;
  int exitStatus = -1;
};

std::string Format(const GoldenRun& r) {
  std::ostringstream s;
  s << "# The golden run of tests/host/golden_test.cpp: vellumar --headless " << kGoldenArgs
    << "\n# Regenerate with scripts/refresh-golden.sh; do not edit by hand.\n";
  for (const auto& [n, h] : r.frames) {
    char num[24];
    std::snprintf(num, sizeof num, "%06lld", static_cast<long long>(n));
    s << "frame " << num << " " << h << "\n";
  }
  s << "wav " << r.wav << "\n";
  s << "stdout " << r.console << "\n";
  s << "exit " << r.exitStatus << "\n";
  return s.str();
}

std::optional<GoldenRun> Parse(std::istream& in, std::string& error) {
  GoldenRun r;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    bool ok = true;
    if (tag == "frame") {
      std::int64_t n = -1;
      std::string h;
      ok = static_cast<bool>(f >> n >> h) && n >= 0 && h.size() == 16;
      if (ok) ok = r.frames.emplace(n, h).second;
    } else if (tag == "wav") {
      ok = static_cast<bool>(f >> r.wav);
    } else if (tag == "stdout") {
      ok = static_cast<bool>(f >> r.console);
    } else if (tag == "exit") {
      ok = static_cast<bool>(f >> r.exitStatus);
    } else {
      ok = false;
    }
    if (!ok) {
      error = "line " + std::to_string(lineNo) + ": \"" + line + "\"";
      return std::nullopt;
    }
  }
  return r;
}

// The first frame number at which the two runs differ: a different hash, or
// a frame only one of them has. Nothing when the frames agree.
std::optional<std::int64_t> FirstDifferentFrame(const GoldenRun& expected,
                                                const GoldenRun& actual) {
  auto e = expected.frames.begin();
  auto a = actual.frames.begin();
  for (; e != expected.frames.end() && a != actual.frames.end(); ++e, ++a) {
    if (e->first != a->first) return std::min(e->first, a->first);
    if (e->second != a->second) return e->first;
  }
  if (e != expected.frames.end()) return e->first;
  if (a != actual.frames.end()) return a->first;
  return std::nullopt;
}

GoldenRun MakeRun(const std::vector<std::pair<std::int64_t, std::string>>& frames) {
  GoldenRun r;
  for (const auto& [n, h] : frames) r.frames[n] = h;
  r.wav = "00000000000000aa";
  r.exitStatus = 0;
  return r;
}

TEST(GoldenComparison, NamesTheFirstFrameThatDiffers) {
  const std::string a = "000000000000000a", b = "000000000000000b", c = "000000000000000c";
  const GoldenRun base = MakeRun({{0, a}, {1, b}, {2, c}});
  const struct {
    const char* what;
    GoldenRun actual;
    std::optional<std::int64_t> first;
  } cases[] = {
      {"equal", MakeRun({{0, a}, {1, b}, {2, c}}), std::nullopt},
      {"one changed", MakeRun({{0, a}, {1, c}, {2, c}}), 1},
      {"last changed", MakeRun({{0, a}, {1, b}, {2, a}}), 2},
      {"one missing at the end", MakeRun({{0, a}, {1, b}}), 2},
      {"one more at the end", MakeRun({{0, a}, {1, b}, {2, c}, {3, c}}), 3},
      {"a gap", MakeRun({{0, a}, {2, c}}), 1},
      {"nothing shown", MakeRun({}), 0},
  };
  for (const auto& t : cases) EXPECT_EQ(FirstDifferentFrame(base, t.actual), t.first) << t.what;
}

TEST(GoldenComparison, TheFileFormatReadsBackWhatItWrites) {
  GoldenRun r = MakeRun({{0, "0123456789abcdef"}, {17, "fedcba9876543210"}});
  r.console = "1111222233334444";
  r.exitStatus = 124;
  std::istringstream in(Format(r));
  std::string error;
  const auto back = Parse(in, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->frames, r.frames);
  EXPECT_EQ(back->wav, r.wav);
  EXPECT_EQ(back->console, r.console);
  EXPECT_EQ(back->exitStatus, 124);
  std::istringstream bad("frame 12 123\n");
  EXPECT_FALSE(Parse(bad, error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

// The comparison is only as good as the hash: one changed pixel, one changed
// palette component, one changed text-mode byte must all show.
TEST(GoldenComparison, OnePixelChangesTheFrameHash) {
  pc::Frame g;
  g.kind = pc::Frame::Kind::kGraphics;
  g.width = 320;
  g.height = 200;
  g.indexed.assign(64000, 0);
  for (std::size_t i = 0; i < g.indexed.size(); ++i)
    g.indexed[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  for (std::size_t i = 0; i < 256; ++i)
    g.palette[i] = pc::Rgb6{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4), 9};
  const std::uint64_t base = HashFrame(g);
  for (const std::size_t at : {std::size_t{0}, std::size_t{31999}, std::size_t{63999}}) {
    pc::Frame f = g;
    ++f.indexed[at];
    EXPECT_NE(HashFrame(f), base) << "pixel " << at;
  }
  for (const std::size_t entry : {std::size_t{0}, std::size_t{100}, std::size_t{255}}) {
    pc::Frame f = g;
    f.palette[entry].b ^= 1;
    EXPECT_NE(HashFrame(f), base) << "palette entry " << entry;
  }
  {
    pc::Frame f = g;
    f.number = 99;  // the number and the time are not the picture
    f.time = 12345;
    EXPECT_EQ(HashFrame(f), base);
  }
  pc::Frame t;
  t.kind = pc::Frame::Kind::kText;
  t.width = 720;
  t.height = 400;
  t.indexed.assign(720 * 400, 7);
  t.palette[7] = {42, 42, 42};
  const std::uint64_t textBase = HashFrame(t);
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, t.indexed.size() - 1}) {
    pc::Frame f = t;
    f.indexed[at] = 15;
    EXPECT_NE(HashFrame(f), textBase) << "dot " << at;
  }
  {
    // A text screen is its dots' colours: a DAC entry that a dot shows
    // counts, one that none shows does not.
    pc::Frame f = t;
    f.palette[7].b ^= 1;
    EXPECT_NE(HashFrame(f), textBase);
    f = t;
    f.palette[8] = {1, 2, 3};
    EXPECT_EQ(HashFrame(f), textBase);
  }
  // The same pixels as an indexed frame of another size are another picture.
  pc::Frame other = g;
  other.width = 200;
  other.height = 320;
  EXPECT_NE(HashFrame(other), base);
}

TEST(GoldenComparison, HashBytesSeesLengthAndEveryWord) {
  const std::uint8_t zeros[24] = {};
  EXPECT_NE(HashBytes(zeros, 8), HashBytes(zeros, 9));  // trailing zero bytes count
  EXPECT_NE(HashBytes(zeros, 0), HashBytes(zeros, 1));
  std::uint8_t one[24] = {};
  for (std::size_t i = 0; i < 24; ++i) {
    one[i] = 1;
    EXPECT_NE(HashBytes(one, 24), HashBytes(zeros, 24)) << "byte " << i;
    one[i] = 0;
  }
  EXPECT_EQ(HashHex(0x0123456789abcdefull), "0123456789abcdef");
}

// --- The run ------------------------------------------------------------------------

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int RunShow(const fs::path& dir, const std::string& extra) {
  const std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(VELLUMAR_BINARY) +
                          " --headless " + kGoldenArgs + " " + extra + " >stdout.txt 2>stderr.txt";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string FileHash(const fs::path& p) {
  std::uint64_t h = 0;
  std::string error;
  if (!HashFile(p.string(), h, error)) return "unreadable";
  return HashHex(h);
}

class GoldenRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellumar-golden-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The viewer reads the sample NFO from the current directory.
    fs::copy_file(fs::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo", dir_ / "vellumar.nfo");
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(GoldenRunTest, TheShowIsFrameForFrameAndByteForByteAsExpected) {
  GoldenRun actual;
  actual.exitStatus = RunShow(dir_, "--wav show.wav --frame-hashes frames.txt");
  {
    std::ifstream in(dir_ / "frames.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::int64_t n = 0;
      std::string h;
      if (f >> n >> h) actual.frames[n] = h;
    }
  }
  actual.wav = FileHash(dir_ / "show.wav");
  actual.console = FileHash(dir_ / "stdout.txt");
  ASSERT_FALSE(actual.frames.empty()) << "the run showed nothing; see " << dir_ / "stderr.txt";

  if (const char* refresh = std::getenv("VELLUMAR_REFRESH_GOLDEN");
      refresh != nullptr && std::string(refresh) == "1") {
    fs::create_directories(kExpectedFile.parent_path());
    std::ofstream(kExpectedFile) << Format(actual);
    std::printf("wrote %s: %zu frames, exit status %d\n", kExpectedFile.c_str(),
                actual.frames.size(), actual.exitStatus);
    return;
  }

  std::ifstream in(kExpectedFile);
  ASSERT_TRUE(in) << "no " << kExpectedFile << ": run scripts/refresh-golden.sh";
  std::string error;
  const auto expected = Parse(in, error);
  ASSERT_TRUE(expected) << kExpectedFile << ": " << error;

  if (const auto n = FirstDifferentFrame(*expected, actual)) {
    // Keep the pictures of this run around the difference: the first frame
    // that differs and the one before it, which still matched.
    const fs::path out = fs::path(VELLUMAR_BINARY).parent_path() / "golden-diff";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::int64_t from = std::max<std::int64_t>(0, *n - 1);
    RunShow(dir_, "--frames " + Quote(out.string()) + " --frame-range " + std::to_string(from) +
                      ":" + std::to_string(*n));
    char name[32], actualName[48], matchedName[48];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(*n));
    std::snprintf(actualName, sizeof actualName, "%06lld-actual.png", static_cast<long long>(*n));
    std::error_code ec;
    fs::rename(out / name, out / actualName, ec);
    const std::string shown = fs::exists(out / actualName)
                                  ? (out / actualName).string()
                                  : std::string("(none: this run did not show it)");
    std::string matched = "(none: it is the first frame)";
    if (*n > 0) {
      std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(from));
      std::snprintf(matchedName, sizeof matchedName, "%06lld-last-match.png",
                    static_cast<long long>(from));
      fs::rename(out / name, out / matchedName, ec);
      matched = (out / matchedName).string();
    }
    auto hashOf = [](const GoldenRun& r, std::int64_t k) {
      const auto it = r.frames.find(k);
      return it == r.frames.end() ? std::string("(no such frame)") : it->second;
    };
    ADD_FAILURE() << "frame " << *n << " differs from the golden run: expected "
                  << hashOf(*expected, *n) << ", this run " << hashOf(actual, *n) << " ("
                  << actual.frames.size() << " frames shown, " << expected->frames.size()
                  << " expected).\n  this run's frame " << *n << ": " << shown
                  << "\n  the frame before, which still matched: " << matched
                  << "\nIf the change is intended, run scripts/refresh-golden.sh.";
  }
  EXPECT_EQ(actual.wav, expected->wav) << "the sound differs from the golden run";
  EXPECT_EQ(actual.console, expected->console)
      << "the console output differs from the golden run; see " << dir_ / "stdout.txt";
  EXPECT_EQ(actual.exitStatus, expected->exitStatus) << "see " << dir_ / "stderr.txt";
}

}  // namespace
}  // namespace host
