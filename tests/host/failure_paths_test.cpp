// Every way the program can fail, end to end: the binary run headless on a
// machine that lacks something (an FM chip, a VGA, memory, a co-processor,
// the NFO file), each checked for its exact console text, its exit status
// and what it leaves behind (the video mode of the last frame shown, the
// sound file, the time the viewer's message stands). The read errors of the
// NFO file, which need a fault injected at the DOS file layer, and the
// viewer's own memory check, which the command line cannot reach, run the
// same program in-process through host::Session.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/particles.h"
#include "gfx/vga_layer.h"
#include "host/capture/video_encoder.h"
#include "host/cli/options.h"
#include "host/session.h"
#include "intro/graphics_startup.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/text_file.h"
#include "pc/vga.h"
#include "program/program.h"
#include "viewer/chunk_loader.h"
#include "viewer/scroller.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCredits =
    "Piece of shit code by Morwick/1999 for V.D.T.\n"
    "Thanks to Halvard/Quenyx for releasing that cool tutorials...\n"
    "and to HSC for the great FM player and music !\n";
constexpr const char* kNoVgaLine = "Sorry... you need a VGA to run this scroller...\n";
constexpr const char* kNoMemoryLine =
    "Ops... not enought memory :-(( Try to unload some programs...\n";

std::string RunErrorLine(int code, pc::FarPtr site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.\n", code, site.segment,
                site.offset);
  return line;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vellumar-failure-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_ / "vellumar.nfo", fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// --- The binary ----------------------------------------------------------------

struct BinaryRun {
  int status = -1;  // exit status; 128 + n after signal n
  std::string out, err;
};

constexpr uid_t kNobody = 65534;

// Runs the binary (the one built, unless `binary` names another) in `dir`
// with `args` (no shell), standard output and error into files there. With
// `asNobody` the child gives up root first. A child that cannot start the
// binary ends with status 123 and says why on standard error.
BinaryRun RunBinary(const fs::path& dir, const std::vector<std::string>& args,
                    bool asNobody = false, const fs::path& binary = VELLUMAR_BINARY) {
  std::vector<std::string> all{binary.string(), "--headless"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(122);
    execv(argv[0], argv.data());
    const std::string why = std::string("cannot run ") + argv[0] + ": " + std::strerror(errno);
    if (write(2, why.data(), why.size()) < 0) _exit(124);
    _exit(123);
  }
  BinaryRun r;
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) != pid) return r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

// The sanitizer build reports on standard error; such a report is a failure
// of whatever path the run took. (Lower case: the program's own
// "Runtime error" line goes to standard output.)
void ExpectNoSanitizerReport(const BinaryRun& r) {
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
}

// What the IHDR chunk of a frame PNG says: 320x200 indexed is mode 13h,
// 720x400 RGB the text mode.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int colourType = -1;
};

PngHeader ReadPngHeader(const fs::path& p) {
  const std::string b = ReadFile(p);
  PngHeader h;
  if (b.size() < 26 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
    return h;
  auto be32 = [&b](std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(b[at + 3])};
  };
  h.width = be32(16);
  h.height = be32(20);
  h.colourType = static_cast<std::uint8_t>(b[25]);
  return h;
}
constexpr int kPngIndexed = 3, kPngRgb = 2;

std::vector<fs::path> FramePngs(const fs::path& dir) {
  std::vector<fs::path> frames;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) frames.push_back(e.path());
  std::sort(frames.begin(), frames.end());
  return frames;
}

// What the host says at start when the folder has no NFO.
constexpr char kNoNfoNotice[] =
    "vellumar: there is no vellumar.nfo in the current folder, so the viewer will not open (the "
    "show ends with the credits); --nfo FILE names one\n";

// The stderr of a run that wrote frames (in a folder without an NFO): the
// host's notice that the viewer will not open, then its note of how many
// frames it wrote.
bool OnlyFrameNote(const std::string& err) {
  const std::string notice = kNoNfoNotice;
  if (err.compare(0, notice.size(), notice) != 0) return false;
  const std::string rest = err.substr(notice.size());
  return rest.rfind("vellumar: wrote ", 0) == 0 && std::count(rest.begin(), rest.end(), '\n') == 1;
}

