// The FM music player as the program uses it: detection, start, the status
// block, fade-out and stop. The player is AdPlug's HSC player, playing through
// the FM chip's ports from the timer tick.
//
// Every register write goes out as an AdLib driver does it: the register
// number to the base port, 6 reads of the status port, the value to base + 1,
// 35 reads of the status port; the reads are the delays the chip needs and
// cost their I/O time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pc/memory.h"

struct Program;

namespace music {

// The player's 40-byte status block.
struct MusicInfo {
  std::array<std::uint8_t, 9> channelNote;        // song's note byte (1..96) last started, 0 none
  std::array<std::uint8_t, 9> channelInstrument;  // instrument the channel plays
  std::array<std::uint8_t, 9> channelLevel;       // 0..15, 255 idle
  std::array<std::uint8_t, 9> noteStarted;        // 1 when a note started in the last tick, else 0
  std::uint8_t orderPos;                          // order position of the row played last
  std::uint8_t patternNo;                         // its pattern
  std::uint8_t rowNo;                             // and row
  std::uint8_t playing;                           // 255 while playing
};
static_assert(sizeof(MusicInfo) == 40);

inline constexpr std::uint8_t kNoChip = 255;
inline constexpr std::uint8_t kIdle = 255;  // channelLevel of a channel that has faded out
inline constexpr std::uint8_t kPlaying = 255;
inline constexpr int kFadeSteps = 63;

// Base ports MusicDetect(0) probes, in this order.
inline constexpr std::array<std::uint16_t, 9> kProbePorts{0x388, 0x218, 0x228, 0x238, 0x248,
                                                          0x258, 0x268, 0x288, 0x338};

// Where the player's timer-tick routine lives in the program's code.
inline constexpr pc::FarPtr kTickRoutine{0x0324, 0x0A12};

class Player;  // the player's own state, behind the interface

struct MusicPlayer {
  MusicPlayer();
  ~MusicPlayer();
  MusicInfo musicInfo{};
  std::unique_ptr<Player> player;
};

// The identification text the start-up writes after "- ".
std::string PlayerIdentification();

// The start-up: writes the identification line when the last argument is "/#".
void MusicStartUp(Program& p);
// Port 0 probes the usual base ports in order; returns the first that answers, or 255.
std::uint16_t MusicDetect(Program& p, std::uint16_t port);
// Starts the song from order 0, row 0, on the base port found last by
// MusicDetect (388h if none was probed); takes INT 1Ch without chaining.
// A song the player does not accept leaves the player silent and stopped.
// Called while playing, it stops the playing song first.
void MusicStart(Program& p, std::span<const std::uint8_t> song);
// Copies the player's status block into musicInfo.
void MusicReadInfo(Program& p);
// From the next tick the output falls by one of 63 steps a tick.
void MusicFadeOut(Program& p);
// If playing: INT 1Ch back, all keys off, the channel and level registers
// cleared (levels to full attenuation), playing := 0.
void MusicStop(Program& p);

}  // namespace music
