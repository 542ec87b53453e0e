// The command line through the binary: what it refuses before the run
// (exit status 2 and a message that names the option), and that what it
// accepts means what it says.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "support/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::BinaryArgs;
using testing_support::BinaryResult;
using testing_support::RunBinary;

class CommandLine : public ::testing::Test {
 protected:
  BinaryResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--headless");
    return RunBinary(BinaryArgs{dir_, args});
  }
  testing_support::ScratchFolder folder_{true};
  const fs::path dir_ = folder_.path();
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

// An output that is the NFO the program reads, or another output, is refused
// before the run with both named (--wav vellumar.nfo overwrote the NFO, and
// the viewer showed "RIFF$WAVEfmt"; --wav x --frame-hashes x interleaved
// both into one file; status 0). So is an output that is not a regular file
// (a FIFO without a reader blocked the open for ever, deaf to signals). The
// NFO is untouched every time.
TEST_F(CommandLine, OutputsNeverOverwriteTheNfoOrEachOther) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("vellumar.nfo", dir_ / "nfo.mp4");
  { std::ofstream(dir_ / "a.wav") << "x"; }
  fs::create_hard_link(dir_ / "a.wav", dir_ / "b.txt");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
  const std::string nfo = testing_support::ReadWholeFile(dir_ / "vellumar.nfo");
  const struct {
    std::vector<std::string> args;
    std::vector<const char*> names;  // what the message must name
  } cases[] = {
      {{"--wav", "vellumar.nfo"}, {"--wav", "the NFO file"}},
      {{"--frame-hashes", "VELLUMAR.NFO"}, {"--frame-hashes", "the NFO file"}},
      {{"--frame-hashes", "folder/../vellumar.nfo"}, {"--frame-hashes", "the NFO file"}},
      {{"--record", "nfo.mp4"}, {"--record", "the NFO file"}},
      {{"--wav", "x", "--frame-hashes", "x"}, {"--wav", "--frame-hashes"}},
      {{"--wav", "x", "--frame-hashes", "./folder/../x"}, {"--wav", "--frame-hashes"}},
      {{"--wav", "a.wav", "--frame-hashes", "b.txt"}, {"--wav", "--frame-hashes"}},
      {{"--frames", "out", "--wav", "out"}, {"--frames", "--wav"}},
      {{"--record", "v.mkv", "--frame-hashes", "v.mkv"}, {"--record", "--frame-hashes"}},
      {{"--wav", "fifo"}, {"--wav", "a FIFO"}},
      {{"--frame-hashes", "folder"}, {"--frame-hashes", "a directory"}},
      {{"--wav", "/dev/zero"}, {"--wav", "a device"}},
      {{"--frames", "a.wav"}, {"--frames", "a directory"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const BinaryResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    for (const char* name : c.names) EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::ReadWholeFile(dir_ / "vellumar.nfo"), nfo);
    EXPECT_FALSE(fs::exists(dir_ / "x"));
  }
  // Without an NFO, an output by its name would become the NFO.
  fs::remove(dir_ / "vellumar.nfo");
  BinaryResult r = Run({"--wav", "Vellumar.Nfo"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "Vellumar.Nfo"));
  // Devices that take every write at once may serve several outputs.
  r = Run({"--time-limit", "1", "--wav", "/dev/null", "--frame-hashes", "/dev/null"});
  EXPECT_EQ(r.status, 124) << r.err;
}

// Settings that do nothing, or are not understood, are errors rather than
// silently ignored: --frame-range without --frames, and a VELLUMAR_* value
// the program does not know (before, any VELLUMAR_AV_REPORT at all meant
// on), and the window's settings outside what they take.
TEST_F(CommandLine, SettingsThatWouldBeIgnoredAreErrors) {
  const struct {
    std::vector<std::string> args;
    const char* variable;  // set to `value` for the run; null: none
    const char* value;
    const char* says;
  } cases[] = {
      {{"--frame-range", "0:10"}, nullptr, nullptr, "--frames"},
      {{}, "VELLUMAR_AV_REPORT", "yes", "VELLUMAR_AV_REPORT wants 1 or 0"},
      {{"--scaling", "smooth"}, nullptr, nullptr, "--scaling wants sharp, integer or nearest"},
      {{"--scaling", "Sharp"}, nullptr, nullptr, "--scaling wants sharp, integer or nearest"},
      {{"--vsync", "yes"}, nullptr, nullptr, "--vsync wants on or off"},
      {{"--volume", "101"}, nullptr, nullptr, "--volume wants a whole number from 0 to 100"},
      {{"--volume", "-1"}, nullptr, nullptr, "--volume wants a whole number from 0 to 100"},
      {{"--volume", "50%"}, nullptr, nullptr, "--volume wants a whole number from 0 to 100"},
      {{"--renderer", "opengl"}, nullptr, nullptr, "--renderer wants auto, accelerated or"},
      {{"--record-format", "avi"}, nullptr, nullptr, "--record-format wants mp4 or mkv"},
      {{"--record-format", ".mkv"}, nullptr, nullptr, "--record-format wants mp4 or mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--time-limit", "1"});
    if (c.variable != nullptr) setenv(c.variable, c.value, 1);
    const BinaryResult r = Run(args);
    if (c.variable != nullptr) unsetenv(c.variable);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // The values they take.
  for (const char* report : {"1", "0", ""}) {
    setenv("VELLUMAR_AV_REPORT", report, 1);
    const BinaryResult r = Run({"--time-limit", "0.5", "--frames", "f", "--frame-range", "0:3",
                                "--scaling", "nearest", "--vsync", "off", "--volume", "0",
                                "--renderer", "software", "--record-format", "mkv"});
    unsetenv("VELLUMAR_AV_REPORT");
    EXPECT_EQ(r.status, 124) << report << ": " << r.err;
  }
}

