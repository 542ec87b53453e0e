// The emulated PC: memory, ports, interrupts, clock, devices and services,
// and the calls through which a program uses them.
//
// Time moves only inside these calls. Each port access costs one ISA I/O
// cycle; the program accounts for its own computing with Spend(); events
// that fall due (display refresh, timer tick, key, sound) run at their own
// time, and interrupts they raise are taken between calls, as a CPU takes
// them between instructions. A write to memory that a device reads on its
// own (video memory) comes after SettleWork(): it lands at the virtual time
// at which the work before it is done, so a scan-out that falls inside that
// work still shows memory as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/settings.h"
#include "pc/time.h"

namespace pc {

class Timer;
class Vga;
class Keyboard;
class BiosKeyboard;
class Fm;
class Dos;
class RunTime;

// One ISA bus I/O cycle, what every IN and OUT costs.
inline constexpr Time kIoCycle = Nanos(1000);

// Where the BIOS keeps its routines (as on an IBM AT), and DOS its entry.
namespace code {
inline constexpr FarPtr kBiosTimer{0xFEA5, seg::kBiosCode};       // INT 08h
inline constexpr FarPtr kBiosKeyboard{0xE987, seg::kBiosCode};    // INT 09h
inline constexpr FarPtr kBiosVideo{0xF065, seg::kBiosCode};       // INT 10h
inline constexpr FarPtr kBiosKeyService{0xE82E, seg::kBiosCode};  // INT 16h
inline constexpr FarPtr kBiosDummy{0xFF53, seg::kBiosCode};  // IRET: INT 1Ch and unused vectors
inline constexpr FarPtr kDos{0x1460, 0x0116};                // INT 21h
}  // namespace code

class Machine {
 public:
  explicit Machine(Settings settings = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Settings& settings() const { return settings_; }

  Memory& mem() { return mem_; }
  Clock& clock() { return clock_; }
  PortBus& ports() { return ports_; }
  Pic& pic() { return pic_; }
  Timer& timer() { return *timer_; }
  Vga& vga() { return *vga_; }
  Keyboard& keyboard() { return *keyboard_; }
  BiosKeyboard& biosKeyboard() { return *biosKeyboard_; }
  Fm* fm() { return fm_.get(); }  // null on a machine without an FM chip
  Dos& dos() { return *dos_; }
  RunTime& rt() { return *rt_; }

  Time Now() const { return clock_.Now(); }

  // --- What the program does with the CPU ---------------------------------
  std::uint8_t In(std::uint16_t port);
  // A loop of In(port) until the bits of `mask` read `value`: the same reads
  // at the same times, and the last one's value; the reads in between that
  // cannot end the loop (the other bits may change) cost the host nothing.
  std::uint8_t InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t value);
  void Out(std::uint16_t port, std::uint8_t value);
  // INT n: runs the routine the vector points at (a no-op for a vector that
  // points at no routine, as an IRET stub would).
  void Int(std::uint8_t vector, Regs& regs);
  void Cli() { interruptsEnabled_ = false; }
  void Sti();
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  // CPU work of the program since its last call: charged to the clock at the
  // next call (or at the next write to video memory, see SettleWork), so
  // memory the work wrote is in place before time moves on. Inline: the
  // program calls it for every small piece of its work.
  void Spend(std::uint64_t cycles) {
    polling_ = false;
    pendingWork_ += static_cast<Time>(static_cast<double>(cycles) * picosPerCycle_);
  }
  // Called before a write to video memory, which the VGA scans out on its
  // own: the work charged so far is done first, and the events that fall
  // due inside it (display frames, timer ticks with their interrupts) run
  // before the write, so the write lands at the time the work before it
  // ends. When no event falls due inside that work nothing can see the
  // difference, and the work stays charged for the next call: a write in
  // the middle of a frame costs one comparison.
  void SettleWork() {
    if (WorkToSettle()) [[unlikely]]
      Settle();
  }
  // SettleWork() for a write to memory at `segment`, when that is video memory.
  void BeforeWrite(std::uint16_t segment) {
    if (IsVideoMemory(segment)) SettleWork();
  }
  // Whether BeforeWrite(segment) has anything to do: for a routine that
  // writes single bytes at a high rate and keeps the rare call out of its
  // common path.
  bool MustSettleBefore(std::uint16_t segment) const {
    return WorkToSettle() && IsVideoMemory(segment);
  }
  // Time passes with events run and interrupts served: the run time's
  // delay loop, a wait for a key.
  void Wait(Time duration);
  void RunUntil(Time t);
  // Takes due interrupts; cheap when nothing is pending. Services call it.
  void Step(Time cost = 0);

  // --- Code addresses -----------------------------------------------------
  // Puts a routine at a code address, so that a vector or a far call can
  // point at it. Addresses are compared as linear addresses.
  void PlaceRoutine(FarPtr at, Routine routine);
  bool HasRoutine(FarPtr at) const;
  void CallRoutine(FarPtr at, Regs& regs);
  FarPtr GetVector(std::uint8_t vector) const {
    return mem_.ReadFar(0, static_cast<std::uint16_t>(vector * 4));
  }
  void SetVector(std::uint8_t vector, FarPtr at) {
    mem_.WriteFar(0, static_cast<std::uint16_t>(vector * 4), at);
  }

  // --- Host side ------------------------------------------------------------
  // Ends the run at the next PC call with HostStop(status). Safe from any thread.
  void RequestStop(int status, const std::string& why);
  // The same from a signal handler: only an atomic store.
  void SignalStop(int status) noexcept { stopStatus_.store(status); }
  // A stop was asked for and the run has not yet ended by it.
  bool StopRequested() const { return stopStatus_.load(std::memory_order_relaxed) >= 0; }
  // Ends the run now with HostStop when a stop was asked for, and does
  // nothing else (no time passes, no interrupt is taken): for a service
  // that may work long without a PC call, such as reading a huge line.
  void PollStop() {
    if (stopStatus_.load(std::memory_order_relaxed) >= 0) CheckStop();
  }

 private:
  // An event falls due inside the work charged so far.
  bool WorkToSettle() const { return pendingWork_ >= clock_.Slack(); }
  // SettleWork()'s rare part, out of line so that the test stays small
  // wherever it is inlined.
  [[gnu::noinline, gnu::cold]] void Settle();
  void DeliverInterrupts();
  void CheckStop();
  // In, where the reads that cannot change the bits of `bits` may be skipped.
  std::uint8_t Read(std::uint16_t port, std::uint8_t bits);

  Settings settings_;
  Memory mem_;
  Clock clock_;
  PortBus ports_;
  Pic pic_;
  std::unique_ptr<Timer> timer_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<BiosKeyboard> biosKeyboard_;
  std::unique_ptr<Fm> fm_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<RunTime> rt_;

  std::unordered_map<std::uint32_t, Routine> routines_;
  bool interruptsEnabled_ = true;
  int delivering_ = 0;
  Time pendingWork_ = 0;
  double picosPerCycle_;

  // A program polling one port: reads that cannot see a change are skipped.
  std::uint16_t pollPort_ = 0;
  std::uint8_t pollValue_ = 0;
  bool polling_ = false;

  std::atomic<int> stopStatus_{-1};
  std::string stopWhy_;
};

}  // namespace pc
