#include "music/music_player.h"

namespace music {

class Player {};

MusicPlayer::MusicPlayer() = default;
MusicPlayer::~MusicPlayer() = default;

}  // namespace music
