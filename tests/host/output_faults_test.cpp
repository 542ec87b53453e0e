// The files a run writes, under the faults of the world around it: standard
// streams closed at start, write errors, signals of every kind, outputs
// that are not regular files. Every case runs the binary as a shell would
// and looks at what it left: its status and message, and whether each file
// is whole (a WAV whose header matches its size, a hash file of hash lines
// only) or gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/binary_run.h"
#include "support/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::BinaryArgs;
using testing_support::BinaryResult;
using testing_support::ReadWholeFile;
using testing_support::RunBinary;
using testing_support::StartBinary;
using testing_support::Stream;
using testing_support::WaitBinary;
using testing_support::WaitUntil;
using testing_support::WavProblem;

// Empty when `text` is lines of "NNNNNN hhhhhhhhhhhhhhhh" and nothing else.
std::string HashFileProblem(const std::string& text) {
  static const std::regex line("[0-9]{6} [0-9a-f]{16}");
  std::istringstream in(text);
  std::string l;
  int n = 0;
  while (std::getline(in, l)) {
    if (!std::regex_match(l, line)) return "line " + std::to_string(n + 1) + " is \"" + l + "\"";
    ++n;
  }
  if (!text.empty() && text.back() != '\n') return "the last line is cut short";
  return {};
}

// The length in seconds of the video file, as its container says (0 when it
// does not open: an MP4 without its index does not).
double VideoDuration(const fs::path& p) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, p.c_str(), nullptr, nullptr) != 0) return 0;
  double seconds = 0;
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->duration > 0)
    seconds = static_cast<double>(fmt->duration) / AV_TIME_BASE;
  avformat_close_input(&fmt);
  return seconds;
}

class OutputFaults : public ::testing::Test {
 protected:
  // What a failed run left stays for a look.
  void TearDown() override {
    if (HasFailure()) folder_.Keep();
  }
  BinaryArgs Args(std::vector<std::string> args) {
    args.insert(args.begin(), "--headless");
    return BinaryArgs{dir_, args};
  }
  testing_support::ScratchFolder folder_{true};
  const fs::path dir_ = folder_.path();
};

