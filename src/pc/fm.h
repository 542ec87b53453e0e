// An OPL2-compatible FM chip on the port bus, as an AdLib card presents it:
// the address/status port at the base (388h) and the data port at base + 1.
//
// What the program can observe is modelled exactly in virtual time: the
// status register with the two timers (timer 1 counts in 80 us units, timer 2
// in 320 us units; registers 02h, 03h, 04h), so that the usual detection
// sequence of an AdLib driver works. The sound comes from AdPlug's Nuked OPL3
// emulator running in OPL2 mode, fed with the register writes in the order
// and at the virtual time they happen: before a write is applied, every
// sample due before that moment is rendered with the chip's old state.
//
// Sample n (counted from the moment the sample rate was set) is due at
// n * 1e12 / rate picoseconds; the frames due by time t are those due
// strictly before t, so one second at 48000 Hz is exactly 48000 frames,
// without drift.
//
// Sound goes to an AudioSink of the host, on the thread that runs the
// machine: at every register write that changes the sound, at every
// RenderUntilNow() and, by itself, every 5 ms of virtual time, so a host gets
// sound steadily while the program leaves the chip alone.
//
// Cost without a sink: with no sink attached nothing is synthesised at all;
// the chip only keeps its registers and counts the frames that fall due (they
// are dropped). When a sink is attached, the synthesiser starts afresh from
// the registers as they stand (a note that was keyed on attacks anew) and
// sound flows from that moment on.
//
// Cost at rest: a chip whose every key is off, every frequency zero,
// rhythm mode off, every write landed and every envelope provably fully
// released (each operator's release rate bounds the time its envelope takes
// after its key went off), and whose synthesised frames have then stayed the
// same for as long as the chip's output could still cycle, makes that frame
// until its next register write. The synthesiser then sleeps: that frame is
// delivered as it is and the frames owed are counted. The next register
// write first synthesises the owed frames into a scratch buffer, so the chip
// is where it would have been had it never slept (its noise generator,
// envelope clock, tremolo and vibrato, write buffer and resampler all moved
// on exactly), and sounds from there exactly as if it had never slept. A
// rest that no write ends (the silence after a program has stopped its
// music, up to the end of the run, or up to a change of sink or rate, which
// start the synthesiser afresh) is never synthesised at all; one that a
// write ends costs, at that write, what synthesising it in time would have
// (SetSleepDelay keeps a real-time host from paying a short one at once).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/ports.h"
#include "pc/time.h"

class CNemuopl;  // AdPlug's Nuked OPL3

namespace pc {

class Machine;
class AudioSink;

namespace fm_timing {
inline constexpr Time kTimer1Unit = Micros(80);
inline constexpr Time kTimer2Unit = Micros(320);
inline constexpr Time kRenderPeriod = Millis(5);  // the chip's own render event
}  // namespace fm_timing

// Bits of the status register (read at the base port).
namespace fm_status {
inline constexpr std::uint8_t kIrq = 0x80;     // a flag of an unmasked timer is set
inline constexpr std::uint8_t kTimer1 = 0x40;  // timer 1 overflowed
inline constexpr std::uint8_t kTimer2 = 0x20;  // timer 2 overflowed
inline constexpr std::uint8_t kOpl2Id = 0x06;  // the low bits of an OPL2 (an OPL3 reads 0)
}  // namespace fm_status

class Fm : public PortDevice {
 public:
  static constexpr int kDefaultSampleRate = 48000;

  // Maps the chip at `base` and `base` + 1; the destructor unmaps it, so a
  // test may put a chip of its own at another base.
  Fm(Machine& machine, std::uint16_t base);
  ~Fm() override;
  Fm(const Fm&) = delete;
  Fm& operator=(const Fm&) = delete;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  std::uint16_t base() const { return base_; }
  // The value last written to a register (the chip's registers read back
  // only as sound; this is the host's and the tests' view).
  std::uint8_t Register(std::uint8_t index) const { return regs_[index]; }