class FailurePaths : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(FailurePaths, WithoutAnFmChipTheMessageEndsTheProgramInTextMode) {
  const BinaryRun r = RunBinary(
      dir_.path(), {"--no-fm", "--frames", "frames", "--wav", "sound.wav", "--time-limit", "30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Ops... No Sound Card detected -> NO INTRO !!!\n"
            "\n"
            "PS: If you have a Sound Card and are getting this message, check\n"
            "    your BLASTER variable.\n");
  EXPECT_TRUE(OnlyFrameNote(r.err)) << r.err;
  ExpectNoSanitizerReport(r);
  // Nothing else happened: the screen never left text mode...
  const auto frames = FramePngs(dir_.path() / "frames");
  for (const fs::path& f : frames) {
    const PngHeader h = ReadPngHeader(f);
    EXPECT_TRUE(h.width == 720 && h.height == 400 && h.colourType == kPngRgb) << f;
  }
  // ...and no sound was made: a complete WAV file of no samples.
  const std::string wav = ReadFile(dir_.path() / "sound.wav");
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(std::string(wav.data() + 40, 4), std::string(4, '\0')) << "data size";
}

TEST_F(FailurePaths, WithoutACoprocessorTheRunTimeStopsAtStartUp) {
  const BinaryRun r =
      RunBinary(dir_.path(), {"--no-fpu", "--frames", "frames", "--time-limit", "30"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Numeric co-processor required\n");
  ExpectNoSanitizerReport(r);
  for (const fs::path& f : FramePngs(dir_.path() / "frames"))
    EXPECT_EQ(ReadPngHeader(f).colourType, kPngRgb) << f << ": the intro must not have started";
}

// The heap of a machine with --memory KB is KB * 1024 bytes (a multiple of
// 16, so its first block starts on a paragraph) and hands out blocks in
// 8-byte granules, first fit from the bottom. The graphics part takes, in
// this order and never giving one back before the shutdown: the work page,
// the text page, the particle pool. A block fails when the heap is smaller
// than the sum of it and the blocks before it; the largest such KB is the
// one to test, and one KB more gets past that block.
constexpr std::uint32_t Granules(std::uint32_t bytes) {
  return (bytes + pc::Heap::kGranule - 1) / pc::Heap::kGranule * pc::Heap::kGranule;
}
constexpr std::uint32_t kWorkPageNeed = Granules(gfx::kPageBytes);
constexpr std::uint32_t kTextPageNeed = kWorkPageNeed + Granules(gfx::kPageBytes);
constexpr std::uint32_t kPoolNeed = kTextPageNeed + Granules(gfx::kParticlePoolBytes);
constexpr std::uint32_t LargestFailingKB(std::uint32_t need) {
  return (need + 1023) / 1024 - 1;
}
static_assert(kPoolNeed == 64000 + 64000 + 65520);
static_assert(LargestFailingKB(kWorkPageNeed) == 62);   // 63,488 < 64,000 <= 64,512
static_assert(LargestFailingKB(kTextPageNeed) == 124);  // 126,976 < 128,000 = 125 KB
static_assert(LargestFailingKB(kPoolNeed) == 188);      // 192,512 < 193,520 <= 193,536
constexpr std::uint32_t kLeastWorkingKB = LargestFailingKB(kPoolNeed) + 1;

TEST_F(FailurePaths, EachBlockOfTheGraphicsPartFailsWithItsOwnRunTimeError) {
  const struct {
    const char* block;
    std::uint32_t kb;
    pc::FarPtr site;
  } cases[] = {
      {"work page", LargestFailingKB(kWorkPageNeed), gfx::kAllocWorkPageSite},
      {"text page", LargestFailingKB(kTextPageNeed), intro::kTextPageAllocSite},
      {"particle pool", LargestFailingKB(kPoolNeed), gfx::kParticlePoolAllocSite},
  };
  std::set<std::string> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const fs::path frames = dir_.path() / c.block;
    const BinaryRun r = RunBinary(dir_.path(), {"--memory", std::to_string(c.kb), "--frames",
                                                frames.string(), "--time-limit", "30"});
    EXPECT_EQ(r.status, 203);
    EXPECT_EQ(r.out, RunErrorLine(203, c.site));
    EXPECT_TRUE(OnlyFrameNote(r.err)) << r.err;
    ExpectNoSanitizerReport(r);
    lines.insert(r.out);
    // The error comes after the switch to mode 13h: the last picture shown
    // is a graphics frame (the black screen of the start-up).
    const auto shown = FramePngs(frames);
    ASSERT_FALSE(shown.empty());
    const PngHeader last = ReadPngHeader(shown.back());
    EXPECT_TRUE(last.width == 320 && last.height == 200 && last.colourType == kPngIndexed)
        << shown.back();
  }
  EXPECT_EQ(lines.size(), 3u) << "each block names its own failing place";
}

// With the least memory that gets through the graphics part the whole show
// runs, the viewer included: its check (largest free block >= 65,535) cannot
// fail after the intro, because the shutdown gives the two pages back and
// they join into one free block of 128,000 bytes at the bottom of the heap.
// (The viewer's message is reached in-process below, with a heap that
// something else has cut up.)
TEST_F(FailurePaths, TheLeastWorkingMemoryRunsTheViewerToo) {
  static_assert(2 * Granules(gfx::kPageBytes) >= 65535);
  {
    std::ofstream nfo(dir_.path() / "vellumar.nfo", std::ios::binary);
    nfo << "ONE LINE\r\n";
  }
  const BinaryRun r = RunBinary(dir_.path(), {"--memory", std::to_string(kLeastWorkingKB), "--keys",
                                              "1:space,12:esc", "--time-limit", "60"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kCredits);
  ExpectNoSanitizerReport(r);
}

// The frames of a run, one hash each, in order.
std::vector<std::string> ReadFrameHashes(const fs::path& p) {
  std::vector<std::string> hashes;
  std::ifstream in(p);
  std::string number, hash;
  while (in >> number >> hash) hashes.push_back(hash);
  return hashes;
}

TEST_F(FailurePaths, WithoutAVgaTheIntroRunsAndTheViewerMessageStandsFiveSeconds) {
  // Without the end screen, which would follow the message (its own test
  // is in end_screen_test.cpp).
  const BinaryRun r =
      RunBinary(dir_.path(), {"--no-vga", "--keys", "1:space", "--frame-hashes", "frames.txt",
                              "--time-limit", "60", "--no-end-screen"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kNoVgaLine) + kCredits);
  EXPECT_EQ(r.err, kNoNfoNotice);
  ExpectNoSanitizerReport(r);
  // The message screen is the last thing shown: the program ends right after
  // the credits. It is one picture with the cursor blinking over it, so it is
  // the tail of the run made of two alternating hashes; 5000 ms of virtual
  // time at 70.086 frames a second are 350.4 frames.
  const auto hashes = ReadFrameHashes(dir_.path() / "frames.txt");
  ASSERT_GT(hashes.size(), 400u);
  std::set<std::string> seen;
  std::size_t tail = 0;
  for (auto it = hashes.rbegin(); it != hashes.rend(); ++it, ++tail) {
    if (seen.size() == 2 && seen.count(*it) == 0) break;
    seen.insert(*it);
  }
  EXPECT_EQ(seen.size(), 2u) << "the cursor blinks over the message";
  EXPECT_GE(tail, 350u);
  EXPECT_LE(tail, 351u);
  // Before it, the intro ran: far more pictures than the message.
  EXPECT_GT(hashes.size() - tail, 300u);
}

// The program and its encoder module copied into `dir`, for a run as
// nobody: the build may lie where nobody cannot enter (a checkout in root's
// home folder). The folder is opened to everyone.
fs::path CopyProgramFor(const fs::path& dir) {
  const fs::path program = dir / "program";
  fs::create_directory(program);
  const fs::path built(VELLUMAR_BINARY);
  fs::copy_file(built, program / built.filename());
  std::error_code ec;
  fs::copy_file(built.parent_path() / kEncoderModule, program / kEncoderModule, ec);
  for (const fs::path& p : {dir, program, program / built.filename()})
    fs::permissions(p, fs::perms::all, ec);
  return program / built.filename();
}

// The viewer returns without a word when it cannot open its file, and the
// credits follow; the host says at start, where it can tell, that the viewer
// will not open.
TEST_F(FailurePaths, AnNfoThatCannotBeOpenedLeavesOnlyTheCredits) {
  const std::string inFolder =
      "vellumar: vellumar.nfo in the current folder is a folder or a link that leads out of it, "
      "so the viewer will not open (the show ends with the credits); --nfo FILE names one\n";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool asNobody;
    std::string err = "";
  } cases[] = {
      {"no file", [](const fs::path&) {}, false, kNoNfoNotice},
      {"a directory", [](const fs::path& nfo) { fs::create_directory(nfo); }, false, inFolder},
      {"a file without read permission",
       [](const fs::path& nfo) {
         std::ofstream(nfo) << "SECRET\r\n";
         fs::permissions(nfo, fs::perms::none);
       },
       // Root reads any file: the run gives root up first.
       geteuid() == 0},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir.path() / "vellumar.nfo");
    const fs::path binary = c.asNobody ? CopyProgramFor(dir.path()) : fs::path(VELLUMAR_BINARY);
    if (c.asNobody) {
      // A temporary folder mounted without execution cannot serve: that case
      // is left out, and says so.
      const BinaryRun probe = RunBinary(dir.path(), {"--version"}, true, binary);
      if (probe.status == 123) {
        skipped += std::string(c.what) + " (" + probe.err + ")";
        continue;
      }
    }
    const BinaryRun r =
        RunBinary(dir.path(), {"--keys", "1:space", "--time-limit", "60"}, c.asNobody, binary);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kCredits);
    EXPECT_EQ(r.err, c.err);
    ExpectNoSanitizerReport(r);
  }
  if (!skipped.empty()) GTEST_SKIP() << "not run as nobody: " << skipped;
}