// A standard stream closed at start: the files the run opens get the lowest
// free descriptors, and without care the console copy ("/#" makes the music
// player name itself) and the time-limit message would land in them.
TEST_F(OutputFaults, ClosedStandardStreamsNeverMixIntoTheFiles) {
  const struct {
    const char* name;
    Stream in, out, err;
  } cases[] = {
      {"stdin closed", Stream::kClosed, Stream::kFile, Stream::kFile},
      {"stdout closed", Stream::kDevNull, Stream::kClosed, Stream::kFile},
      {"stderr closed", Stream::kDevNull, Stream::kFile, Stream::kClosed},
      {"all three closed", Stream::kClosed, Stream::kClosed, Stream::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BinaryArgs a =
        Args({"--time-limit", "2", "--frame-hashes", "hashes.txt", "--wav", "sound.wav", "/#"});
    a.in = c.in;
    a.out = c.out;
    a.err = c.err;
    const BinaryResult r = RunBinary(a);
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_EQ(WavProblem(ReadWholeFile(dir_ / "sound.wav")), "");
    const std::string hashes = ReadWholeFile(dir_ / "hashes.txt");
    EXPECT_EQ(HashFileProblem(hashes), "");
    EXPECT_GT(hashes.size(), 100u);
    if (c.out == Stream::kFile) {
      EXPECT_NE(r.out.find("HSC"), std::string::npos) << r.out;
    }
    if (c.err == Stream::kFile) {
      EXPECT_NE(r.err.find("time limit"), std::string::npos) << r.err;
    }
  }
}

// A PNG file that ends with its IEND chunk.
bool WholePng(const fs::path& p) {
  const std::string b = ReadWholeFile(p);
  return b.size() > 20 && b.compare(0, 4, "\x89PNG") == 0 &&
         b.compare(b.size() - 8, 4, "IEND") == 0;
}

// The first write error of any output ends the run at once, with a message
// naming the file and the error and exit status 1 whatever the run's own
// status (here the time limit's 124) would have been; the output that failed
// is removed. A file size limit makes the writes to a regular file fail part
// way; /dev/full fails every write. (The WAV and the hash file used to go on
// to the time limit and exit 124.)
TEST_F(OutputFaults, AnyWriteErrorEndsTheRunWithStatus1AndLeavesNoPartialFile) {
  fs::create_symlink("/dev/full", dir_ / "full.wav");
  fs::create_symlink("/dev/full", dir_ / "full.txt");
  fs::create_symlink("/dev/full", dir_ / "full.mkv");
  const struct {
    std::vector<std::string> args;
    std::uint64_t sizeLimit;
    const char* file;  // the output that fails, as the message names it
    const char* why;
  } cases[] = {
      {{"--wav", "sound.wav"}, 100'000, "sound.wav", "File too large"},
      {{"--wav", "full.wav"}, 0, "full.wav", "No space left on device"},
      {{"--frame-hashes", "hashes.txt"}, 5'000, "hashes.txt", "File too large"},
      {{"--frame-hashes", "full.txt"}, 0, "full.txt", "No space left on device"},
      {{"--record", "video.mkv"}, 300'000, "video.mkv", "File too large"},
      {{"--record", "full.mkv"}, 0, "full.mkv", ""},
      {{"--frames", "frames"}, 20'000, "frames/", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    BinaryArgs a = Args({"--time-limit", "30"});
    a.args.insert(a.args.end(), c.args.begin(), c.args.end());
    a.fileSizeLimit = c.sizeLimit;
    const BinaryResult r = RunBinary(a);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("error writing ") + c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("time limit"), std::string::npos) << "the run went on: " << r.err;
    const fs::path out = dir_ / c.args[1];
    if (c.args[0] == "--frames") {
      // Every frame written before the error is whole; the one that failed is gone.
      int frames = 0;
      for (const auto& e : fs::directory_iterator(out)) {
        EXPECT_TRUE(WholePng(e.path())) << e.path();
        ++frames;
      }
      EXPECT_GT(frames, 0);
    } else if (!fs::is_symlink(out)) {
      EXPECT_FALSE(fs::exists(out)) << "the incomplete file is left";
    }
  }
}

// An output that cannot be created ends the run before it starts, and
// takes back the outputs created before it.
TEST_F(OutputFaults, AnOutputThatCannotBeCreatedLeavesNoOtherOutputBehind) {
  const BinaryResult r = RunBinary(Args({"--time-limit", "5", "--wav", "sound.wav",
                                         "--frame-hashes", "hashes.txt", "--record", "no/v.mp4"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write no/v.mp4"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "sound.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "hashes.txt"));
}

// Standard output full: the console copy is lost, so the run ends with a
// message and status 1, at once when it happens during the run ("/#" names
// the player at the start), and after the credits when they are what fails.
TEST_F(OutputFaults, StandardOutputThatCannotBeWrittenIsAnError) {
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"--time-limit", "30", "/#"}},
      {{"--keys", "12:space,18:pgdn,21:esc", "--time-limit", "40"}},
      {{"--help"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    BinaryArgs a = Args(c.args);
    a.out = Stream::kDevFull;
    const BinaryResult r = RunBinary(a);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("error writing standard output: No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("time limit"), std::string::npos) << r.err;
  }
}

// Every signal that ends a run (and a reader of standard output gone, which
// is SIGPIPE's case) finishes every file: exit status 128 + the signal's
// number and its name on standard error. (SIGHUP and SIGPIPE used to end the
// process at once, with a WAV whose header said 0 bytes and an MP4 without
// its index; SIGTERM exited 130.)
TEST_F(OutputFaults, EverySignalEndsTheRunWithItsStatusAndWholeFiles) {
  const struct {
    int sig;     // sent once the files have some seconds in them; 0: none
    Stream out;  // standard output
    int status;
    const char* says;
  } cases[] = {
      {SIGINT, Stream::kFile, 130, "interrupted by SIGINT"},
      {SIGTERM, Stream::kFile, 143, "interrupted by SIGTERM"},
      {SIGHUP, Stream::kFile, 129, "interrupted by SIGHUP"},
      {SIGPIPE, Stream::kFile, 141, "interrupted by SIGPIPE"},
      // "/#" writes the player's name at the start: the pipe's reader is gone.
      {0, Stream::kBrokenPipe, 141, "interrupted by SIGPIPE (standard output closed)"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string n = std::to_string(run++);
    const fs::path wav = dir_ / ("sound" + n + ".wav"), hashes = dir_ / ("hashes" + n + ".txt"),
                   video = dir_ / ("video" + n + ".mp4");
    BinaryArgs a = Args({"--time-limit", "600", "--wav", wav.string(), "--frame-hashes",
                         hashes.string(), "--record", video.string(), "/#"});
    a.out = c.out;
    const pid_t pid = StartBinary(a);
    if (c.sig != 0) {
      std::error_code ec;
      ASSERT_TRUE(WaitUntil(pid, [&] { return fs::file_size(wav, ec) > 400'000 && !ec; }))
          << "the run ended before the moment";
      kill(pid, c.sig);
    }
    const BinaryResult r = WaitBinary(pid, a);
    EXPECT_FALSE(r.signalled) << "ended by the signal itself";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(WavProblem(ReadWholeFile(wav)), "");
    EXPECT_EQ(HashFileProblem(ReadWholeFile(hashes)), "");
    EXPECT_GT(VideoDuration(video), 0.0) << "the MP4 does not play";
  }
}

// Nothing holds the run where a signal cannot end it. A signal only asks
// the emulator to stop at its next step, and the load of a huge one-line
// NFO (here 4 GB of a sparse file, read 128 bytes at a time) took no step
// for tens of seconds; an output that is a FIFO blocked its open for ever.
// The guards below are many times what a stop takes (a few ms, measured by
// bench/stop-latency.sh) and far below what the load alone takes.
TEST_F(OutputFaults, NothingHoldsTheRunWhereASignalCannotEndIt) {
  {
    // A signal during the viewer's first load.
    fs::remove(dir_ / "vellumar.nfo");
    const fs::path nfo = dir_ / "vellumar.nfo";
    { std::ofstream(nfo).put('x'); }
    fs::resize_file(nfo, 4'000'000'000);
    BinaryArgs a = Args({"--keys", "12:space", "--time-limit", "600", "--wav", "sound.wav"});
    const pid_t pid = StartBinary(a);
    const auto loading = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec) == nfo) return true;
      return false;
    };
    ASSERT_TRUE(WaitUntil(pid, loading)) << "the viewer never opened the NFO";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(loading()) << "the load ended before the signal: make the file larger";
    kill(pid, SIGTERM);
    const BinaryResult r = WaitBinary(pid, a, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find("interrupted by SIGTERM"), std::string::npos) << r.err;
    EXPECT_EQ(WavProblem(ReadWholeFile(dir_ / "sound.wav")), "");
  }
  {
    // A FIFO where a frame's PNG goes: nobody reads it, and the run ends
    // with the write error instead of waiting for a reader.
    fs::create_directory(dir_ / "frames");
    ASSERT_EQ(mkfifo((dir_ / "frames" / "000005.png").c_str(), 0666), 0);
    const BinaryResult r =
        RunBinary(Args({"--time-limit", "30", "--frames", "frames"}), std::chrono::seconds(60));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write frames/000005.png"), std::string::npos) << r.err;
  }
  {
    // A FIFO with a reader that never reads is refused as well.
    ASSERT_EQ(mkfifo((dir_ / "sound.fifo").c_str(), 0666), 0);
    const int reader = open((dir_ / "sound.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const BinaryResult r =
        RunBinary(Args({"--time-limit", "30", "--wav", "sound.fifo"}), std::chrono::seconds(60));
    close(reader);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("a FIFO"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace host
