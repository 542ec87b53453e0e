/*
 * Moves emulated time and ties it to ports, interrupts and routines. Port accesses, Int and Wait
 * go through Step, which adds the work charged by Spend to the call's own cost to get a target
 * time. RunUntil then runs the events due by that time, takes interrupts after each one and looks
 * for a host stop. Interrupts and Int both end in CallRoutine, with an address from the vector
 * table in emulated memory. A stop leaves as a HostStop exception from the call that notices it.
 */
#include "pc/machine.h"

#include <mutex>

#include "pc/bios_keyboard.h"
#include "pc/boot_screen.h"
#include "pc/dos.h"
#include "pc/fm.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/stop.h"
#include "pc/timer.h"
#include "pc/vga.h"

namespace pc {

namespace {
std::mutex stopMutex;
}

Machine::Machine(Settings settings) : settings_(std::move(settings)) {
  // At 300 MHz a cycle lasts 1,000,000 / 300, about 3333 ps; a double keeps the fraction.
  picosPerCycle_ = static_cast<double>(kPicosPerMicro) / settings_.cpuMHz;
  ports_.Map(port::kPicCommand, port::kPicData, &pic_);
  // Every vector starts at the BIOS's IRET until a device claims it.
  for (int v = 0; v < 256; ++v) SetVector(static_cast<std::uint8_t>(v), code::kBiosDummy);
  timer_ = std::make_unique<Timer>(*this);
  vga_ = std::make_unique<Vga>(*this);
  keyboard_ = std::make_unique<Keyboard>(*this);
  biosKeyboard_ = std::make_unique<BiosKeyboard>(*this);
  if (settings_.fmChip) fm_ = std::make_unique<Fm>(*this, port::kFmBase);
  dos_ = std::make_unique<Dos>(*this);
  rt_ = std::make_unique<RunTime>(*this);
  ShowBootScreen(*this);
}

Machine::~Machine() = default;

void Machine::Step(Time cost) {
  polling_ = false;
  const Time target = clock_.Now() + pendingWork_ + cost;
  // Cleared before time moves: an interrupt routine run by RunUntil may call Step itself and would
  // charge the same work twice.
  pendingWork_ = 0;
  RunUntil(target);
}

void Machine::Settle() {
  Step();
}

void Machine::RunUntil(Time t) {
  CheckStop();
  DeliverInterrupts();
  while (clock_.RunNextEvent(t)) {
    CheckStop();
    DeliverInterrupts();
  }
  CheckStop();
}

void Machine::Wait(Time duration) {
  Step();
  RunUntil(clock_.Now() + duration);
}

std::uint8_t Machine::In(std::uint16_t port) {
  return Read(port, 0xFF);
}

std::uint8_t Machine::InUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t value) {
  for (;;) {
    const std::uint8_t v = Read(port, mask);
    if ((v & mask) == value) return v;
  }
}

std::uint8_t Machine::Read(std::uint16_t port, std::uint8_t bits) {
  if (polling_ && port == pollPort_ && pendingWork_ == 0) {
    // The program reads the port it read last, and nothing else happened in
    // between: the reads until the bits it looks at can change would all
    // give the same answer, so skip them, stopping short of the next event.
    if (PortDevice* d = ports_.DeviceAt(port)) {
      const Time now = clock_.Now();
      const Time limit = std::min(d->StableUntil(port, bits, now), clock_.NextEventTime());
      if (limit > now + kIoCycle) {
        // Rounded up to the first read at or past the limit: with 5.5 us left and 1 us a read that
        // is the 6th, so time runs 5 us here and the Step below adds the last.
        const Time reads = (limit - now + kIoCycle - 1) / kIoCycle;
        RunUntil(now + (reads - 1) * kIoCycle);
      }
    }
  }
  Step(kIoCycle);
  const std::uint8_t v = ports_.In(port);
  polling_ = true;
  pollPort_ = port;
  pollValue_ = v;
  return v;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  Step(kIoCycle);
  ports_.Out(port, value);
}

void Machine::Int(std::uint8_t vector, Regs& regs) {
  Step();
  CallRoutine(GetVector(vector), regs);
  // The routine may have read ports itself; the program's next read must not pass for a repeat of
  // those.
  polling_ = false;
}

void Machine::Sti() {
  interruptsEnabled_ = true;
  DeliverInterrupts();
}

void Machine::PlaceRoutine(FarPtr at, Routine routine) {
  routines_[at.Linear()] = std::move(routine);
}

bool Machine::HasRoutine(FarPtr at) const {
  return routines_.count(at.Linear()) != 0;
}

void Machine::CallRoutine(FarPtr at, Regs& regs) {
  auto it = routines_.find(at.Linear());
  if (it == routines_.end()) return;  // IRET
  Routine routine = it->second;       // a routine may replace itself while it runs
  routine(regs);
}

void Machine::DeliverInterrupts() {
  while (interruptsEnabled_) {
    const int irq = pic_.Pending();
    if (irq < 0) return;
    pic_.Acknowledge(irq);
    Regs scratch;
    // The CPU clears IF when it takes an interrupt; IRET restores it.
    interruptsEnabled_ = false;
    // The destructor turns interrupts back on even when the routine throws, and at the end of each
    // pass, so the loop can take the next request.
    struct Restore {
      bool& flag;
      ~Restore() { flag = true; }
    } restore{interruptsEnabled_};
    CallRoutine(GetVector(static_cast<std::uint8_t>(Pic::kVectorBase + irq)), scratch);
  }
}

void Machine::RequestStop(int status, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    stopWhy_ = why;
  }
  // Stored after the reason, so a CheckStop that sees this status finds the text in place.
  stopStatus_.store(status);
}

void Machine::CheckStop() {
  const int status = stopStatus_.load(std::memory_order_relaxed);
  if (status < 0) return;
  std::string why;
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    why = stopWhy_;
  }
  throw HostStop(status, why);
}

}  // namespace pc