// The short forms of help and version are the host's; before, -h went to
// the program and the show ran silently.
TEST_F(CommandLine, ShortHelpAndVersionAreTheHosts) {
  const struct {
    const char* flag;
    const char* says;
  } cases[] = {{"-h", "Usage: vellumar"}, {"-?", "Usage: vellumar"}, {"-V", "vellumar "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    const BinaryResult r = Run({c.flag});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
  }
  // After "--" they are the program's again: the show runs.
  const BinaryResult r = Run({"--time-limit", "0.5", "--", "-h"});
  EXPECT_EQ(r.status, 124) << r.err;
}

// --nfo names the file the viewer shows, wherever it lies and whatever its
// name: the same frames as that file as vellumar.nfo of the current folder.
// Without either, the host says at start that the viewer will not open.
TEST_F(CommandLine, TheNfoOptionNamesTheFileTheViewerShows) {
  const fs::path elsewhere = dir_ / "elsewhere", empty = dir_ / "empty";
  fs::create_directories(elsewhere);
  fs::create_directories(empty);
  {
    std::ofstream(elsewhere / "Mine.txt", std::ios::binary)
        << "Not the sample: a text of my own\r\nwith two lines.\r\n";
  }
  const std::vector<std::string> viewer = {"--headless",     "--keys",    "1:space,12:esc",
                                           "--time-limit",   "30",        "--no-end-screen",
                                           "--frame-hashes", "hashes.txt"};
  auto run = [&](const fs::path& where, std::vector<std::string> extra) {
    std::vector<std::string> args = viewer;
    args.insert(args.end(), extra.begin(), extra.end());
    const BinaryResult r = RunBinary(BinaryArgs{where, args});
    return std::make_pair(r, testing_support::ReadWholeFile(where / "hashes.txt"));
  };
  fs::create_directories(dir_ / "in-folder");
  fs::copy_file(elsewhere / "Mine.txt", dir_ / "in-folder" / "VELLUMAR.NFO");
  const auto [inFolder, inFolderHashes] = run(dir_ / "in-folder", {});
  const auto [named, namedHashes] = run(empty, {"--nfo", (elsewhere / "Mine.txt").string()});
  const auto [none, noneHashes] = run(empty, {});
  EXPECT_EQ(inFolder.status, 0) << inFolder.err;
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(inFolder.err, "");
  EXPECT_EQ(named.err, "");
  EXPECT_FALSE(namedHashes.empty());
  EXPECT_EQ(namedHashes, inFolderHashes) << "--nfo shows what the folder's NFO shows";
  EXPECT_NE(noneHashes, inFolderHashes);
  EXPECT_NE(none.err.find("no vellumar.nfo in the current folder, so the viewer will not open"),
            std::string::npos)
      << none.err;

  // A file that cannot be read is refused before the run, and an output
  // cannot overwrite the --nfo file.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"--nfo", (elsewhere / "missing.txt").string()}, "--nfo"},
      {{"--nfo", elsewhere.string()}, "not a file"},
      {{"--nfo", ""}, "--nfo needs a file name"},
      {{"--nfo", (elsewhere / "Mine.txt").string(), "--wav", (elsewhere / "Mine.txt").string()},
       "--nfo"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--time-limit", "1"});
    const BinaryResult r = RunBinary(BinaryArgs{empty, args});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// DOS gives a program one command line, which its run time splits at
// blanks: "x /#" as one argument of the host is two words, "/#" last, and
// the music player names itself as it does for "x" "/#".
TEST_F(CommandLine, ProgramArgumentsAreSplitAtBlanksAsDosDoes) {
  const BinaryResult apart = Run({"--time-limit", "6", "x", "/#"});
  const BinaryResult together = Run({"--time-limit", "6", "x /#"});
  const BinaryResult without = Run({"--time-limit", "6", "x"});
  EXPECT_EQ(together.status, 124) << together.err;
  EXPECT_EQ(together.out, apart.out);
  EXPECT_NE(together.out, without.out) << "the player's line is missing";
}

// A headless run that nothing can end says so at once, on standard error;
// with a limit, keys or the demo, it says nothing of the kind.
TEST_F(CommandLine, AHeadlessRunThatNothingCanEndSaysSo) {
  const BinaryArgs endless{dir_, {"--headless"}};
  const pid_t pid = testing_support::StartBinary(endless);
  const bool said = testing_support::WaitUntil(pid, [&] {
    return testing_support::ReadWholeFile(dir_ / "stderr.txt").find("will not come") !=
           std::string::npos;
  });
  kill(pid, SIGTERM);
  const BinaryResult r = testing_support::WaitBinary(pid, endless);
  EXPECT_TRUE(said) << r.err;
  EXPECT_NE(r.err.find("give --time-limit, --keys or --demo, or press Ctrl+C"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.status, 128 + SIGTERM);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--time-limit", "1"},
                                               {"--keys", "0.5:space", "--time-limit", "2"}}) {
    const BinaryResult quiet = Run(args);
    EXPECT_EQ(quiet.err.find("will not come"), std::string::npos) << quiet.err;
  }
}

// The config file: its settings, overridden by the command line; another
// one by --config; every bad line an error that names the file, the line
// and the entry; --save-config and --print-config in the same format.
class ConfigFile : public CommandLine {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    fs::create_directories(dir_ / "config" / "vellumar");
  }
  void TearDown() override { setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }
  fs::path File() const { return dir_ / "config" / "vellumar" / "vellumar.conf"; }
  void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  std::string saved_;
};

TEST_F(ConfigFile, SettingsComeFromTheFileAndTheCommandLineWins) {
  Write(File(),
        "# mine\nscale = 2\n\nfullscreen = yes\nrecord-size = 640x480\nscaling = integer\n"
        "vsync = off\nvolume = 35\nrecord-format = mkv\nrenderer = software\n");
  BinaryResult r = Run({"--print-config"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"scale = 2\n", "fullscreen = true\n", "record-size = 640x480\n",
                           "square-pixels = false\n", "scaling = integer\n", "vsync = off\n",
                           "volume = 35\n", "record-format = mkv\n", "renderer = software\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
  // Without the file: the defaults.
  r = Run({"--config", "/dev/null", "--print-config"});
  for (const char* line : {"scaling = sharp\n", "vsync = on\n", "volume = 100\n",
                           "record-format = mp4\n", "renderer = auto\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
  r = Run({"--scale", "6", "--print-config"});
  EXPECT_NE(r.out.find("scale = 6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record-size = 640x480\n"), std::string::npos) << r.out;
  // Another file in place of it.
  Write(dir_ / "other.conf", "scale = 9\n");
  r = Run({"--config", "other.conf", "--print-config"});
  EXPECT_NE(r.out.find("scale = 9\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fullscreen = false\n"), std::string::npos) << r.out;
  r = Run({"--config", "missing.conf", "--time-limit", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read the config file missing.conf"), std::string::npos) << r.err;
  // The file is an input: no output may overwrite it.
  r = Run({"--wav", File().string(), "--time-limit", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the config file"), std::string::npos) << r.err;
}

TEST_F(ConfigFile, ABadLineIsAnErrorNamingTheFileTheLineAndTheEntry) {
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"scale = 99", "scale = 99: --scale wants a whole number from 1 to 16"},
      {"colour = red", "unknown setting \"colour\""},
      {"just some words", "\"just some words\" is not a line of the form name = value"},
      {"fullscreen = maybe", "fullscreen = maybe: fullscreen is true or false"},
      {"keys = 1:space", "unknown setting \"keys\""},
      {"volume = loud", "volume = loud: --volume wants a whole number from 0 to 100"},
      {"scaling = blur", "scaling = blur: --scaling wants sharp, integer or nearest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Write(File(), std::string("# line one\n") + c.line + "\n");
    const BinaryResult r = Run({"--time-limit", "1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(File().string() + ":2: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(ConfigFile, SaveConfigWritesWhatPrintConfigPrints) {
  fs::remove_all(dir_ / "config");  // the folder is made as well
  BinaryResult r = Run({"--scale", "4", "--square-pixels", "--record-threads", "2", "--scaling",
                        "nearest", "--volume", "7", "--save-config"});
  EXPECT_EQ(r.status, 0) << r.err;
  const BinaryResult printed = Run({"--print-config"});
  EXPECT_NE(printed.out.find("scale = 4\n"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("square-pixels = true\n"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("record-threads = 2\n"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("scaling = nearest\n"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("volume = 7\n"), std::string::npos) << printed.out;
  // Saved again from what it read, the file says the same.
  const std::string saved = testing_support::ReadWholeFile(File());
  r = Run({"--save-config"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing_support::ReadWholeFile(File()), saved);
  EXPECT_NE(saved.find(printed.out), std::string::npos) << saved;
}

}  // namespace
}  // namespace host
