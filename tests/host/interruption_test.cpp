// SIGINT and SIGTERM to the headless binary at a random moment of each part
// of the show: the title, the line loop, the closing fade, the viewer. Every
// time the run must end cleanly: exit status 128 + the signal's number (130,
// 143), "interrupted by" the signal on standard error and no sanitizer report, and the files it was
// writing complete (the WAV header's sizes match the file, the last frame's PNG is whole).
//
// The moments are frame numbers. A first run in-process, with the same key
// script, tells which frames belong to which part. The binary then writes
// PNG frames from the chosen frame on; the test sends the signal as soon as
// the chosen frame's file appears, and the last frame written tells where
// the run really stopped. The binary writes only regular files, so nothing
// can hold it at the moment: on a loaded machine the test may get to send
// the signal late and the run may have gone on into the next part. Such a
// run still has to end cleanly; it is checked like any other, and the part
// is tried again at another moment (at most three times) so that every
// part is interrupted at least once.
// The moments come from a fixed seed, printed; VELLUMAR_INTERRUPT_SEED
// chooses another.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/options.h"
#include "host/session.h"
#include "music/music_player.h"
#include "pc/console.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/vga.h"
#include "program/program.h"
#include "viewer/scroller.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The show with a key at 20 s (the line loop ends after its line, then the
// fade), PgDn in the viewer, Esc well after the last moment we pick.
constexpr const char* kKeys = "20:space,35:pgdn,60:esc";
constexpr double kTimeLimit = 90;

enum class Part { kOther, kTitle, kLineLoop, kFade, kViewer };
const char* Name(Part p) {
  switch (p) {
    case Part::kTitle:
      return "title";
    case Part::kLineLoop:
      return "line loop";
    case Part::kFade:
      return "fade";
    case Part::kViewer:
      return "viewer";
    default:
      return "other";
  }
}

// Which part of the show each displayed frame belongs to.
class PartWatcher : public pc::FrameSink {
 public:
  explicit PartWatcher(Program& p) : p_(p) {}
  void OnFrame(const pc::Frame& frame) override {
    pc::Machine& m = p_.pc;
    Part part = Part::kOther;
    const bool music = m.GetVector(0x1C) == music::kTickRoutine;
    if (m.GetVector(9) == viewer::kKeyboardHandlerAddress) {
      part = Part::kViewer;
    } else if (m.vga().mode() == pc::Vga::kMode13h && frame.kind == pc::Frame::Kind::kGraphics) {
      // The closing wipe blacks the screen from the top edge down; the
      // plasma of the line loop never has colour 0 in row 0.
      const std::uint8_t* row0 = m.mem().At(pc::seg::kVgaGraphics, 0);
      bool black = true;
      for (int x = 0; x < 320; ++x) black = black && row0[x] == 0;
      if (!music) {
        part = Part::kTitle;
      } else {
        part = black ? Part::kFade : Part::kLineLoop;
      }
    }
    parts[frame.number] = part;
  }
  std::map<std::uint64_t, Part> parts;

 private:
  Program& p_;
};

struct Span {
  std::uint64_t first = UINT64_MAX, last = 0;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24);
}

class Interruption : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vellumar-interrupt-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::copy_file(fs::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo", dir_ / "vellumar.nfo");
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  // The parts of the show, frame by frame, from a run in-process.
  std::map<Part, Span> MapTheShow() {
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    Options o;
    o.keys = kKeys;
    o.timeLimit = kTimeLimit;
    Session session(o);
    session.machine().rt().console().SetMirror(nullptr, false);
    PartWatcher watcher(session.program());
    session.machine().vga().SetFrameSink(&watcher);
    session.Run();
    session.machine().vga().SetFrameSink(nullptr);
    fs::current_path(old);
    // Each part's first unbroken run of frames (the title's test for "no
    // music yet" also holds after the music has stopped, at the very end).
    std::map<Part, Span> spans;
    std::set<Part> closed;
    std::optional<Part> previous;
    for (const auto& [frame, part] : watcher.parts) {
      if (previous && part != *previous) closed.insert(*previous);
      if (closed.count(part) == 0) {
        Span& s = spans[part];
        s.first = std::min(s.first, frame);
        s.last = frame;
      }
      previous = part;
    }
    parts_ = watcher.parts;
    return spans;
  }

  fs::path dir_;
  std::map<std::uint64_t, Part> parts_;
};