// --- In-process ------------------------------------------------------------------

// The program on a fresh machine in a directory of its own (the DOS layer
// resolves names in the current directory), its console mirrored to a file
// as to a terminal, so that the colour codes show.
struct SessionRun {
  int status = -1;
  std::string console;
};

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_); }

  // `before` sees the machine and the program after they are built and
  // before the program starts; `after` after it ended.
  SessionRun Run(const Options& o, const std::function<void(Session&)>& before,
                 const std::function<void(Session&)>& after) {
    Session session(o);
    std::FILE* mirror = std::tmpfile();
    session.machine().rt().console().SetMirror(mirror, true);
    if (before) before(session);
    SessionRun r;
    r.status = session.Run();
    session.machine().rt().console().SetMirror(nullptr, false);
    std::fflush(mirror);
    std::rewind(mirror);
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, mirror)) > 0) r.console.append(buf, n);
    std::fclose(mirror);
    if (after) after(session);
    return r;
  }

  TempDir dir_;
  fs::path old_;
};

// The mirror without its colour codes.
std::string Plain(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      i = s.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The host's terminal is never left in a colour: every colour code the
// mirror sent is followed, at the end, by a reset.
void ExpectTerminalInOrder(const std::string& console) {
  const auto lastCode = console.rfind('\x1b');
  if (lastCode == std::string::npos) return;
  EXPECT_EQ(console.compare(lastCode, 4, "\x1b[0m"), 0) << "the last colour code is no reset";
}

// Calls `fn` every `period` of virtual time while the machine runs; it must
// outlive the machine's run (the machine drops the pending call when it goes).
class Ticker {
 public:
  Ticker(pc::Time period, std::function<void(pc::Machine&)> fn)
      : period_(period), fn_(std::move(fn)) {}
  void Start(pc::Machine& m) {
    m_ = &m;
    Next();
  }

 private:
  void Next() {
    m_->clock().Schedule(m_->Now() + period_, [this] {
      fn_(*m_);
      Next();
    });
  }
  pc::Time period_;
  std::function<void(pc::Machine&)> fn_;
  pc::Machine* m_ = nullptr;
};

// A text of `lines` lines of 126 characters and CR LF: 128 bytes each, so
// that the reader's 128-byte buffer always runs out at a line end and a
// fault at any offset shows at the end-of-text test before the line.
void WriteFixedLines(const fs::path& p, int lines) {
  std::ofstream out(p, std::ios::binary);
  for (int i = 0; i < lines; ++i) {
    std::string line(126, static_cast<char>('A' + i % 26));
    out << line << "\r\n";
  }
}
constexpr int kFixedLineBytes = 128;
static_assert(kFixedLineBytes == pc::TextRec::kBufSize);

// A read that fails in the middle of the file ends the program with the
// run-time error of the DOS code, whether it comes with the first chunk
// (before the viewer takes the keyboard) or at a chunk switch (while its
// handler owns INT 09h): the BIOS keyboard routine is back either way.
TEST_F(InProcess, AReadErrorEndsTheProgramWithItsCodeAndGivesTheKeyboardBack) {
  WriteFixedLines(dir_.path() / "vellumar.nfo", 400);
  const struct {
    const char* where;
    std::int64_t offset;
    std::uint16_t code;
    const char* keys;
  } cases[] = {
      // Line 65 of the first chunk, read while the viewer opens.
      {"first chunk", 64 * kFixedLineBytes + 5, 30, "1:space"},
      // Line 235: past the first chunk (lines 1..200 and the end test at
      // line 201), read when PgDn reaches the switch to chunk 2.
      {"chunk switch", 234 * kFixedLineBytes, 30, "1:space,9:pgdn"},
      // Another DOS code comes out as it is.
      {"chunk switch, code 5", 300 * kFixedLineBytes + 127, 5, "1:space,9:pgdn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Options o;
    o.keys = c.keys;
    o.timeLimit = 120;
    o.machine.readFaultOffset = c.offset;
    o.machine.readFaultCode = c.code;
    bool handlerWasInstalled = false;
    Ticker watch(pc::Millis(14), [&handlerWasInstalled](pc::Machine& m) {
      if (m.GetVector(9) == viewer::kKeyboardHandlerAddress) handlerWasInstalled = true;
    });
    const SessionRun r = Run(
        o, [&](Session& s) { watch.Start(s.machine()); },
        [&](Session& s) {
          EXPECT_EQ(s.machine().GetVector(9), pc::code::kBiosKeyboard);
          EXPECT_EQ(s.machine().dos().openFiles(), 0) << "DOS closes the file at the end";
        });
    EXPECT_EQ(r.status, c.code);
    EXPECT_EQ(Plain(r.console), RunErrorLine(c.code, viewer::kEofCheckSite));
    ExpectTerminalInOrder(r.console);
    EXPECT_EQ(handlerWasInstalled, std::string(c.where) != "first chunk");
  }
}

// The viewer's three ways of not opening, and what each leaves: the keyboard
// vector and rate untouched, and the text buffer taken only once the memory
// check has passed. (The video mode is 3 in every case: the intro's shutdown
// set it before the viewer ran.)
TEST_F(InProcess, TheViewerThatCannotOpenLeavesWhatItsFailureSays) {
  // A heap of 253 KB cut by two or three 8-byte blocks of someone else's, so
  // that the two pages and the pool fit exactly into the holes and the rest:
  //   64,000 free | 8 | 64,000 free | 8 | 65,520 + `rest` free [| 8]
  // After the shutdown the pages' holes stay apart (64,000 each) and the
  // largest free block is `rest`: 65,528 is the largest below the viewer's
  // 65,535 that 8-byte granules allow, 65,536 the smallest above.
  constexpr std::uint32_t kCutKB = 253;
  auto cutHeap = [](std::uint32_t rest, bool closeRest) {
    return [rest, closeRest](Session& s) {
      pc::Heap& h = s.machine().rt().heap();
      ASSERT_EQ(h.size(), kCutKB * 1024);
      ASSERT_EQ(h.size(), 2 * 64000 + 2 * 8 + 65520 + rest + (closeRest ? 8 : 0));
      const auto a = h.TryGetMem(64000);
      ASSERT_TRUE(h.TryGetMem(8));
      const auto b = h.TryGetMem(64000);
      ASSERT_TRUE(h.TryGetMem(8));
      const auto c = h.TryGetMem(65520 + rest);
      if (closeRest) {
        ASSERT_TRUE(h.TryGetMem(8));
      }
      ASSERT_TRUE(a && b && c);
      h.FreeMem(*a, 64000, {});
      h.FreeMem(*b, 64000, {});
      h.FreeMem(*c, 65520 + rest, {});
    };
  };
  const struct {
    const char* what;
    bool vga;
    std::function<void(Session&)> cut;
    bool file;
    std::string console;
    std::uint32_t bufferTaken;  // bytes of heap the viewer holds at the end
  } cases[] = {
      {"no VGA", false, nullptr, true, kNoVgaLine, 0},
      {"largest block 65,528", true, cutHeap(65528, true), true, kNoMemoryLine, 0},
      {"largest block 65,536, no file", true, cutHeap(65536, false), false, "",
       viewer::kTextBufferBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path nfo = dir_.path() / "vellumar.nfo";
    if (c.file) {
      std::ofstream(nfo, std::ios::binary) << "TEXT\r\n";
    } else {
      fs::remove(nfo);
    }
    Options o;
    o.keys = "1:space";
    o.timeLimit = 60;
    o.machine.vga = c.vga;
    if (c.cut) o.machine.memoryKB = kCutKB;
    std::uint32_t freeAfterShutdown = 0;
    const SessionRun r = Run(
        o,
        [&](Session& s) {
          if (c.cut) c.cut(s);
          // The shutdown gives the pages back: all but the pool stays free.
          freeAfterShutdown = s.machine().rt().heap().MemAvail() - gfx::kParticlePoolBytes;
        },
        [&](Session& s) {
          pc::Machine& m = s.machine();
          EXPECT_EQ(m.GetVector(9), pc::code::kBiosKeyboard);
          EXPECT_EQ(m.keyboard().typematicDelay(), pc::Millis(500)) << "rate untouched";
          EXPECT_EQ(freeAfterShutdown - m.rt().heap().MemAvail(), c.bufferTaken);
          EXPECT_EQ(m.vga().mode(), pc::Vga::kModeText);
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Plain(r.console), c.console + kCredits);
    ExpectTerminalInOrder(r.console);
  }
}

}  // namespace
}  // namespace host
