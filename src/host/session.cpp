#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "host/key_script.h"
#include "intro/intro_sequence.h"
#include "pc/command_prompt.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/stop.h"

namespace host {

namespace {
// The machine a signal (SIGINT, SIGTERM) stops: the one of the running session.
std::atomic<pc::Machine*> signalTarget{nullptr};

extern "C" void OnSignal(int) {
  if (pc::Machine* m = signalTarget.load()) m->SignalStop(130);
}
}  // namespace

Session::~Session() {
  signalTarget.store(nullptr);
}

Session::Session(const Options& options) : options_(options) {
  machine_ = std::make_unique<pc::Machine>(options_.machine);
  program_ = std::make_unique<Program>(*machine_);
  machine_->rt().console().SetMirror(stdout, isatty(STDOUT_FILENO) != 0);
  std::string error;
  if (auto keys = ParseKeyScript(options_.keys, error)) ScheduleKeys(*machine_, *keys);
  signalTarget.store(machine_.get());
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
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

int Session::Run(EndScreen endScreen) {
  int status = 0;
  bool programEnded = false;
  try {
    intro::RunIntro(*program_);
  } catch (const pc::HostStop& stop) {
    status = stop.status();
    if (status == 124) {
      std::fflush(stdout);
      std::fprintf(stderr, "vellumar: time limit of %g s of virtual time reached\n",
                   options_.timeLimit);
    } else if (status == 130) {
      std::fflush(stdout);
      std::fprintf(stderr, "vellumar: interrupted\n");
    }
  } catch (const pc::Stop& stop) {
    status = stop.status();
    programEnded = true;
  }
  std::fflush(stdout);
  if (programEnded && endScreen != EndScreen::kNone) ShowEndScreen(endScreen);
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
