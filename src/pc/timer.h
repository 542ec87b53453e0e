// The programmable interval timer's channel 0 as the BIOS sets it up
// (1193182 / 65536 Hz, IRQ 0) and the BIOS timer interrupt: INT 08h counts
// the tick in the BIOS data area, calls INT 1Ch and ends the interrupt.
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace pc {

class Machine;

namespace timer_rate {
inline constexpr std::int64_t kCrystal = 1'193'182;
inline constexpr std::int64_t kDivisor = 65'536;
}  // namespace timer_rate

class Timer {
 public:
  static constexpr std::uint16_t kTickCountOffset = 0x6C;  // 40:6Ch, dword
  explicit Timer(Machine& machine);

  std::uint64_t ticks() const { return ticks_; }

 private:
  void ScheduleTick();
  void BiosTimerInterrupt(Regs& regs);

  Machine& machine_;
  std::uint64_t ticks_ = 0;
};

}  // namespace pc