TEST_F(Interruption, ASignalAtAnyMomentEndsTheRunCleanly) {
  const std::map<Part, Span> spans = MapTheShow();
  for (const Part p : {Part::kTitle, Part::kLineLoop, Part::kFade, Part::kViewer}) {
    ASSERT_TRUE(spans.count(p)) << Name(p) << " never shown";
    std::printf("%-9s frames %llu ... %llu\n", Name(p),
                static_cast<unsigned long long>(spans.at(p).first),
                static_cast<unsigned long long>(spans.at(p).last));
  }

  std::uint32_t seed = 20261224;
  if (const char* s = std::getenv("VELLUMAR_INTERRUPT_SEED")) seed = std::strtoul(s, nullptr, 10);
  std::printf("VELLUMAR_INTERRUPT_SEED=%u\n", seed);
  std::mt19937 rng(seed);

  int run = 0;
  for (const Part part : {Part::kTitle, Part::kLineLoop, Part::kFade, Part::kViewer}) {
    for (const int sig : {SIGINT, SIGTERM}) {
      for (int attempt = 1;; ++attempt) {
        const Span s = spans.at(part);
        // Room after the moment for the few frames the binary may still show
        // before it sees the signal.
        const std::uint64_t room = 10;
        ASSERT_GT(s.last - s.first, 2 * room) << Name(part);
        const std::uint64_t at =
            std::uniform_int_distribution<std::uint64_t>(s.first, s.last - room)(rng);
        SCOPED_TRACE(std::string(Name(part)) + ", " + strsignal(sig) + " at frame " +
                     std::to_string(at) + ", seed " + std::to_string(seed));

        const fs::path frames = dir_ / ("frames-" + std::to_string(run));
        const fs::path wav = dir_ / ("sound-" + std::to_string(run) + ".wav");
        const fs::path err = dir_ / ("stderr-" + std::to_string(run) + ".txt");
        ++run;
        const std::string range = std::to_string(at) + ":" + std::to_string(at + 100000);
        std::vector<std::string> args{VELLUMAR_BINARY, "--headless", "--keys",   kKeys,
                                      "--time-limit",  "90",         "--frames", frames.string(),
                                      "--frame-range", range,        "--wav",    wav.string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char first[32];
        std::snprintf(first, sizeof first, "%06llu.png", static_cast<unsigned long long>(at));
        fs::create_directory(frames);
        std::fflush(stdout);  // or the child writes our buffered lines once more
        const pid_t pid = fork();
        if (pid == 0) {
          if (chdir(dir_.c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
              !freopen(err.c_str(), "w", stderr))
            _exit(120);
          execv(argv[0], argv.data());
          _exit(121);
        }
        ASSERT_GT(pid, 0);
        int ws = 0;
        bool ended = false;
        while (!fs::exists(frames / first)) {
          if (waitpid(pid, &ws, WNOHANG) == pid) {
            ended = true;
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_FALSE(ended) << "the run ended before the moment";
        kill(pid, sig);
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);

        ASSERT_TRUE(WIFEXITED(ws)) << "killed by signal " << (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
        EXPECT_EQ(WEXITSTATUS(ws), 128 + sig);
        const std::string errors = ReadFile(err);
        EXPECT_NE(errors.find(sig == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;

        // Where it stopped: the last frame written.
        std::uint64_t lastFrame = 0;
        for (const auto& e : fs::directory_iterator(frames))
          lastFrame = std::max<std::uint64_t>(lastFrame, std::stoull(e.path().stem().string()));
        std::printf("%-9s %-7s at frame %llu: stopped %llu frames later\n", Name(part),
                    sig == SIGINT ? "SIGINT" : "SIGTERM", static_cast<unsigned long long>(at),
                    static_cast<unsigned long long>(lastFrame - at));
        char lastName[32];
        std::snprintf(lastName, sizeof lastName, "%06llu.png",
                      static_cast<unsigned long long>(lastFrame));
        const std::string png = ReadFile(frames / lastName);
        ASSERT_GE(png.size(), 20u);
        EXPECT_EQ(png.compare(png.size() - 8, 4, "IEND"), 0) << "the last PNG is cut short";

        // The sound up to the stop, with a header that says so.
        const std::string w = ReadFile(wav);
        ASSERT_GE(w.size(), 44u);
        EXPECT_EQ(w.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(Le32(w, 4), w.size() - 8);
        EXPECT_EQ(w.compare(36, 4, "data"), 0);
        EXPECT_EQ(Le32(w, 40), w.size() - 44);
        EXPECT_EQ((w.size() - 44) % 4, 0u) << "whole stereo frames";
        // 48,000 frames of 4 bytes a second of virtual time, up to the stop.
        const double seconds = static_cast<double>(w.size() - 44) / (48000.0 * 4);
        const double stopAt = static_cast<double>(lastFrame) / 70.086;
        EXPECT_NEAR(seconds, stopAt, 0.1);

        // The run ended cleanly wherever it was; did it stop in the part?
        if (parts_[lastFrame] == part) break;
        if (attempt == 3) {
          ADD_FAILURE() << "stopped at frame " << lastFrame << ", past the part, three times";
          break;
        }
        std::printf("%-9s went on into the next part; once more at another moment\n", Name(part));
      }
    }
  }
}

}  // namespace
}  // namespace host
