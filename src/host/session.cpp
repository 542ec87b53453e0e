#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/cli/key_script.h"
#include "intro/intro_sequence.h"
#include "pc/command_prompt.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/stop.h"

namespace host {

namespace {

// The signals that end a run: each ends it cleanly, its files finished,
// with exit status 128 + its number. (SIGPIPE comes when the reader of
// standard output has gone.)
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "a signal";
  }
}

// The machine a signal stops: the one of the running session.
std::atomic<pc::Machine*> signalTarget{nullptr};
// The first ending signal that came.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void OnSignal(int sig) {
  if (caughtSignal == 0) caughtSignal = sig;
  if (pc::Machine* m = signalTarget.load()) m->SignalStop(128 + caughtSignal);
}

void CatchEndingSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Restarted, so that a write the signal interrupts is not taken for a
  // write error; the run ends at the emulator's next step.
  sa.sa_flags = SA_RESTART;
  for (const int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace

Session::~Session() {
  signalTarget.store(nullptr);
}

Session::Session(const Options& options) : options_(options) {
  machine_ = std::make_unique<pc::Machine>(options_.machine);
  program_ = std::make_unique<Program>(*machine_);
  machine_->rt().console().SetMirror(stdout, isatty(STDOUT_FILENO) != 0,
                                     [this](int error) { OnStdoutError(error); });
  std::string error;
  if (auto keys = ParseKeyScript(options_.keys, error)) ScheduleKeys(*machine_, *keys);
  caughtSignal = 0;
  signalTarget.store(machine_.get());
  CatchEndingSignals();
  if (options_.timeLimit > 0) {
    pc::Machine* m = machine_.get();
    machine_->clock().Schedule(pc::Seconds(options_.timeLimit),
                               [m] { m->RequestStop(124, "time limit"); });
  }
}

EndScreen EndScreenFor(const Options& options, bool window) {
  if (!options.endScreen) return EndScreen::kNone;
  const bool endsByItself = !options.keys.empty() || !options.framesDir.empty() ||
                            !options.frameHashesFile.empty() || !options.wavFile.empty() ||
                            !options.recordFile.empty();
  return window && !endsByItself ? EndScreen::kUntilKey : EndScreen::kTimed;
}

void Session::OnStdoutError(int error) {
  if (stdoutError_ != 0) return;
  stdoutError_ = error;
  // A reader that went away is SIGPIPE's ending (the signal itself comes
  // too, unless it is blocked); any other error is a write error.
  if (error == EPIPE) {
    machine_->RequestStop(128 + SIGPIPE, "standard output closed");
  } else {
    std::fprintf(stderr, "vellumar: error writing standard output: %s\n", std::strerror(error));
    machine_->RequestStop(1, "error writing standard output");
  }
}

int Session::Run(EndScreen endScreen) {
  int status = 0;
  bool programEnded = false;
  try {
    intro::RunIntro(*program_);
  } catch (const pc::HostStop& stop) {
    status = stop.status();
  } catch (const pc::Stop& stop) {
    status = stop.status();
    programEnded = true;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) OnStdoutError(errno != 0 ? errno : EIO);
  // What ended the run decides the status, in this order: a write error on
  // standard output, a signal (a reader gone counts as SIGPIPE), the time
  // limit, the program's own exit.
  const int sig = caughtSignal != 0 ? caughtSignal : (stdoutError_ == EPIPE ? SIGPIPE : 0);
  if (stdoutError_ != 0 && stdoutError_ != EPIPE) {
    status = 1;
  } else if (sig != 0) {
    status = 128 + sig;
    std::fprintf(stderr, "vellumar: interrupted by %s%s\n", SignalName(sig),
                 sig == SIGPIPE ? " (standard output closed)" : "");
  } else if (status == 124) {
    std::fprintf(stderr, "vellumar: time limit of %g s of virtual time reached\n",
                 options_.timeLimit);
  }
  // A program that ended by itself leaves its screen and DOS's prompt on
  // show; a signal or the time limit during it ends it at once, and the
  // program's status stands.
  if (programEnded && sig == 0 && stdoutError_ == 0 && endScreen != EndScreen::kNone)
    ShowEndScreen(endScreen);
  return status;
}

void Session::ShowEndScreen(EndScreen how) {
  pc::Machine& m = *machine_;
  try {
    // The shell runs with interrupts on, whatever state the program ended in.
    m.Sti();
    pc::ShowPromptOnReturn(m);
    const std::uint64_t presses = m.keyboard().presses();
    const pc::Time end =
        how == EndScreen::kTimed ? m.Now() + pc::Seconds(kEndScreenSeconds) : pc::Clock::kNever;
    // Event by event, so that the screen ends at the moment of the key.
    while (m.keyboard().presses() == presses && m.Now() < end) {
      m.RunUntil(std::min(end, m.clock().NextEventTime()));
    }
  } catch (const pc::HostStop&) {
    // The program has ended already: its exit status stands.
  }
}

}  // namespace host
