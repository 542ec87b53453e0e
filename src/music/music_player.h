// The FM music player as the program uses it: detection, start, the status
// block, fade-out and stop. The player is AdPlug's HSC player, playing through
// the FM chip's ports from the timer tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

struct Program;

namespace music {

// The player's 40-byte status block.
struct MusicInfo {
  std::array<std::uint8_t, 9> channelNote;
  std::array<std::uint8_t, 9> channelInstrument;
  std::array<std::uint8_t, 9> channelLevel;  // 0..15, 255 idle
  std::array<std::uint8_t, 9> noteStarted;
  std::uint8_t orderPos;
  std::uint8_t patternNo;
  std::uint8_t rowNo;
  std::uint8_t playing;  // 255 while playing
};
static_assert(sizeof(MusicInfo) == 40);

inline constexpr std::uint8_t kNoChip = 255;

class Player;  // the player's own state, behind the interface

struct MusicPlayer {
  MusicPlayer();
  ~MusicPlayer();
  MusicInfo musicInfo{};
  std::unique_ptr<Player> player;
};

// The start-up: writes the identification line when the last argument is "/#".
void MusicStartUp(Program& p);
// Port 0 probes the usual base ports in order; returns the first that answers, or 255.
std::uint16_t MusicDetect(Program& p, std::uint16_t port);
void MusicStart(Program& p, std::span<const std::uint8_t> song);
void MusicReadInfo(Program& p);
void MusicFadeOut(Program& p);
void MusicStop(Program& p);

}  // namespace music