  // --- Host side ------------------------------------------------------------
  // Output rate in Hz (default 48000). Takes effect now: the frames due so far
  // are rendered at the old rate, the count goes on at the new one.
  void SetSampleRate(int rate);
  int sampleRate() const { return rate_; }
  // Where the sound goes; null: nowhere (and no synthesis). Frames due before
  // the change go to the old sink.
  void SetAudioSink(AudioSink* sink);
  AudioSink* audioSink() const { return sink_; }
  // Delivers every frame due before the present moment.
  void RenderUntilNow();
  // Frames delivered (or dropped, without a sink) so far.
  std::int64_t framesDone() const { return framesDone_; }
  // Frames due by time t.
  std::int64_t FramesDueBy(Time t) const;
  // How long a rest is still synthesised before the synthesiser sleeps
  // (default: not at all). The frames owed for a rest are made at the write
  // that ends it, all at once; a host that plays in real time sets a few
  // seconds, so that a rest ending sooner (the silence before a song) does
  // not hold up the machine at its first note for as long as they take.
  void SetSleepDelay(Time delay);
  // The synthesiser is asleep: the chip is at rest (see above).
  bool asleep() const { return asleep_; }
  // Frames the synthesiser has computed so far: those heard, those owed for
  // a rest and made when it ended, and those made to let the registers land
  // when it started afresh.
  std::int64_t framesSynthesised() const { return framesSynthesised_; }

 private:
  // One of the two timers: a counter loaded from its preset when started,
  // counting up in `unit` steps; at the overflow it sets its flag (unless
  // masked) and reloads. Evaluated lazily, exactly, at the time it is asked.
  struct Timer {
    Time unit = 0;
    std::uint8_t preset = 0;
    bool running = false;
    bool masked = false;
    bool flag = false;
    Time nextOverflow = 0;
    void Advance(Time now);
    void Start(Time now);
  };

  void WriteRegister(std::uint8_t index, std::uint8_t value);
  void WriteTimerControl(std::uint8_t value);
  void StartSynthesis();
  void Synthesise(int frames);
  void Generate(int frames);
  void CatchUp();
  void TrackRest();
  void WatchForRest(int frames);
  void ScheduleRender();

  Machine& machine_;
  std::uint16_t base_;
  std::uint8_t address_ = 0;
  std::array<std::uint8_t, 256> regs_{};
  Timer timer1_{fm_timing::kTimer1Unit};
  Timer timer2_{fm_timing::kTimer2Unit};

  int rate_ = kDefaultSampleRate;
  Time rateOrigin_ = 0;            // when the present rate took effect
  std::int64_t originFrames_ = 0;  // frames due at that moment
  std::int64_t framesDone_ = 0;
  AudioSink* sink_ = nullptr;
  std::unique_ptr<CNemuopl> chip_;  // only while a sink is attached
  std::vector<std::int16_t> buffer_;
  std::int64_t framesSynthesised_ = 0;

  // The rest, in frames counted as framesDone_ counts them.
  static constexpr int kOperators = 18;
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  bool quiet_ = false;         // no key on, every frequency zero, no rhythm mode
  std::int64_t landedBy_ = 0;  // every write so far has reached the synthesiser
  std::array<std::int64_t, kOperators> silentFrom_{};  // each envelope fully released
  std::int64_t restFrom_ = kNever;                     // frames from here on can show a rest
  std::int64_t steadyFrames_ = 0;                      // identical frames in a row from there
  Time sleepDelay_ = 0;
  std::array<std::int16_t, 2> restFrame_{};
  bool asleep_ = false;
  std::int64_t owed_ = 0;  // frames delivered asleep, not yet synthesised
  Time renderOrigin_ = 0;  // the render events fall every 5 ms from here
  std::int64_t renderEvents_ = 0;
  Clock::EventId renderEvent_ = 0;
};

}  // namespace pc
