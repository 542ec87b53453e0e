#include "music/music_player.h"

#include "program/program.h"

namespace music {

class Player {};

MusicPlayer::MusicPlayer() = default;
MusicPlayer::~MusicPlayer() = default;

void MusicStartUp(Program&) {}
std::uint16_t MusicDetect(Program&, std::uint16_t) { return kNoChip; }
void MusicStart(Program&, std::span<const std::uint8_t>) {}
void MusicReadInfo(Program&) {}
void MusicFadeOut(Program&) {}
void MusicStop(Program&) {}

}  // namespace music
