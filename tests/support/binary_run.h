// Runs the program's binary as a user's shell would, with the standard
// streams set up as a test needs them (a file, closed, /dev/full, a pipe
// nobody reads), and reads back what it left: its status, what it wrote on
// standard output and error, and whether a WAV file it wrote is whole.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one of the standard streams of the child is.
enum class Stream {
  kFile,        // stdin.txt / stdout.txt / stderr.txt in the run's folder
  kClosed,      // not open at all
  kDevNull,     // /dev/null
  kDevFull,     // /dev/full: every write fails with ENOSPC
  kBrokenPipe,  // a pipe whose reading end is closed: a write fails with EPIPE
};

struct BinaryArgs {
  std::filesystem::path dir;      // the current directory of the run
  std::vector<std::string> args;  // after the binary's name
  Stream in = Stream::kDevNull, out = Stream::kFile, err = Stream::kFile;
  // Nonzero: no file may grow past this many bytes (RLIMIT_FSIZE, with
  // SIGXFSZ ignored, so that a write past it fails with EFBIG).
  std::uint64_t fileSizeLimit = 0;
};

struct BinaryResult {
  int status = -1;         // the exit status; 128 + n after signal n; -1: killed as hung
  bool signalled = false;  // it ended by a signal, not by exit()
  std::string out, err;
};

// Starts the binary; returns its process id.
inline pid_t StartBinary(const BinaryArgs& a) {
  std::vector<std::string> all{VELLUMAR_BINARY};
  all.insert(all.end(), a.args.begin(), a.args.end());
  const std::filesystem::path paths[3] = {a.dir / "stdin.txt", a.dir / "stdout.txt",
                                          a.dir / "stderr.txt"};
  const Stream streams[3] = {a.in, a.out, a.err};
  std::fflush(nullptr);  // or the child writes the test's buffered lines once more
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(a.dir.c_str()) != 0) _exit(120);
  // The streams are set up in order 0, 1, 2 so that each new descriptor lands
  // where it belongs; the closed ones are closed last.
  for (int fd = 0; fd < 3; ++fd) {
    int from = -1;
    switch (streams[fd]) {
      case Stream::kFile:
        from = fd == 0 ? open(paths[fd].c_str(), O_RDONLY | O_CREAT, 0666)
                       : open(paths[fd].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        break;
      case Stream::kDevNull:
        from = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        break;
      case Stream::kDevFull:
        from = open("/dev/full", O_WRONLY);
        break;
      case Stream::kBrokenPipe: {
        int p[2];
        if (pipe(p) != 0) _exit(121);
        close(p[0]);
        from = p[1];
        break;
      }
      case Stream::kClosed:
        continue;
    }
    if (from < 0 || dup2(from, fd) < 0) _exit(122);
    if (from != fd) close(from);
  }
  for (int fd = 0; fd < 3; ++fd)
    if (streams[fd] == Stream::kClosed) close(fd);
  signal(SIGPIPE, SIG_DFL);
  if (a.fileSizeLimit != 0) {
    const struct rlimit limit { a.fileSizeLimit, a.fileSizeLimit };
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  std::vector<char*> argv;
  for (std::string& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(123);
}

// Waits for the binary to end, at most `guard` (a guard against a hang only:
// a run that outlives it is killed and reported with status -1).
inline BinaryResult WaitBinary(pid_t pid, const BinaryArgs& a,
                               std::chrono::seconds guard = std::chrono::seconds(300)) {
  BinaryResult r;
  int ws = 0;
  const auto until = std::chrono::steady_clock::now() + guard;
  for (;;) {
    const pid_t done = waitpid(pid, &ws, WNOHANG);
    if (done == pid) break;
    if (done < 0) return r;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
      r.err = "(killed: still running after the guard time)";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.signalled = WIFSIGNALED(ws);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  if (a.out == Stream::kFile) r.out = ReadWholeFile(a.dir / "stdout.txt");
  if (a.err == Stream::kFile) r.err = ReadWholeFile(a.dir / "stderr.txt");
  return r;
}

inline BinaryResult RunBinary(const BinaryArgs& a,
                              std::chrono::seconds guard = std::chrono::seconds(300)) {
  return WaitBinary(StartBinary(a), a, guard);
}

// Polls `ready` until it holds or the binary ends; true when it holds.
inline bool WaitUntil(pid_t pid, const std::function<bool()>& ready,
                      std::chrono::seconds guard = std::chrono::seconds(120)) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!ready()) {
    int ws = 0;
    if (waitpid(pid, &ws, WNOHANG | WNOWAIT) == pid) return false;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::uint32_t Le32At(const std::string& b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24);
}

// Empty when `bytes` is a whole 16-bit stereo WAV file whose header's sizes
// match its length; otherwise what is wrong.
inline std::string WavProblem(const std::string& bytes) {
  if (bytes.size() < 44) return "shorter than a WAV header (" + std::to_string(bytes.size()) + ")";
  if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
      bytes.compare(36, 4, "data") != 0)
    return "not a WAV header";
  if (Le32At(bytes, 4) != bytes.size() - 8 || Le32At(bytes, 40) != bytes.size() - 44)
    return "the header says " + std::to_string(Le32At(bytes, 40)) +
           " bytes of sound, the file has " + std::to_string(bytes.size() - 44);
  if ((bytes.size() - 44) % 4 != 0) return "not whole stereo frames";
  return {};
}

}  // namespace testing_support
