/*
 * Keeps a chain of clock events going, each raising IRQ 0 and scheduling its successor, while the
 * INT 08h routine keeps the time of day.
 */
#include "pc/timer.h"

#include "pc/machine.h"

namespace pc {

Timer::Timer(Machine& machine) : machine_(machine) {
  machine_.PlaceRoutine(code::kBiosTimer, [this](Regs& r) { BiosTimerInterrupt(r); });
  machine_.SetVector(0x08, code::kBiosTimer);
  machine_.SetVector(0x1C, code::kBiosDummy);
  ScheduleTick();
}

void Timer::ScheduleTick() {
  // Counting from power-on keeps rounding from accumulating: tick 1 falls near 54.925 ms.
  const auto n = static_cast<std::int64_t>(ticks_ + 1);
  machine_.clock().Schedule(EventTime(n, timer_rate::kCrystal, timer_rate::kDivisor), [this] {
    ++ticks_;
    machine_.pic().Raise(0);
    ScheduleTick();
  });
}

void Timer::BiosTimerInterrupt(Regs& regs) {
  Memory& mem = machine_.mem();
  std::uint32_t count = mem.Read32(seg::kBiosData, kTickCountOffset) + 1;
  // 1,573,040 ticks at about 18.2065 Hz make 24 hours.
  if (count >= 0x1800B0) {  // midnight
    count = 0;
    mem.Write8(seg::kBiosData, 0x70, 1);
  }
  mem.Write32(seg::kBiosData, kTickCountOffset, count);
  machine_.Int(0x1C, regs);
  // Comes last, so INT 1Ch handlers run with IRQ 0 still in service.
  machine_.Out(port::kPicCommand, Pic::kEoi);
}

}  // namespace pc
